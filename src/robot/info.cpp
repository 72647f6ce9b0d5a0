// The %INFO reply (see info.h). Its texts are this system's own, code page 437.
#include "robot/info.h"

#include <string>
#include <string_view>

#include "areas/listing.h"
#include "model/flags.h"
#include "model/text.h"
#include "robot/request.h"

namespace keldrun {
namespace {

constexpr std::string_view allowed = "erlaubt";
constexpr std::string_view notAllowed = "nicht erlaubt";

void infoLine(std::string& text, std::string_view label, std::string_view value) {
    appendText(text, format("%-14s: ", std::string(label).c_str()));
    appendText(text, value);
    appendText(text, "\r");
}

bool isUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The groups as the access check sees them: the node's own decide for every
// letter they hold in either case, DEFAULTNODEGROUPS for the others. A letter
// gives full access only in upper case; shown once, with its access.
std::string groupsText(const Settings& settings, const NodeDef& node) {
    const std::string own = node.Groups;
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
        if (!isUpperLetter(c)) text += " (nur Lesen)";
    }
    return text.empty() ? "keine" : text;
}

std::string attributesText(const Settings& settings, const NodeDef& node) {
    static constexpr struct {
        char flag;
        std::string_view word;
    } attributes[] = {{'C', "Crash"}, {'H', "Hold"}, {'K', "Kill/Sent"}, {'T', "Privat"}};
    std::string text;
    for (const auto& a : attributes) {
        if (!nodeHasFlag(settings, node, a.flag)) continue;
        if (!text.empty()) text += ", ";
        text += a.word;
    }
    return text.empty() ? "keine" : text;
}

}  // namespace

void infoReply(Settings& settings, const NodeDef& requester) {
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
            if (area.tosser.banned.findAddress(requester.address)) addTag(banned, area.tag);
    for (const AreaDef* area : queriedAreas(settings, requester)) {
        if ((area->tosser.options & TosserMandatory) && area->uplink != requester.address)
            addTag(mandatory, area->tag);
        ++linked;
        const AreaLink* link = area->links.findAddress(requester.address);
        if (link && link->state == Passive) ++paused;
    }
    auto permission = [&](char flag) {
        return nodeHasFlag(settings, requester, flag) ? allowed : notAllowed;
    };

    std::string& text = settings.reportText;
    infoLine(text, "Adresse", formatAddress(requester.address));
    infoLine(text, "Sysop",
             requester.SysopName.empty() ? std::string_view("nicht angegeben")
                                         : std::string_view(requester.SysopName));
    infoLine(text, "Gruppen", groupsText(settings, requester));
    infoLine(text, "Level", format("%u", static_cast<unsigned>(requester.Level)));
    infoLine(text, "Rescan", permission('R'));
    infoLine(text, "%AVAIL", permission('I'));
    infoLine(text, "Areas anlegen", permission('U'));
    infoLine(text, "Mailattribute", attributesText(settings, requester));
    infoLine(text, "Notify",
             settings.newAreaNotifyNet.findAddress(requester.address) ? "an" : "aus");
    infoLine(text, "Areas", format("%u aufgeschaltet, %u aktiv, %u passiv", linked,
                                   linked - paused, paused));
    if (settings.crashmailCfg) {
        infoLine(text, "Gesperrt", banned.empty() ? "keine" : banned);
        infoLine(text, "Pflicht", mandatory.empty() ? "keine" : mandatory);
    }
}

}  // namespace keldrun
