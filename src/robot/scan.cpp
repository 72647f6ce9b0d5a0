// The request robot's scan (see scan.h).
#include "robot/scan.h"

#include <string>
#include <vector>

#include "areas/listing.h"
#include "areas/operations.h"
#include "mail/netmail.h"
#include "mail/outbox.h"
#include "model/area.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"
#include "robot/dispatch.h"
#include "robot/maintenance.h"
#include "robot/request.h"

namespace keldrun {
namespace {

const std::string_view separatorLine = "\r=========\r";

// A request's text ends at its tear line (handled line by line), or at a zero
// byte as a C string does. Control bytes inside it other than the line end and
// a kludge mark at the start of a line are taken as blanks, as they are shown:
// a stray escape or form feed in a node's mail makes a line unknown, never the
// whole request unreadable.
std::string requestText(std::string_view stored) {
    std::string text(stored.substr(0, stored.find('\0')));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool kludgeMark = byte == 0x01 && (i == 0 || text[i - 1] == '\r');
        if (byte < 32 && byte != '\r' && !kludgeMark) text[i] = ' ';
    }
    return text;
}

// A damaged message is named so that the sysop can find it; it stays as it is.
void reportDamaged(std::string_view name, std::uint32_t number) {
    output(LevelError,
           catalogText(Text::CannotReadFile,
                       format("%.*s %u", static_cast<int>(name.size()), name.data(), number)));
}

// The screen and the log get an echo on one line: a line feed inside a request
// line (which splits at carriage returns only) would break a log line in two.
std::string shownOnOneLine(std::string_view text) {
    std::string shown(text);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return shown;
}

// "Kommando: " and the line into the reply, the same echo (for a PWD line only
// up to the keyword) to the screen and the log.
void echoLine(Reply& reply, std::string_view echo, std::size_t shownLength) {
    const std::string line = "Kommando: " + std::string(echo);
    output(LevelChange, shownOnOneLine(std::string_view(line).substr(0, 10 + shownLength)));
    reply.add(line);
    reply.add(separatorLine);
}

void runSubjectSwitches(Settings& settings, RunState& run, Reply& reply, std::string_view switches,
                        MsgArea& area, const NodeDef& node, unsigned& flags) {
    for (std::string_view piece : splitWords(switches, "-/")) {
        const std::string word = toUpper(piece);
        echoLine(reply, "-" + word, 1 + word.size());
        switch (word[0]) {
        case 'L': listReply(settings, reply, node); break;
        case 'Q': queryReply(settings, reply, node); break;
        case 'U': unlinkedReply(settings, reply, node); break;
        case 'R': flags |= RescanSwitch; break;
        case '?':
        case 'H': helpRequest(settings, run, reply, &area, node); break;
        default: unknownCommand(reply, word); break;
        }
        reply.add("\r");
    }
}

void runRequestLines(Settings& settings, RunState& run, Reply& reply, std::string_view text,
                     MsgArea& area, NodeDef& node, unsigned flags) {
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\r', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("\x01Via") || line.starts_with("From: ") ||
            line.starts_with(" * To: "))
            continue;
        const std::size_t start = skipBlanks(line);
        if (start == std::string_view::npos) continue;
        line.remove_prefix(start);
        if (line.starts_with("---")) break;
        echoLine(reply, line, echoShownLength(line));
        dispatchRequestLine(settings, run, reply, line, node, &area, flags);
        reply.add("\r");
    }
}

bool passwordMatches(const Settings& settings, std::string_view given, std::string_view stored) {
    return settings.ignorePasswordCase ? equalNoCase(given, stored) : given == stored;
}

// The robot names are compared with the first word of the To name.
bool addressedToRobot(const Settings& settings, const MsgHeader& header) {
    const std::string to = header.toName();
    const std::vector<std::string_view> words = splitWords(to, "");
    if (words.empty()) return false;
    for (const std::string& alias : settings.aliases)
        if (equalNoCase(words[0], alias)) return true;
    return false;
}

// A request answered in this run, waiting for the run's end: its reply is the
// outbox's mails firstMail..endMail-1.
struct AnsweredRequest {
    std::string path;
    int type;
    std::uint32_t id;
    bool keep;            // marked received instead of deleted
    std::string name;     // the area as reports name it, and the number then
    std::uint32_t number;
    std::size_t firstMail, endMail;
};
std::vector<AnsweredRequest> answeredRequests;

int markReceived(MsgArea& area, std::uint32_t number) {
    std::unique_ptr<MsgMessage> message = area.openMsg(MsgReadWrite, number);
    if (!message) return -1;
    MsgHeader header{};
    int result = message->read(&header, nullptr, nullptr, 0, 0) < 0 ? -1 : 0;
    if (result == 0) {
        header.attr |= MsgRead;
        result = message->writeHeader(header);
    }
    return message->close() != 0 ? -1 : result;
}

}  // namespace

int scanRequests(Settings& settings, RunState& run) {
    if (settings.netmail && !settings.netmail->empty()) {
        std::unique_ptr<MsgArea> area =
            msgLibrary().openArea(*settings.netmail, AreaExisting, AreaTypeStoredMsg);
        // A folder that is not there (a typo, a JAM base given by name) would
        // leave every request unanswered without a word.
        if (!area) {
            output(LevelError, catalogText(Text::NetmailOrNetareaMissing, " " + *settings.netmail));
            return 5;
        }
        scanNetmailArea(settings, run, *area, "NETMAIL");
        (void)area->close();   // the scan only reads; its mail is written later
        return 0;
    }
    // The net areas are noted first: requests may add, rename and remove areas
    // of the list while it is scanned.
    struct NetArea {
        std::string tag, path;
        int type;
    };
    std::vector<NetArea> netAreas;
    for (const AreaDef& area : settings.areas) {
        if ((area.kind & (Net | Managed)) != (Net | Managed)) continue;
        netAreas.push_back({area.tag, area.path,
                            (area.kind & SquishFormat) ? AreaTypeSquish : AreaTypeStoredMsg});
    }
    int result = 0;
    for (const NetArea& net : netAreas) {
        std::unique_ptr<MsgArea> area = msgLibrary().openArea(net.path, AreaExisting, net.type);
        if (!area) {
            output(LevelError, catalogText(Text::NetmailOrNetareaMissing, net.tag));
            result = 5;
            continue;
        }
        scanNetmailArea(settings, run, *area, net.tag);
        (void)area->close();   // the scan only reads; its mail is written later
    }
    return result;
}

void scanNetmailArea(Settings& settings, RunState& run, MsgArea& area, std::string_view name) {
    output(LevelProgress, catalogText(Text::SearchingNetmailForRobot, name));
    const std::uint32_t high = area.highMsg();
    if (run.traceMode) printScreen(format("Number: %u\n", high));
    // Every message present now, by its id: deleting a request (or a base
    // limit purging old messages when a reply is added) may move the numbers
    // of the others, never their ids. Replies get ids of their own, never one
    // of these. The walk goes by the messages there are, not by the highest
    // number: a folder with one stray 2147483647.msg holds a handful.
    std::vector<std::uint32_t> ids;
    for (std::uint32_t n = area.nextMsg(0); n != 0; n = area.nextMsg(n))
        ids.push_back(area.msgnToUid(n));
    for (std::uint32_t id : ids) {
        if (id == 0) continue;
        const std::uint32_t number = area.uidToMsgn(id);
        if (number == 0) continue;
        std::unique_ptr<MsgMessage> message = area.openMsg(MsgReadWrite, number);
        if (!message) {
            // Gaps in the numbers are normal; anything else is a damaged message.
            if (msgLibrary().lastError() != MsgErrNotFound) reportDamaged(name, number);
            continue;
        }
        handleRequestMail(settings, run, area, std::move(message), number, name);
    }
}

void handleRequestMail(Settings& settings, RunState& run, MsgArea& area,
                       std::unique_ptr<MsgMessage> message, std::uint32_t number,
                       std::string_view name) {
    // The id finds the request again for its deletion: a help mail written
    // meanwhile may make a base's limit purge older messages and move it.
    const std::uint32_t id = area.msgnToUid(number);
    MsgHeader request{};
    std::string text, control;
    message->textLength();
    message->controlLength();
    if (message->read(&request, &text, &control) < 0) {
        reportDamaged(name, number);
        (void)message->close();   // only read
        return;
    }

    // Selection: anything else is left alone and unreported.
    const std::string sender = std::string(trimTrailingBlanks(request.fromName()));
    if ((request.attr & MsgRead) || !settings.isOwnAddress(fromHeaderAddress(request.dest)) ||
        !addressedToRobot(settings, request) || settings.ignoreMsgsFrom.contains(sender)) {
        (void)message->close();   // only read
        return;
    }
    text = requestText(text);

    unsigned flags = settings.automatic.contains(sender) ? unsigned(AutomaticSender) : 0u;
    NetAddress senderAddress = fromHeaderAddress(request.orig);
    if (settings.isOwnAddress(senderAddress)) senderAddress = settings.mainAddress();
    output(LevelChange, "Message " + formatAddress(senderAddress));

    MsgHeader replyHeader{};
    replyHeader.dest = request.orig;
    replyHeader.orig = request.dest;
    replyHeader.setTo("Sysop");
    replyHeader.setSubject(catalogText(Text::ReplySubject));

    Reply reply;
    bool keep = false;
    bool sendReply = true;
    NodeDef* node = settings.nodes.findNode(senderAddress);
    if (!node) {
        reportLine(reply, catalogText(Text::AddressNotDefined, formatAddress(senderAddress)));
        keep = settings.keepFailedRequests;
    } else {
        const std::string subject = request.subjectText();
        const std::size_t blank = subject.find(' ');
        const std::string given = subject.substr(0, blank);
        const std::string switches = blank == std::string::npos ? "" : subject.substr(blank);
        if (!node->sysopName.empty()) replyHeader.setTo(node->sysopName);
        if (!passwordMatches(settings, given, node->password)) {
            // The password given goes into the reply only, to its sender.
            output(LevelChange, catalogText(Text::UnknownPassword));
            reply.add(format("%s \"%s\"\r", std::string(catalogText(Text::UnknownPassword)).c_str(),
                             given.c_str()));
            keep = settings.keepFailedRequests;
        } else {
            runSubjectSwitches(settings, run, reply, switches, area, *node, flags);
            runRequestLines(settings, run, reply, text, area, *node, flags);
            keep = nodeHasFlag(settings, *node, 'P');
            if ((flags & AutomaticSender) && nodeHasFlag(settings, *node, 'E')) sendReply = false;
        }
        setNodeAttributes(settings, replyHeader, *node);
    }

    // The request is deleted (or marked received) only after its reply was
    // written, and both only after the run's files are in place: a run that
    // cannot keep what it did leaves the request for the next run.
    (void)message->close();
    const std::size_t firstMail = mailOutbox().size();
    if (sendReply) sendNetmailInParts(settings, run, area, replyHeader, reply.text);
    answeredRequests.push_back(AnsweredRequest{area.path(), area.type(), id, keep,
                                               std::string(name), number, firstMail,
                                               mailOutbox().size()});
}

int finishAnsweredRequests() {
    std::unique_ptr<MsgArea> area;
    const AnsweredRequest* opened = nullptr;
    int failed = 0;
    for (const AnsweredRequest& request : answeredRequests) {
        const std::string where = format("%s %u", request.name.c_str(), request.number);
        if (!mailOutbox().delivered(request.firstMail, request.endMail)) {
            // The node has not heard back: the next run answers it again.
            output(LevelError, catalogText(Text::ReplyNotWritten, where));
            ++failed;
            continue;
        }
        if (!opened || opened->path != request.path || opened->type != request.type) {
            if (area) (void)area->close();
            area = msgLibrary().openArea(request.path, AreaExisting, request.type);
            opened = &request;
        }
        if (!area) {
            output(LevelError, catalogText(Text::CannotDeleteFile, where));
            ++failed;
            continue;
        }
        // The id finds the request again: in a Squish area the replies
        // written meanwhile (and a base limit purging old messages) move the
        // numbers, never the ids.
        const std::uint32_t now = area->uidToMsgn(request.id);
        if (now == 0) continue;
        if (!request.keep && area->killMsg(now) == 0) continue;
        if (!request.keep) {
            // A request that cannot be deleted (a damaged neighbour in a
            // Squish base, a file we may not remove) is reported and kept
            // marked received: it is answered once, not again on every run.
            output(LevelError, catalogText(Text::CannotDeleteFile, where));
        }
        if (markReceived(*area, now) != 0) {
            output(LevelError, catalogText(Text::CannotDeleteFile, where));
            ++failed;
        }
    }
    if (area && area->close() != 0) ++failed;
    answeredRequests.clear();
    return failed;
}

void forgetAnsweredRequests() { answeredRequests.clear(); }

}  // namespace keldrun
