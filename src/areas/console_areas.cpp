// The console area commands (see console_areas.h).
#include "areas/console_areas.h"

#include "areas/masks.h"
#include "areas/operations.h"
#include "config/tags.h"
#include "model/catalog.h"
#include "model/output.h"

namespace keldrun {

namespace {

// The checks every command of this file begins with: heading, tag, address,
// node. The node, or nullptr when a check failed (its message is out).
const NodeDef* checkedNode(const Settings& settings, Text heading, std::string_view tag,
                           std::string_view address) {
    output(LevelProgress, catalogText(heading));
    if (tag.empty()) {
        output(LevelError, catalogText(Text::NoAreaGiven));
        return nullptr;
    }
    if (address.empty()) {
        output(LevelError, catalogText(Text::NoAddressGiven));
        return nullptr;
    }
    // The typed address is completed before the lookup: with a main address of 2:2453/10, "20"
    // looks for 2:2453/20. The message below still shows the text as typed, and the null result is
    // what makes the caller stop.
    const NodeDef* node = settings.nodes.findNode(consoleAddress(settings, address));
    if (node == nullptr) output(LevelError, catalogText(Text::AddressNotDefined, address));
    return node;
}

// The values index the headings table in linkCommand, so the order here and the order there must
// stay the same.
enum class LinkCommand { Link, Unlink, Rescan };

// Runs all three link commands: the shared checks first, then either the mask path, which handles
// many areas by itself, or one area looked up by tag and passed through the access check.
void linkCommand(Settings& settings, RunState& run, LinkCommand command, std::string_view tag,
                 std::string_view address) {
    static constexpr Text headings[] = {Text::LinkNodeHeading, Text::UnlinkNodeHeading,
                                        Text::RescanAreaHeading};
    const NodeDef* node = checkedNode(settings, headings[static_cast<int>(command)], tag, address);
    if (node == nullptr) return;
    // The operator reads the lines on the screen: the reply goes nowhere.
    Reply unsent;
    // The mask test comes before the lookup by tag, since a mask names no single area. A rescan
    // skips this branch, so its tag is looked up as written even when it holds "*" or "?".
    if (command != LinkCommand::Rescan && isAreaMask(tag)) {
        linkByMask(settings, run, unsent, tag, *node, command == LinkCommand::Link, false);
        return;
    }
    AreaDef* area = nullptr;
    // 0 means found; only then is area set and may be dereferenced below.
    if (settings.areas.findArea(tag, Managed | Echo, &area) != 0) {
        output(LevelError, catalogText(Text::NoAreaEntry, ", " + std::string(tag)));
        return;
    }
    const AccessCode code = accessCheck(settings, *area, *node);
    if (code == AccessNoGroup || code == AccessLevelTooLow) {
        // These two refusals are the only codes answered with a line here. Another code for which
        // linkModeFor gives no mode ends the command without one.
        output(LevelChange,
               areaLine(tag, catalogText(code == AccessNoGroup ? Text::DeniedGroupMismatch
                                                               : Text::DeniedLevelMismatch)));
    } else if (const std::optional<LinkMode> mode = linkModeFor(code)) {
        // A rescan needs a mode to get this far but does not pass it on; linking and unlinking do.
        switch (command) {
        case LinkCommand::Link: linkNode(settings, run, unsent, *area, *node, *mode, false); break;
        case LinkCommand::Unlink: unlinkNode(run, unsent, *area, *node, *mode, false); break;
        case LinkCommand::Rescan: rescanArea(settings, run, unsent, *area, *node); break;
        }
    }
}

}  // namespace

NetAddress consoleAddress(const Settings& settings, std::string_view text) {
    NetAddress address = settings.mainAddress();
    // Cleared before parsing, so a main address that is itself a point does not lend its point to
    // the typed address; one typed by the operator is still read over the 0.
    address.point = 0;
    parseAddress(text, address);
    return address;
}

void consoleCreate(Settings& settings, RunState& run, std::string_view tag, std::string_view uplink,
                   std::string_view description) {
    const NodeDef* node = checkedNode(settings, Text::CreateAreaHeading, tag, uplink);
    if (node == nullptr) return;
    // The tosser's netmail, bad and dupe areas count as present too: an echo
    // area of their tag would replace their definition, and both files would
    // then hold the tag twice.
    const AreaDef* present = settings.areas.find(tag);
    // An entry that is neither a managed echo area nor one of the three special kinds does not
    // stop the command: createArea then takes over its flags and group, and its description if
    // none is given, and removes it.
    if (settings.areas.findArea(tag, Managed | Echo, nullptr) == 0 ||
        (present != nullptr && (present->kind & (Net | Bad | Dupe)))) {
        output(LevelError, catalogText(Text::NewAreaExists));
        return;
    }
    Reply unsent;
    // Without a description createArea falls back to that of the entry it replaces, else to the
    // configured default. Its result can be ignored because it outputs its refusals itself,
    // besides adding them to the reply.
    createArea(settings, run, unsent, tag,
               description.empty() ? std::nullopt : std::optional<std::string_view>(description),
               *node);
}

void consoleLink(Settings& settings, RunState& run, std::string_view tag,
                 std::string_view address) {
    linkCommand(settings, run, LinkCommand::Link, tag, address);
}

void consoleUnlink(Settings& settings, RunState& run, std::string_view tag,
                   std::string_view address) {
    linkCommand(settings, run, LinkCommand::Unlink, tag, address);
}

void consoleRescan(Settings& settings, RunState& run, std::string_view tag,
                   std::string_view address) {
    linkCommand(settings, run, LinkCommand::Rescan, tag, address);
}

}  // namespace keldrun
