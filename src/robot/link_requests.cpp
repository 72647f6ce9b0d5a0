// Connect and disconnect requests (see link_requests.h).
#include "robot/link_requests.h"

#include <functional>
#include <string>
#include <vector>

#include "areas/masks.h"
#include "areas/operations.h"
#include "config/tags.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/text.h"
#include "robot/request.h"

namespace keldrun {
namespace {

// The refusal lines of a group or level mismatch; false for other codes.
bool refused(Reply& reply, std::string_view tag, AccessCode code) {
    if (code != AccessNoGroup && code != AccessLevelTooLow) return false;
    reportLine(reply,
               areaLine(tag, catalogText(code == AccessNoGroup ? Text::DeniedGroupMismatch
                                                               : Text::DeniedLevelMismatch)));
    return true;
}

// Connects with the mode the access code gives; a rescan follows a node's own
// connect when wanted (our own system never rescans).
void connectByCode(const Settings& settings, RunState& run, Reply& reply, AreaDef& area,
                   const NodeDef& requester, AccessCode code, bool rescan) {
    const std::optional<LinkMode> mode = linkModeFor(code);
    if (!mode) return;
    linkNode(settings, run, reply, area, requester, *mode, true);
    if (rescan && *mode != OwnSystem) rescanArea(settings, run, reply, area, requester);
}

// The groups a group request works on: DEFAULTNODEGROUPS and the node's own,
// narrowed to the letters of the first word of the argument.
std::string groupSelection(const Settings& settings, std::string_view argument,
                           const NodeDef& requester) {
    std::string selection = settings.defaultNodeGroups.value_or("") + requester.groups;
    const std::string text = removeChar(argument, '%');
    const std::vector<std::string_view> words = splitWords(text);
    if (!words.empty()) selection = narrowGroups(selection, toUpper(words[0]));
    return selection;
}

bool inScope(std::string_view selection, const AreaDef& area) {
    return matchGroup(selection, area.group) != 0;
}

// The areas a pause or resume can change: a node's own links, or for our own
// system every area (it pauses an area by making it passthru, linked or not).
std::vector<AreaDef*> pausableAreas(Settings& settings, const NodeDef& requester) {
    if (!settings.isOwnAddress(requester.address))
        return settings.areas.areasLinkedTo(requester.address);
    std::vector<AreaDef*> areas;
    areas.reserve(settings.areas.size());
    for (AreaDef& area : settings.areas) areas.push_back(&area);
    return areas;
}

// A link moves to the passive state; "from" is the state it had. Passive
// links live in the main configuration only, so both files change.
Text pauseLink(RunState& run, AreaLink& link) {
    const Text from = linkStateText(link.state);
    if (link.state != Passive) {
        link.state = Passive;
        run.mainConfigChanged = true;
        run.squishConfigChanged = true;
    }
    return from;
}

void stateLine(Reply& reply, const AreaDef& area, Text from, Text to) {
    reportLine(reply, format("%-20s %s --> %s", area.tag.c_str(),
                             std::string(catalogText(from)).c_str(),
                             std::string(catalogText(to)).c_str()));
}

void groupLinkRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                      const NodeDef& requester, bool connect) {
    const std::string selection = groupSelection(settings, argument, requester);
    linkEachArea(settings, run, reply, requester, connect, false,
                 [&selection](const AreaDef& area) { return inScope(selection, area); });
}

// The tosser's own refusals: a node it bans from the area gets no link; a
// node other than the area's uplink may not leave an area it makes
// mandatory. Reported like the other refusals; true when refused.

bool tosserRefuses(const Settings& settings, Reply& reply, std::string_view tag,
                   const AreaDef& area, const NodeDef& requester, bool connect) {
    const bool refuse = connect ? area.tosser->banned.findAddress(requester.address) != nullptr
                                : (area.tosser->options & TosserMandatory) &&
                                      area.uplink != requester.address &&
                                      area.tosser->feed != requester.address &&
                                      !settings.isOwnAddress(requester.address);
    if (refuse)
        reportLine(reply, areaLine(tag, catalogText(connect ? Text::DeniedNodeBanned
                                                               : Text::DeniedAreaMandatory)));
    return refuse;
}

}  // namespace

void connectRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                    const NodeDef& requester, unsigned requestFlags) {
    const std::string text = removeChar(argument, '%');
    const std::vector<std::string_view> words = splitWords(text, ",");
    if (words.empty()) {
        reportLine(reply, catalogText(Text::WrongCommandFormat));
        return;
    }
    const std::string_view tag = words[0];
    const bool rescan = (words.size() > 1 && upperAscii(words[1][0]) == 'R') ||
                        (requestFlags & RescanSwitch);
    if (isAreaMask(tag)) {
        // A bare line of mask characters alone ("*", "  * To: x") is quoted
        // text far more often than a wish for every area: only "+*" links
        // them all. No other robot hears of it either.
        if ((requestFlags & BareLine) && tag.find_first_not_of("*?") == std::string_view::npos) {
            reportLine(reply, areaLine(tag, catalogText(Text::AreaNotPresent)));
            return;
        }
        linkByMask(settings, run, reply, tag, requester, true, rescan);
        return;
    }

    if (AreaDef* area = findManagedEcho(settings, tag)) {
        const AccessCode code = accessCheck(settings, *area, requester);
        if (!refused(reply, tag, code) &&
            !tosserRefuses(settings, reply, tag, *area, requester, true))
            connectByCode(settings, run, reply, *area, requester, code, rescan);
        return;
    }
    if (nodeHasFlag(settings, requester, 'A')) {
        if (AreaDef* area = orderArea(settings, run, reply, tag, requester)) {
            const AccessCode code = accessCheck(settings, *area, requester);
            if (refused(reply, tag, code)) return;
            connectByCode(settings, run, reply, *area, requester, code, rescan);
            // Our own system asks the uplink itself for the area's old mail.
            if (code == AccessOwnManaged && rescan && area->uplink &&
                settings.nodes.findNode(*area->uplink))
                run.queueLinkRequest(*area->uplink, area->aka,
                                     format("%cRESCAN %s\r\n", '%', area->tag.c_str()));
            return;
        }
    }
    reportLine(reply, areaLine(tag, catalogText(Text::AreaNotPresent)));
    const std::string tagText(tag);
    if (nodeHasFlag(settings, requester, 'G'))
        run.queueLinkRequest(requester.address, std::nullopt, "-" + tagText + "\r");
    if (nodeHasFlag(settings, requester, 'E') && (requestFlags & AutomaticSender))
        run.queueLinkRequest(requester.address, std::nullopt,
                             format("%cERROR 1 %s\r", '%', tagText.c_str()));
}

void disconnectRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                       const NodeDef& requester) {
    const std::string text = removeChar(argument, '%');
    const std::vector<std::string_view> words = splitWords(text);
    if (words.empty()) {
        reportLine(reply, catalogText(Text::WrongCommandFormat));
        return;
    }
    const std::string_view tag = words[0];
    if (isAreaMask(tag)) {
        linkByMask(settings, run, reply, tag, requester, false, false);
        return;
    }
    AreaDef* area = findOrAnswerMissing(settings, reply, tag);
    if (!area) return;
    AccessCode code = accessCheck(settings, *area, requester);
    // An area that cannot be linked at all is refused like a missing group.
    if (code == AccessNotLinkable) code = AccessNoGroup;
    if (refused(reply, tag, code) || tosserRefuses(settings, reply, tag, *area, requester, false))
        return;
    if (const std::optional<LinkMode> mode = linkModeFor(code))
        unlinkNode(run, reply, *area, requester, *mode, true);
}

void connectAllRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                       const NodeDef& requester) {
    groupLinkRequest(settings, run, reply, argument, requester, true);
}

void disconnectAllRequest(Settings& settings, RunState& run, Reply& reply,
                          std::string_view argument, const NodeDef& requester) {
    groupLinkRequest(settings, run, reply, argument, requester, false);
}

namespace {

// Pause and resume walk the same areas: those of the node's groups (or the
// groups asked for) that it may change; step changes one and says whether it
// counts.
void changeEachPausable(Settings& settings, Reply& reply, std::string_view argument,
                        const NodeDef& requester,
                        const std::function<bool(AreaDef&, AccessCode)>& step) {
    const std::string selection = groupSelection(settings, argument, requester);
    unsigned count = 0;
    for (AreaDef* area : pausableAreas(settings, requester))
        if (inScope(selection, *area) && step(*area, accessCheck(settings, *area, requester)))
            ++count;
    countLine(reply, count);
}

}  // namespace

void pauseRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                  const NodeDef& requester) {
    changeEachPausable(settings, reply, argument, requester, [&](AreaDef& area, AccessCode code) {
        Text from = Text::StateActive;
        if (code == AccessReadManaged || code == AccessFullManaged) {
            AreaLink* link = area.links.findAddress(requester.address);
            if (!link) return false;
            from = pauseLink(run, *link);
        } else if (code == AccessOwnManaged) {
            // Our own system pauses by making the area passthru; its passive
            // entry in the main configuration keeps the way back.
            if (area.kind & Passthru) return false;
            area.kind |= Passthru;
            run.squishConfigChanged = true;
            from = Text::StateActive;
            if (AreaLink* link = area.links.findAddress(requester.address)) {
                from = pauseLink(run, *link);
            } else {
                area.links.insertSorted(requester.address, Passive);
                settings.areas.noteLink(area, requester.address);
                run.mainConfigChanged = true;
            }
        } else {
            return false;
        }
        stateLine(reply, area, from, Text::StatePassive);
        return true;
    });
}

void activeRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                   const NodeDef& requester) {
    changeEachPausable(settings, reply, argument, requester, [&](AreaDef& area, AccessCode code) {
        if (code != AccessReadManaged && code != AccessFullManaged && code != AccessOwnManaged)
            return false;
        AreaLink* link = area.links.findAddress(requester.address);
        if (!link || link->state != Passive) return false;
        Text to = Text::StateActive;
        if (code == AccessReadManaged) {
            link->state = Active | ReadOnly;
            to = Text::StateReadOnly;
        } else if (code == AccessFullManaged) {
            link->state = Active;
        } else {
            area.links.removeAddress(requester.address);
            area.kind &= ~static_cast<std::uint32_t>(Passthru);
        }
        run.mainConfigChanged = true;
        run.squishConfigChanged = true;
        stateLine(reply, area, Text::StatePassive, to);
        return true;
    });
}

}  // namespace keldrun
