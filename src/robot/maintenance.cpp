// Maintenance requests (see maintenance.h).
#include "robot/maintenance.h"

#include <cstdio>
#include <string>
#include <vector>

#include "areas/operations.h"
#include "config/arealine.h"
#include "config/tags.h"
#include "mail/netmail.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"
#include "platform/files.h"
#include "robot/request.h"

namespace keldrun {
namespace {

// A help file is read in pieces of at most this many characters, each ending
// at a line feed or at the piece size.
constexpr std::size_t helpPieceSize = 254;

// The words of an argument after every "%" is deleted; empty when the
// argument is (the routines answer "Falsches Kommando Format").
std::vector<std::string> argumentWords(std::string_view argument) {
    const std::string text = removeChar(argument, '%');
    std::vector<std::string> words;
    for (std::string_view word : splitWords(text)) words.emplace_back(word);
    return words;
}

void wrongFormat(Settings& settings) { reportLine(settings, catalogText(347)); }

// A tag or password from outside that a configuration line could not carry
// as it stands is refused, as createArea refuses tags.
void refuseTag(Settings& settings, std::string_view tag) {
    const std::string line = std::string(refusedTagText) + shownTag(tag);
    output(LevelError, line);
    appendText(settings.reportText, line);
    appendText(settings.reportText, "\r");
}

// Lines for the robots of an area's links about a removed or renamed area.
// Our own addresses get none: our robot is this one.
template <typename LineFor>
void tellLinks(Settings& settings, const AreaDef& area, const NetAddress* skip, LineFor lineFor) {
    for (const AreaLink& link : area.links) {
        if ((skip && link.address == *skip) || settings.isOwnAddress(link.address)) continue;
        const NodeDef* node = settings.nodes.findNode(link.address);
        if (!node) {
            output(LevelError, catalogText(350, ", " + formatAddress(link.address)));
            continue;
        }
        settings.queueLinkRequest(link.address, area.aka,
                                  lineFor(nodeHasFlag(settings, *node, 'S')));
    }
}

// Removes the area for the link that asked: its own link and our main
// address leave the links, the others are told.
void removeArea(Settings& settings, AreaDef& area, const NodeDef& asking) {
    area.links.removeAddress(asking.address);
    area.links.removeAddress(settings.mainAddress());
    reportLine(settings, areaLine(area.tag, catalogText(382)));
    deleteArea(settings, area);
    tellLinks(settings, area, nullptr,
              [&](bool sFlag) { return (sFlag ? "~" : "-") + area.tag + "\r"; });
}

// Removing and renaming need the area's group and level; a refusal is
// answered after the tag as typed. groupMatch: matchGroup's result.
bool refusedChange(Settings& settings, std::string_view tag, int groupMatch, const AreaDef& area,
                   const NodeDef& requester) {
    int text = 0;
    if (groupMatch == 0) text = 268;
    else if (requester.Level < area.level) text = 329;
    if (text != 0) reportLine(settings, areaLine(tag, catalogText(text)));
    return text != 0;
}

bool storableWord(std::string_view word) {
    return lineSafeText(word, false).size() == word.size() &&
           word.find('"') == std::string_view::npos;
}

}  // namespace

void helpRequest(Settings& settings, MsgArea* area, const NodeDef& requester) {
    output(LevelChange, catalogText(306));
    MsgHeader header{};
    header.dest = toHeaderAddress(requester.address);
    chooseSenderAddress(settings, header, &requester);
    header.setTo(requester.SysopName.empty() ? std::string_view("Sysop") : requester.SysopName);
    header.setSubject(catalogText(307));
    setNodeAttributes(settings, header, requester);

    std::FILE* file = std::fopen(resolveExistingPath(settings.helpFile).c_str(), "rb");
    if (!file) {
        appendText(settings.reportText, std::string(catalogText(309)) + "\r");
        return;
    }
    std::string help;
    std::string piece;
    for (;;) {
        piece.clear();
        int c = 0;
        while (piece.size() < helpPieceSize && (c = std::fgetc(file)) != EOF) {
            piece.push_back(static_cast<char>(c));
            if (c == '\n') break;
        }
        // An end-of-file mark at the start of a piece ends the text.
        if (piece.empty() || piece[0] == '\x1A') break;
        appendText(help, piece);
    }
    std::fclose(file);
    appendText(settings.reportText, std::string(catalogText(308)) + "\r");
    if (area) sendNetmailInParts(settings, *area, header, help);
}

void rescanRequest(Settings& settings, std::string_view argument, const NodeDef& requester) {
    const std::vector<std::string> words = argumentWords(argument);
    if (words.empty()) return wrongFormat(settings);
    const std::string& tag = words[0];
    if (!settings.rescanCommand) {
        reportLine(settings, catalogText(338));
        return;
    }
    AreaDef* area = findOrAnswerMissing(settings, tag);
    if (!area) return;
    switch (accessCheck(settings, *area, requester)) {
    case AccessNotLinkable:
    case AccessNoGroup: reportLine(settings, areaLine(tag, catalogText(268))); break;
    case AccessLevelTooLow: reportLine(settings, areaLine(tag, catalogText(329))); break;
    case AccessReadManaged:
    case AccessFullManaged: rescanArea(settings, *area, requester); break;
    case AccessOwnManaged: reportLine(settings, areaLine(area->tag, catalogText(337))); break;
    default: break;
    }
}

void passwordRequest(Settings& settings, std::string_view argument, NodeDef& requester) {
    // The words as typed: a "%" taken out here would make the stored password
    // another than the one the node will give.
    const std::vector<std::string_view> words = splitWords(argument);
    // A password the main configuration could not hold as it stands would be
    // cut there, and one longer than a subject could never be given again:
    // either would lock the node out from the next request on.
    if (words.empty() || !storableWord(words[0]) ||
        words[0].size() > MsgHeader::SubjectSize - 1)
        return wrongFormat(settings);
    requester.Password = std::string(words[0]);
    settings.mainConfigChanged = true;
    reportLine(settings, catalogText(345));
}

void notifyRequest(Settings& settings, const NodeDef& requester, bool on) {
    if (on) settings.newAreaNotifyNet.insertSorted(requester.address);
    else settings.newAreaNotifyNet.removeAddress(requester.address);
    // The list lives in the main configuration; it is saved also when no reply
    // is sent (an automatic request of a node with the flag E).
    settings.mainConfigChanged = true;
    reportLine(settings, catalogText(on ? 333 : 334));
}

void killRequest(Settings& settings, std::string_view argument, const NodeDef& requester) {
    const std::vector<std::string> words = argumentWords(argument);
    if (words.empty()) return wrongFormat(settings);
    const std::string& tag = words[0];
    AreaDef* area = findOrAnswerMissing(settings, tag);
    if (!area) return;
    if (!nodeHasFlag(settings, requester, 'U')) {
        reportLine(settings, catalogText(349));
        return;
    }
    const int groupMatch =
        matchNodeGroup(requester.Groups, settings.defaultNodeGroups.value_or(""), area->group);
    if (refusedChange(settings, tag, groupMatch, *area, requester)) return;
    removeArea(settings, *area, requester);
}

void createRequest(Settings& settings, std::string_view argument, const NodeDef& requester) {
    std::string text = removeChar(argument, '%');
    std::string description;
    if (const std::size_t quote = text.find('"'); quote != std::string::npos) {
        const std::size_t close = text.find('"', quote + 1);
        description = text.substr(quote + 1, close == std::string::npos ? std::string::npos
                                                                         : close - quote - 1);
        text.resize(quote);
    }
    const std::vector<std::string_view> words = splitWords(text);
    if (words.empty()) return wrongFormat(settings);
    const std::string tag(words[0]);
    // A net, bad or dupe area of the tag counts as present too: creating the
    // echo area would replace its definition.
    const AreaDef* present = settings.areas.find(tag);
    if (findManagedEcho(settings, tag) ||
        (present && (present->kind & (Net | Bad | Dupe)))) {
        reportLine(settings, areaLine(tag, catalogText(353)));
        return;
    }
    if (!nodeHasFlag(settings, requester, 'U')) {
        reportLine(settings, catalogText(349));
        return;
    }
    const std::optional<std::string_view> given =
        description.empty() ? std::nullopt : std::optional<std::string_view>(description);
    // createArea answers a tag it cannot take itself.
    if (createArea(settings, tag, given, requester))
        appendText(settings.reportText, areaLine(tag, catalogText(383)) + "\r");
}

void renameRequest(Settings& settings, std::string_view argument, const NodeDef& requester) {
    const std::vector<std::string> words = argumentWords(argument);
    if (words.size() < 2) return wrongFormat(settings);
    const std::string& oldTag = words[0];
    const std::string& newTag = words[1];
    if (!nodeHasFlag(settings, requester, 'U')) {
        reportLine(settings, catalogText(349));
        return;
    }
    AreaDef* area = findOrAnswerMissing(settings, oldTag);
    if (!area) return;
    // Only the node's own groups count here, not DEFAULTNODEGROUPS.
    if (refusedChange(settings, oldTag, matchGroup(requester.Groups, area->group), *area, requester))
        return;
    // Any record of the new tag blocks the rename: the list holds each tag
    // once, and the renamed area must not take the place of another.
    if (settings.areas.find(newTag)) {
        reportLine(settings, catalogText(353));
        return;
    }
    // crashmail cuts a tag after 79 characters: the area would be another;
    // hpt takes a tag equal to a LocalArea's but for case for that area.
    if (!carriableTag(newTag) || (settings.crashmailCfg && newTag.size() > 79) ||
        (settings.fidoConfig && settings.husky.localTags.contains(newTag))) {
        refuseTag(settings, newTag);
        return;
    }
    const std::string presentTag = area->tag;
    reportLine(settings, format("%s,%s -> %s", std::string(catalogText(352)).c_str(),
                                presentTag.c_str(), newTag.c_str()));
    // The tag stands in both files.
    settings.squishConfigChanged = true;
    settings.mainConfigChanged = true;
    if (settings.newAreaNotifyEcho.remove(presentTag)) settings.newAreaNotifyEcho.add(newTag);
    tellLinks(settings, *area, &requester.address, [&](bool sFlag) {
        return sFlag ? "#" + presentTag + " " + newTag + "\r" : "-" + presentTag + "\r";
    });
    std::unique_ptr<AreaDef> moved = settings.areas.extract(area);
    moved->tag = newTag;
    settings.areas.insertArea(moved);
}

void errorRequest(Settings& settings, std::string_view argument, const NodeDef& requester) {
    const std::vector<std::string_view> words = splitWords(argument);
    if (words.size() < 2) {
        appendText(settings.reportText, std::string(catalogText(347)) + "\r");
        return;
    }
    if (readDecimal(words[0]) != 1) return;
    AreaDef* area = findManagedEcho(settings, words[1]);
    // Only the robot the area was ordered from may take it back.
    if (!area || !area->uplink || *area->uplink != requester.address) return;
    removeArea(settings, *area, requester);
}

}  // namespace keldrun
