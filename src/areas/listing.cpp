// The LIST, QUERY and AVAIL lists (see listing.h).
#include "areas/listing.h"

#include <string>
#include <string_view>

#include "config/readers.h"
#include "model/area.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {
namespace {

// The node's link mark on an area.
char linkMark(const AreaDef& area, const NetAddress& address) {
    const AreaLink* link = area.links.findAddress(address);
    if (!link) return ' ';
    switch (link->state) {
    case Active: return '*';
    case ReadOnly:
    case ReadOnly | Active: return '~';
    case Passive: return '#';
    default: return ' ';
    }
}

char groupShown(char group) { return group != 0 ? group : ' '; }

// "%c%-20s [%c] \"%s\"\r"; mark 0 leaves the mark out (AVAIL lines).
void appendAreaLine(std::string& text, char mark, const AreaDef& area, char group) {
    // "%-20s [%c] \"...\"", written piece by piece: a list has a line per area.
    if (mark != 0) text.push_back(mark);
    text += area.tag;
    if (area.tag.size() < 20) text.append(20 - area.tag.size(), ' ');
    text += " [";
    text += groupShown(group);
    text += "] \"";
    text += area.description;
    text += "\"\r";
}

void appendHeader(std::string& text, const NodeDef& requester, std::string_view suffix) {
    appendText(text, "Node " + formatAddress(requester.address));
    appendText(text, suffix);
    appendText(text, "\r\r");
}

// A result line: output at level 1 and appended to the reply with its CR.
void appendResult(std::string& text, std::string_view line) {
    output(LevelChange, line);
    appendText(text, line);
    appendText(text, "\r");
}

// The count line "%u Areas bearbeitet", output at level 1 and appended without
// line end (the callers differ in what follows it). Nothing listed: NoMatchingAreas
// with its CR instead, and false.
bool appendCount(std::string& text, unsigned count) {
    if (count == 0) {
        appendResult(text, catalogText(Text::NoMatchingAreas));
        return false;
    }
    const std::string line =
        format("%u %s", count, std::string(catalogText(Text::AreasHandled)).c_str());
    output(LevelChange, line);
    appendText(text, line);
    return true;
}

bool isListedEchoArea(const AreaDef& area) {
    return (area.kind & (Managed | Echo)) == (Managed | Echo);
}

int groupMatch(const Settings& settings, const NodeDef& node, char group) {
    return matchNodeGroup(node.groups, settings.defaultNodeGroups.value_or(""), group);
}

// The %LIST reply, or with unlinkedOnly the %UNLINKED reply: the same areas
// without those the %QUERY reply lists, in the same layout.
void appendOpenAreas(const Settings& settings, Reply& reply, const NodeDef& requester,
                     bool unlinkedOnly) {
    std::string& text = reply.text;
    appendHeader(text, requester, unlinkedOnly ? " Unlinked List" : "");
    const bool nodeSeesV = isNodeFlagOn(requester.nodeFlags, 'V', settings.defaultNodeFlags);
    // The areas %QUERY lists come in the walk's order: only they are skipped.
    const std::vector<const AreaDef*> queried =
        unlinkedOnly ? queriedAreas(settings, requester) : std::vector<const AreaDef*>{};
    // Once the index of the links stands (a %QUERY built it), the areas the
    // requester may be linked to come from it, also in the walk's order, and
    // only their links are searched for the mark: not those of every area.
    const bool fromIndex = settings.areas.linksIndexed();
    const std::vector<AreaDef*> linked = fromIndex
                                             ? settings.areas.areasLinkedTo(requester.address)
                                             : std::vector<AreaDef*>{};
    std::size_t next = 0;
    std::size_t nextLinked = 0;
    unsigned count = 0;
    for (const AreaDef& area : settings.areas) {
        const bool isQueriedArea = next < queried.size() && queried[next] == &area;
        if (isQueriedArea) ++next;
        const bool mayBeLinked = nextLinked < linked.size() && linked[nextLinked] == &area;
        if (mayBeLinked) ++nextLinked;
        if (!isListedEchoArea(area)) continue;
        const bool byGroup =
            groupMatch(settings, requester, area.group) != 0 && requester.level >= area.level;
        const bool byVisibility =
            nodeSeesV && isAreaFlagOn(area.flags, 'V', settings.defaultAreaFlags);
        if (!byGroup && !byVisibility) continue;
        if (unlinkedOnly && isQueriedArea) continue;
        const char mark =
            fromIndex && !mayBeLinked ? ' ' : linkMark(area, requester.address);
        appendAreaLine(text, mark, area, area.group);
        ++count;
    }
    // The legend follows the count line directly here.
    if (!appendCount(text, count)) return;
    appendText(text, catalogText(Text::ListLegend));
    appendText(text, "\r");
}

}  // namespace

bool isQueried(const Settings& settings, const AreaDef& area, const NodeDef& requester) {
    if (!isListedEchoArea(area)) return false;
    if (area.links.findAddress(requester.address)) return true;
    // Our own system keeps every area that is not passthru, linked or not.
    return (area.kind & Passthru) == 0 && settings.isOwnAddress(requester.address);
}

std::vector<const AreaDef*> queriedAreas(const Settings& settings, const NodeDef& requester) {
    std::vector<const AreaDef*> areas;
    if (settings.isOwnAddress(requester.address)) {
        for (const AreaDef& area : settings.areas)
            if (isQueried(settings, area, requester)) areas.push_back(&area);
        return areas;
    }
    for (AreaDef* area : settings.areas.areasLinkedTo(requester.address))
        if (isQueried(settings, *area, requester)) areas.push_back(area);
    return areas;
}

void listReply(const Settings& settings, Reply& reply, const NodeDef& requester) {
    appendOpenAreas(settings, reply, requester, false);
}

void unlinkedReply(const Settings& settings, Reply& reply, const NodeDef& requester) {
    appendOpenAreas(settings, reply, requester, true);
}

void queryReply(const Settings& settings, Reply& reply, const NodeDef& requester) {
    std::string& text = reply.text;
    appendHeader(text, requester, "");
    unsigned count = 0;
    for (const AreaDef* area : queriedAreas(settings, requester)) {
        const bool linked = area->links.findAddress(requester.address) != nullptr;
        appendAreaLine(text, linked ? linkMark(*area, requester.address) : '*', *area, area->group);
        ++count;
    }
    // An empty line separates the count line from the legend here.
    if (!appendCount(text, count)) return;
    appendText(text, "\r");
    appendText(text, catalogText(Text::ListLegend));
    appendText(text, "\r");
}

void availReply(Settings& settings, const RunState& run, Reply& reply, const NodeDef& requester,
                ConfigSource& source) {
    std::string& text = reply.text;
    if (!isNodeFlagOn(requester.nodeFlags, 'I', settings.defaultNodeFlags)) {
        appendResult(text, catalogText(Text::DeniedNoIFlag));
        return;
    }
    if (settings.availableAreas.empty()) loadUplinkLists(settings, run, source);

    appendHeader(text, requester, " Avail List");
    unsigned count = 0;
    for (const AreaDef& offer : settings.availableAreas) {
        // Each offered area is listed once, with the group of the first uplink
        // (in the order the offer holds them) whose group the node has.
        for (const AreaLink& link : offer.links) {
            const NodeDef* uplink = settings.nodes.findNode(link.address);
            if (!uplink) {
                output(LevelError, std::string(catalogText(Text::NodeNotDefined)) + ", " +
                                       formatAddress(link.address));
                continue;
            }
            const char group = uplink->newAreaGroup ? uplink->newAreaGroup : settings.newAreaGroup;
            if (groupMatch(settings, requester, group) == 0) continue;
            appendAreaLine(text, 0, offer, group);
            ++count;
            break;
        }
    }
    if (appendCount(text, count)) appendText(text, "\r");
}

}  // namespace keldrun
