// Connect and disconnect requests (see links.h).
#include "robot/links.h"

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

constexpr int textActive = 375;
constexpr int textPassive = 376;
constexpr int textReadOnly = 379;

// The refusal lines of a group or level mismatch; false for other codes.
bool refused(Settings& settings, std::string_view tag, AccessCode code) {
    if (code != AccessNoGroup && code != AccessLevelTooLow) return false;
    reportLine(settings, areaLine(tag, catalogText(code == AccessNoGroup ? 268 : 329)));
    return true;
}

// Connects with the mode the access code gives; a rescan follows a node's own
// connect when wanted (our own system never rescans).
void connectByCode(Settings& settings, AreaDef& area, const NodeDef& requester, AccessCode code,
                   bool rescan) {
    const std::optional<LinkMode> mode = linkModeFor(code);
    if (!mode) return;
    linkNode(settings, area, requester, *mode, true);
    if (rescan && *mode != OwnSystem) rescanArea(settings, area, requester);
}

// The groups a group request works on: DEFAULTNODEGROUPS and the node's own,
// narrowed to the letters of the first word of the argument.
std::string groupSelection(const Settings& settings, std::string_view argument,
                           const NodeDef& requester) {
    std::string selection = settings.defaultNodeGroups.value_or("") + requester.Groups;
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
int pauseLink(Settings& settings, AreaLink& link) {
    const int from = linkStateText(link.state);
    if (link.state != Passive) {
        link.state = Passive;
        settings.mainConfigChanged = true;
        settings.squishConfigChanged = true;
    }
    return from;
}

void stateLine(Settings& settings, const AreaDef& area, int from, int to) {
    reportLine(settings, format("%-20s %s --> %s", area.tag.c_str(),
                                std::string(catalogText(from)).c_str(),
                                std::string(catalogText(to)).c_str()));
}

void groupLinkRequest(Settings& settings, std::string_view argument, const NodeDef& requester,
                      bool connect) {
    const std::string selection = groupSelection(settings, argument, requester);
    linkEachArea(settings, requester, connect, false,
                 [&selection](const AreaDef& area) { return inScope(selection, area); });
}

// The tosser's own refusals: a node it bans from the area gets no link; a
// node other than the area's uplink may not leave an area it makes
// mandatory. Reported like the other refusals; true when refused.
constexpr std::string_view bannedText = "Zugriff verweigert , Node gesperrt";
constexpr std::string_view mandatoryText = "Zugriff verweigert , Area ist Pflicht";

bool tosserRefuses(Settings& settings, std::string_view tag, const AreaDef& area,
                   const NodeDef& requester, bool connect) {
    const bool refuse = connect ? area.tosser.banned.findAddress(requester.address) != nullptr
                                : (area.tosser.options & TosserMandatory) &&
                                      area.uplink != requester.address &&
                                      area.tosser.feed != requester.address &&
                                      !settings.isOwnAddress(requester.address);
    if (refuse) reportLine(settings, areaLine(tag, connect ? bannedText : mandatoryText));
    return refuse;
}

}  // namespace

void connectRequest(Settings& settings, std::string_view argument, const NodeDef& requester,
                    unsigned requestFlags) {
    const std::string text = removeChar(argument, '%');
    const std::vector<std::string_view> words = splitWords(text, ",");
    if (words.empty()) {
        reportLine(settings, catalogText(347));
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
            reportLine(settings, areaLine(tag, catalogText(269)));
            return;
        }
        linkByMask(settings, tag, requester, true, rescan);
        return;
    }

    if (AreaDef* area = findManagedEcho(settings, tag)) {
        const AccessCode code = accessCheck(settings, *area, requester);
        if (!refused(settings, tag, code) && !tosserRefuses(settings, tag, *area, requester, true))
            connectByCode(settings, *area, requester, code, rescan);
        return;
    }
    if (nodeHasFlag(settings, requester, 'A')) {
        if (AreaDef* area = orderArea(settings, tag, requester)) {
            const AccessCode code = accessCheck(settings, *area, requester);
            if (refused(settings, tag, code)) return;
            connectByCode(settings, *area, requester, code, rescan);
            // Our own system asks the uplink itself for the area's old mail.
            if (code == AccessOwnManaged && rescan && area->uplink &&
                settings.nodes.findNode(*area->uplink))
                settings.queueLinkRequest(*area->uplink, area->aka,
                                          format("%cRESCAN %s\r\n", '%', area->tag.c_str()));
            return;
        }
    }
    reportLine(settings, areaLine(tag, catalogText(269)));
    const std::string tagText(tag);
    if (nodeHasFlag(settings, requester, 'G'))
        settings.queueLinkRequest(requester.address, std::nullopt, "-" + tagText + "\r");
    if (nodeHasFlag(settings, requester, 'E') && (requestFlags & AutomaticSender))
        settings.queueLinkRequest(requester.address, std::nullopt,
                                  format("%cERROR 1 %s\r", '%', tagText.c_str()));
}

void disconnectRequest(Settings& settings, std::string_view argument, const NodeDef& requester) {
    const std::string text = removeChar(argument, '%');
    const std::vector<std::string_view> words = splitWords(text);
    if (words.empty()) {
        reportLine(settings, catalogText(347));
        return;
    }
    const std::string_view tag = words[0];
    if (isAreaMask(tag)) {
        linkByMask(settings, tag, requester, false, false);
        return;
    }
    AreaDef* area = findOrAnswerMissing(settings, tag);
    if (!area) return;
    AccessCode code = accessCheck(settings, *area, requester);
    // An area that cannot be linked at all is refused like a missing group.
    if (code == AccessNotLinkable) code = AccessNoGroup;
    if (refused(settings, tag, code) || tosserRefuses(settings, tag, *area, requester, false))
        return;
    if (const std::optional<LinkMode> mode = linkModeFor(code))
        unlinkNode(settings, *area, requester, *mode, true);
}

void connectAllRequest(Settings& settings, std::string_view argument, const NodeDef& requester) {
    groupLinkRequest(settings, argument, requester, true);
}

void disconnectAllRequest(Settings& settings, std::string_view argument,
                          const NodeDef& requester) {
    groupLinkRequest(settings, argument, requester, false);
}

void pauseRequest(Settings& settings, std::string_view argument, const NodeDef& requester) {
    const std::string selection = groupSelection(settings, argument, requester);
    unsigned count = 0;
    for (AreaDef* listed : pausableAreas(settings, requester)) {
        AreaDef& area = *listed;
        if (!inScope(selection, area)) continue;
        const AccessCode code = accessCheck(settings, area, requester);
        int from = 0;
        if (code == AccessReadManaged || code == AccessFullManaged) {
            AreaLink* link = area.links.findAddress(requester.address);
            if (!link) continue;
            from = pauseLink(settings, *link);
        } else if (code == AccessOwnManaged) {
            // Our own system pauses by making the area passthru; its passive
            // entry in the main configuration keeps the way back.
            if (area.kind & Passthru) continue;
            area.kind |= Passthru;
            settings.squishConfigChanged = true;
            from = textActive;
            if (AreaLink* link = area.links.findAddress(requester.address)) {
                from = pauseLink(settings, *link);
            } else {
                area.links.insertSorted(requester.address, Passive);
                settings.areas.noteLink(area, requester.address);
                settings.mainConfigChanged = true;
            }
        } else {
            continue;
        }
        stateLine(settings, area, from, textPassive);
        ++count;
    }
    countLine(settings, count);
}

void activeRequest(Settings& settings, std::string_view argument, const NodeDef& requester) {
    const std::string selection = groupSelection(settings, argument, requester);
    unsigned count = 0;
    for (AreaDef* listed : pausableAreas(settings, requester)) {
        AreaDef& area = *listed;
        if (!inScope(selection, area)) continue;
        const AccessCode code = accessCheck(settings, area, requester);
        if (code != AccessReadManaged && code != AccessFullManaged && code != AccessOwnManaged)
            continue;
        AreaLink* link = area.links.findAddress(requester.address);
        if (!link || link->state != Passive) continue;
        int to = textActive;
        if (code == AccessReadManaged) {
            link->state = Active | ReadOnly;
            to = textReadOnly;
        } else if (code == AccessFullManaged) {
            link->state = Active;
        } else {
            area.links.removeAddress(requester.address);
            area.kind &= ~static_cast<std::uint32_t>(Passthru);
        }
        settings.mainConfigChanged = true;
        settings.squishConfigChanged = true;
        stateLine(settings, area, textPassive, to);
        ++count;
    }
    countLine(settings, count);
}

}  // namespace keldrun
