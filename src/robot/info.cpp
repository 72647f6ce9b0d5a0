// The %INFO reply (see info.h). Its texts are this system's own, code page 437.
#include "robot/info.h"

#include <string>
#include <string_view>

#include "areas/listing.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/text.h"
#include "robot/request.h"

namespace keldrun {
namespace {

void infoLine(std::string& text, Text label, std::string_view value) {
    appendText(text, format("%-14s: ", std::string(catalogText(label)).c_str()));
    appendText(text, value);
    appendText(text, "\r");
}

bool isUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The groups as the access check sees them: the node's own decide for every
// letter they hold in either case, DEFAULTNODEGROUPS for the others. A letter
// gives full access only in upper case; shown once, with its access.
std::string groupsText(const Settings& settings, const NodeDef& node) {
    const std::string own = node.groups;
    std::string letters;
    auto take = [&](const std::string& from, char c) {
        // The settings keep the words of a line with their blanks.
        if (static_cast<unsigned char>(c) <= 32) return;
        const char upper = upperAscii(c);
        if (letters.find(upper) != std::string::npos ||
            letters.find(lowerAscii(c)) != std::string::npos)
            return;
        const bool full = isUpperLetter(upper) && from.find(upper) != std::string::npos;
        letters.push_back(full ? upper : lowerAscii(c));
    };
    for (char c : own) take(own, c);
    const std::string defaults = settings.defaultNodeGroups.value_or("");
    for (char c : defaults) take(defaults, c);

    std::string text;
    for (char c : letters) {
        if (!text.empty()) text += ", ";
        text.push_back(c);
        if (!isUpperLetter(c)) text += catalogText(Text::InfoReadOnlyGroup);
    }
    return text.empty() ? std::string(catalogText(Text::InfoNone)) : text;
}

std::string attributesText(const Settings& settings, const NodeDef& node) {
    static constexpr struct {
        char flag;
        Text word;
    } attributes[] = {{'C', Text::InfoCrash},
                      {'H', Text::InfoHold},
                      {'K', Text::InfoKillSent},
                      {'T', Text::InfoPrivate}};
    std::string text;
    for (const auto& a : attributes) {
        if (!nodeHasFlag(settings, node, a.flag)) continue;
        if (!text.empty()) text += ", ";
        text += catalogText(a.word);
    }
    return text.empty() ? std::string(catalogText(Text::InfoNone)) : text;
}

}  // namespace

void infoReply(const Settings& settings, Reply& reply, const NodeDef& requester) {
    unsigned linked = 0, paused = 0;
    // The tosser's own words on the node's areas: areas it may not link, and
    // linked areas it may not unlink.
    std::string banned, mandatory;
    auto addTag = [](std::string& list, const std::string& tag) {
        if (!list.empty()) list += ", ";
        list += tag;
    };
    // Only a tosser file that bans nodes shows them; the other lines need the
    // node's own areas alone.
    if (settings.crashmailCfg)
        for (const AreaDef& area : settings.areas)
            if (area.tosser->banned.findAddress(requester.address)) addTag(banned, area.tag);
    for (const AreaDef* area : queriedAreas(settings, requester)) {
        if ((area->tosser->options & TosserMandatory) && area->uplink != requester.address)
            addTag(mandatory, area->tag);
        ++linked;
        const AreaLink* link = area->links.findAddress(requester.address);
        if (link && link->state == Passive) ++paused;
    }
    auto permission = [&](char flag) {
        return catalogText(nodeHasFlag(settings, requester, flag) ? Text::InfoAllowed
                                                                   : Text::InfoNotAllowed);
    };

    std::string& text = reply.text;
    const std::string_view none = catalogText(Text::InfoNone);
    infoLine(text, Text::InfoAddress, formatAddress(requester.address));
    infoLine(text, Text::InfoSysop,
             requester.sysopName.empty() ? catalogText(Text::InfoNotGiven)
                                         : std::string_view(requester.sysopName));
    infoLine(text, Text::InfoGroups, groupsText(settings, requester));
    infoLine(text, Text::InfoLevel, format("%u", static_cast<unsigned>(requester.level)));
    infoLine(text, Text::InfoRescan, permission('R'));
    infoLine(text, Text::InfoAvail, permission('I'));
    infoLine(text, Text::InfoCreateAreas, permission('U'));
    infoLine(text, Text::InfoMailAttributes, attributesText(settings, requester));
    const bool notified = settings.newAreaNotifyNet.findAddress(requester.address) != nullptr;
    infoLine(text, Text::InfoNotify, catalogText(notified ? Text::InfoOn : Text::InfoOff));
    infoLine(text, Text::InfoAreas,
             format(std::string(catalogText(Text::InfoAreaCounts)).c_str(), linked,
                    linked - paused, paused));
    if (settings.crashmailCfg) {
        infoLine(text, Text::InfoBanned, banned.empty() ? none : std::string_view(banned));
        infoLine(text, Text::InfoMandatory,
                 mandatory.empty() ? none : std::string_view(mandatory));
    }
}

}  // namespace keldrun
