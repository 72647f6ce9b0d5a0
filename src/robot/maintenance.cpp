// Maintenance requests (see maintenance.h).
#include "robot/maintenance.h"

#include <algorithm>
#include <optional>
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
#include "platform/replace.h"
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

void wrongFormat(Reply& reply) {
    reportLine(reply, catalogText(Text::WrongCommandFormat));
}

// A tag or password from outside that a configuration line could not carry
// as it stands is refused, as createArea refuses tags.
void refuseTag(Reply& reply, std::string_view tag) {
    const std::string line = catalogText(Text::InvalidAreaNameRefused, shownTag(tag));
    output(LevelError, line);
    reply.addLine(line);
}

// Lines for the robots of an area's links about a removed or renamed area.
// Our own addresses get none: our robot is this one.
template <typename LineFor>
void tellLinks(const Settings& settings, RunState& run, const AreaDef& area, const NetAddress* skip,
               LineFor lineFor) {
    for (const AreaLink& link : area.links) {
        if ((skip && link.address == *skip) || settings.isOwnAddress(link.address)) continue;
        const NodeDef* node = settings.nodes.findNode(link.address);
        if (!node) {
            output(LevelError,
                   catalogText(Text::NodeNotDefined, ", " + formatAddress(link.address)));
            continue;
        }
        run.queueLinkRequest(link.address, area.aka, lineFor(nodeHasFlag(settings, *node, 'S')));
    }
}

// Removes the area for the link that asked: its own link and our main
// address leave the links, the others are told.
void removeArea(Settings& settings, RunState& run, Reply& reply, AreaDef& area,
                const NodeDef& asking) {
    area.links.removeAddress(asking.address);
    area.links.removeAddress(settings.mainAddress());
    reportLine(reply, areaLine(area.tag, catalogText(Text::AreaDeleted)));
    deleteArea(settings, run, area);
    tellLinks(settings, run, area, nullptr,
              [&](bool sFlag) { return (sFlag ? "~" : "-") + area.tag + "\r"; });
}

// Removing and renaming need the area's group and level; a refusal is
// answered after the tag as typed. groupMatch: matchGroup's result.
bool refusedChange(Reply& reply, std::string_view tag, int groupMatch, const AreaDef& area,
                   const NodeDef& requester) {
    std::optional<Text> text;
    if (groupMatch == 0)
        text = Text::DeniedGroupMismatch;
    else if (requester.level < area.level)
        text = Text::DeniedLevelMismatch;
    if (text) reportLine(reply, areaLine(tag, catalogText(*text)));
    return text.has_value();
}

bool storableWord(std::string_view word) {
    return lineSafeText(word, false).size() == word.size() &&
           word.find('"') == std::string_view::npos;
}

}  // namespace

void helpRequest(Settings& settings, RunState& run, Reply& reply, MsgArea* area,
                 const NodeDef& requester) {
    output(LevelChange, catalogText(Text::SendingHelpText));
    MsgHeader header{};
    header.dest = toHeaderAddress(requester.address);
    chooseSenderAddress(settings, header, &requester);
    header.setTo(requester.sysopName.empty() ? std::string_view("Sysop") : requester.sysopName);
    header.setSubject(catalogText(Text::HelpTextSubject));
    setNodeAttributes(settings, header, requester);

    // Read like every other file: a FIFO or a device named as the help file
    // is refused unopened instead of holding the run.
    std::string file;
    if (readWholeFile(resolveExistingPath(settings.helpFile), file) != 0) {
        reply.addLine(catalogText(Text::HelpTextMissing));
        return;
    }
    std::string help;
    for (std::size_t at = 0; at < file.size();) {
        // An end-of-file mark at the start of a piece ends the text.
        if (file[at] == '\x1A') break;
        const std::size_t lineFeed = file.find('\n', at);
        const std::size_t end =
            std::min(lineFeed == std::string::npos ? file.size() : lineFeed + 1, at + helpPieceSize);
        appendText(help, std::string_view(file).substr(at, end - at));
        at = end;
    }
    reply.addLine(catalogText(Text::HelpTextOnItsWay));
    if (area) sendNetmailInParts(settings, run, *area, header, help);
}

void rescanRequest(const Settings& settings, const RunState& run, Reply& reply,
                   std::string_view argument, const NodeDef& requester) {
    const std::vector<std::string> words = argumentWords(argument);
    if (words.empty()) return wrongFormat(reply);
    const std::string& tag = words[0];
    if (!settings.rescanCommand) {
        reportLine(reply, catalogText(Text::RescanDenied));
        return;
    }
    AreaDef* area = findOrAnswerMissing(settings, reply, tag);
    if (!area) return;
    switch (accessCheck(settings, *area, requester)) {
    case AccessNotLinkable:
    case AccessNoGroup:
        reportLine(reply, areaLine(tag, catalogText(Text::DeniedGroupMismatch)));
        break;
    case AccessLevelTooLow:
        reportLine(reply, areaLine(tag, catalogText(Text::DeniedLevelMismatch)));
        break;
    case AccessReadManaged:
    case AccessFullManaged: rescanArea(settings, run, reply, *area, requester); break;
    case AccessOwnManaged:
        reportLine(reply, areaLine(area->tag, catalogText(Text::RescanDeniedSuperuser)));
        break;
    default: break;
    }
}

void passwordRequest(RunState& run, Reply& reply, std::string_view argument, NodeDef& requester) {
    // The words as typed: a "%" taken out here would make the stored password
    // another than the one the node will give.
    const std::vector<std::string_view> words = splitWords(argument);
    // A password the main configuration could not hold as it stands would be
    // cut there, and one longer than a subject could never be given again:
    // either would lock the node out from the next request on.
    if (words.empty() || !storableWord(words[0]) ||
        words[0].size() > MsgHeader::SubjectSize - 1)
        return wrongFormat(reply);
    requester.password = std::string(words[0]);
    run.mainConfigChanged = true;
    reportLine(reply, catalogText(Text::PasswordChanged));
}

void notifyRequest(Settings& settings, RunState& run, Reply& reply, const NodeDef& requester,
                   bool on) {
    if (on) settings.newAreaNotifyNet.insertSorted(requester.address);
    else settings.newAreaNotifyNet.removeAddress(requester.address);
    // The list lives in the main configuration; it is saved also when no reply
    // is sent (an automatic request of a node with the flag E).
    run.mainConfigChanged = true;
    reportLine(reply, catalogText(on ? Text::NotifyOn : Text::NotifyOff));
}

void killRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                 const NodeDef& requester) {
    const std::vector<std::string> words = argumentWords(argument);
    if (words.empty()) return wrongFormat(reply);
    const std::string& tag = words[0];
    AreaDef* area = findOrAnswerMissing(settings, reply, tag);
    if (!area) return;
    if (!nodeHasFlag(settings, requester, 'U')) {
        reportLine(reply, catalogText(Text::DeniedNoUFlag));
        return;
    }
    const int groupMatch =
        matchNodeGroup(requester.groups, settings.defaultNodeGroups.value_or(""), area->group);
    if (refusedChange(reply, tag, groupMatch, *area, requester)) return;
    removeArea(settings, run, reply, *area, requester);
}

void createRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                   const NodeDef& requester) {
    std::string text = removeChar(argument, '%');
    std::string description;
    if (const std::size_t quote = text.find('"'); quote != std::string::npos) {
        const std::size_t close = text.find('"', quote + 1);
        description = text.substr(quote + 1, close == std::string::npos ? std::string::npos
                                                                         : close - quote - 1);
        text.resize(quote);
    }
    const std::vector<std::string_view> words = splitWords(text);
    if (words.empty()) return wrongFormat(reply);
    const std::string tag(words[0]);
    // A net, bad or dupe area of the tag counts as present too: creating the
    // echo area would replace its definition.
    const AreaDef* present = settings.areas.find(tag);
    if (findManagedEcho(settings, tag) ||
        (present && (present->kind & (Net | Bad | Dupe)))) {
        reportLine(reply, areaLine(tag, catalogText(Text::NewAreaExists)));
        return;
    }
    if (!nodeHasFlag(settings, requester, 'U')) {
        reportLine(reply, catalogText(Text::DeniedNoUFlag));
        return;
    }
    const std::optional<std::string_view> given =
        description.empty() ? std::nullopt : std::optional<std::string_view>(description);
    // createArea answers a tag it cannot take itself.
    if (createArea(settings, run, reply, tag, given, requester))
        reply.addLine(areaLine(tag, catalogText(Text::AreaCreated)));
}

void renameRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                   const NodeDef& requester) {
    const std::vector<std::string> words = argumentWords(argument);
    if (words.size() < 2) return wrongFormat(reply);
    const std::string& oldTag = words[0];
    const std::string& newTag = words[1];
    if (!nodeHasFlag(settings, requester, 'U')) {
        reportLine(reply, catalogText(Text::DeniedNoUFlag));
        return;
    }
    AreaDef* area = findOrAnswerMissing(settings, reply, oldTag);
    if (!area) return;
    // Only the node's own groups count here, not DEFAULTNODEGROUPS.
    if (refusedChange(reply, oldTag, matchGroup(requester.groups, area->group), *area, requester))
        return;
    // Any record of the new tag blocks the rename: the list holds each tag
    // once, and the renamed area must not take the place of another.
    if (settings.areas.find(newTag)) {
        reportLine(reply, catalogText(Text::NewAreaExists));
        return;
    }
    // crashmail cuts a tag after 79 characters: the area would be another;
    // hpt takes a tag equal to a LocalArea's but for case for that area.
    if (!carriableTag(newTag) || (settings.crashmailCfg && newTag.size() > 79) ||
        (settings.fidoConfig && settings.husky.localTags.contains(newTag))) {
        refuseTag(reply, newTag);
        return;
    }
    const std::string presentTag = area->tag;
    reportLine(reply, format("%s,%s -> %s", std::string(catalogText(Text::AreaRenamed)).c_str(),
                             presentTag.c_str(), newTag.c_str()));
    // The tag stands in both files.
    run.squishConfigChanged = true;
    run.mainConfigChanged = true;
    if (settings.newAreaNotifyEcho.remove(presentTag)) settings.newAreaNotifyEcho.add(newTag);
    tellLinks(settings, run, *area, &requester.address, [&](bool sFlag) {
        return sFlag ? "#" + presentTag + " " + newTag + "\r" : "-" + presentTag + "\r";
    });
    std::unique_ptr<AreaDef> moved = settings.areas.extract(area);
    moved->tag = newTag;
    settings.areas.insertArea(moved);
}

void errorRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                  const NodeDef& requester) {
    const std::vector<std::string_view> words = splitWords(argument);
    if (words.size() < 2) {
        reply.addLine(catalogText(Text::WrongCommandFormat));
        return;
    }
    if (readDecimal(words[0]) != 1) return;
    AreaDef* area = findManagedEcho(settings, words[1]);
    // Only the robot the area was ordered from may take it back.
    if (!area || !area->uplink || *area->uplink != requester.address) return;
    removeArea(settings, run, reply, *area, requester);
}

}  // namespace keldrun
