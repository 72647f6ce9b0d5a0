// Link state operations: linkNode, unlinkNode, rescanArea (see operations.h).
//
// Where each state lives decides which file a change touches: passive links
// (the Passive bit) are written only to the main configuration, active and
// read-only links and the passthru mark only to SQUISH.CFG. Taking a link out
// of a state with the Passive bit therefore changes both files.
#include <string>
#include <vector>

#include "areas/operations.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"
#include "platform/command.h"

namespace keldrun {

namespace {

constexpr int textActive = 375;
constexpr int textPassive = 376;
constexpr int textPassthru = 377;
constexpr int textUnlinked = 378;
constexpr int textReadOnly = 379;

// One call's outcome: the texts of its line and whether it changed anything.
struct Transition {
    int from = textUnlinked;
    int to = textUnlinked;
    bool changed = false;
};

void markChanged(Settings& settings, Transition& step, bool mainFileToo) {
    settings.squishConfigChanged = true;
    if (mainFileToo) settings.mainConfigChanged = true;
    step.changed = true;
}

int finish(Settings& settings, const AreaDef& area, const Transition& step, bool alwaysReport) {
    const std::string line =
        format("%-20s %s --> %s", area.tag.c_str(), std::string(catalogText(step.from)).c_str(),
               std::string(catalogText(step.to)).c_str());
    output(LevelChange, line);
    if (!step.changed && !alwaysReport) return 0;
    appendText(settings.reportText, line);
    appendText(settings.reportText, "\r");
    return 1;
}

// The own system's link is as a rule a passive entry of the main
// configuration; both directions remove it. Should SQUISH.CFG name the own
// address too, that file loses it as well.
void dropOwnLink(Settings& settings, AreaDef& area, const NodeDef& node, Transition& step) {
    const AreaLink* link = area.links.findAddress(node.address);
    if (link == nullptr) return;
    if (link->state & ~static_cast<std::uint16_t>(Passive)) settings.squishConfigChanged = true;
    area.links.removeAddress(node.address);
    settings.mainConfigChanged = true;
    step.changed = true;
    step.from = textPassive;
}

}  // namespace

// States 3, 6 and 7 come only from a node named several times on one
// SQUISH.CFG line; the tosser links such a node, so it shows as active.
int linkStateText(std::uint16_t state) {
    switch (state) {
    case Passive: return textPassive;
    case ReadOnly:
    case Active | ReadOnly: return textReadOnly;
    default: return textActive;
    }
}

std::optional<LinkMode> linkModeFor(AccessCode code) {
    switch (code) {
    case AccessReadManaged: return ReadAccess;
    case AccessFullManaged: return FullAccess;
    case AccessOwnManaged: return OwnSystem;
    default: return std::nullopt;
    }
}

std::string areaLine(std::string_view tag, std::string_view text) {
    return format("%-20s %s", std::string(tag).c_str(), std::string(text).c_str());
}

void reportLine(Settings& settings, std::string_view line) {
    output(LevelChange, line);
    appendText(settings.reportText, line);
    appendText(settings.reportText, "\r");
}

int linkNode(Settings& settings, AreaDef& area, const NodeDef& node, LinkMode mode,
             bool alwaysReport) {
    // Linking is what the U flag waits for; clearing it alone is no reason to
    // rewrite a file.
    area.flags &= ~static_cast<std::uint32_t>(AreaPlusU);
    Transition step;
    if (mode == OwnSystem) {
        step.from = textActive;
        if (area.kind & Passthru) {
            area.kind &= ~static_cast<std::uint32_t>(Passthru);
            markChanged(settings, step, false);
            step.from = textPassthru;
        }
        dropOwnLink(settings, area, node, step);
        step.to = textActive;
        return finish(settings, area, step, alwaysReport);
    }

    // A tosser that links only the nodes it knows refuses its whole file for
    // one link to another: such a link never reaches it.
    const AreaLink* present = area.links.findAddress(node.address);
    if (settings.tosserNodesListed && !settings.tosserNodes.findAddress(node.address) &&
        (present == nullptr || !(present->state & (Active | ReadOnly)))) {
        reportLine(settings, areaLine(area.tag, "Zugriff verweigert , kein " +
                                                    std::string(settings.tosserNodeKeyword()) +
                                                    " in " + settings.tosserCfg()));
        return 1;
    }
    const std::uint16_t wanted = mode == FullAccess ? Active : Active | ReadOnly;
    step.to = mode == FullAccess ? textActive : textReadOnly;
    if (AreaLink* link = area.links.findAddress(node.address)) {
        const std::uint16_t before = link->state;
        step.from = linkStateText(before);
        // States 4 and 5 are one read-only link; only the Passive bit and a
        // change between full and read-only access reach a file.
        const bool readOnlyBefore = before == ReadOnly || before == (Active | ReadOnly);
        const bool same = mode == FullAccess ? before == Active : readOnlyBefore;
        if (!same) markChanged(settings, step, (before & Passive) != 0);
        link->state = wanted;
    } else {
        area.links.insertSorted(node.address, wanted);
        markChanged(settings, step, false);
    }
    return finish(settings, area, step, alwaysReport);
}

int unlinkNode(Settings& settings, AreaDef& area, const NodeDef& node, LinkMode mode,
               bool alwaysReport) {
    Transition step;
    if (mode == OwnSystem) {
        step.from = textPassthru;
        if (!(area.kind & Passthru)) {
            area.kind |= Passthru;
            markChanged(settings, step, false);
            step.from = textActive;
        }
        dropOwnLink(settings, area, node, step);
        step.to = textPassthru;
        return finish(settings, area, step, alwaysReport);
    }

    if (const AreaLink* link = area.links.findAddress(node.address)) {
        const std::uint16_t before = link->state;
        step.from = linkStateText(before);
        area.links.removeAddress(node.address);
        markChanged(settings, step, (before & Passive) != 0);
    }
    return finish(settings, area, step, alwaysReport);
}

int rescanArea(Settings& settings, const AreaDef& area, const NodeDef& node) {
    auto refuse = [&](int text, int result) {
        reportLine(settings, areaLine(area.tag, catalogText(text)));
        return result;
    };
    if (!isAreaFlagOn(area.flags, 'R', settings.defaultAreaFlags) ||
        !isNodeFlagOn(node.NodeFlags, 'R', settings.defaultNodeFlags))
        return refuse(338, RescanRefused);
    // Without the setting there is nothing to run: the sysop learns which
    // setting is missing, the requester that the rescan was refused.
    if (!settings.rescanCommand || settings.rescanCommand->empty()) {
        output(LevelError, catalogText(291));
        return refuse(338, RescanRefused);
    }
    const AreaLink* link = area.links.findAddress(node.address);
    if (link == nullptr) return refuse(340, RescanNotLinked);
    if (link->state == Passive) return refuse(339, RescanPassive);

    const std::string address = formatAddress(node.address);
    if (settings.traceMode)
        output(LevelError, format("%s %s %s", settings.rescanCommand->c_str(), area.tag.c_str(),
                                  address.c_str()));
    flushOutput();   // the command's own output follows ours
    const int code = runShellCommand(*settings.rescanCommand, {area.tag, address});
    if (code == 0 || code == 2)
        reportLine(settings, areaLine(area.tag, catalogText(346)));
    else
        reportLine(settings, format("%-20s %s %u", area.tag.c_str(),
                                    std::string(catalogText(348)).c_str(),
                                    static_cast<unsigned>(code)));
    return RescanRun;
}

}  // namespace keldrun
