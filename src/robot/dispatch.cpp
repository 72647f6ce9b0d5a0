// The request command dispatcher (see dispatch.h).
#include "robot/dispatch.h"

#include <string>

#include "areas/listing.h"
#include "areas/operations.h"
#include "model/catalog.h"
#include "model/output.h"
#include "robot/info.h"
#include "robot/link_requests.h"
#include "robot/maintenance.h"
#include "robot/request.h"

namespace keldrun {
namespace {

// What a keyword command needs besides its argument.
struct Call {
    // A Call holds references and views into the caller's line, so it is good only while the
    // keyword's function runs and must not be kept.
    Settings& settings;
    RunState& run;
    Reply& reply;
    std::string_view line;      // the whole line, "%" first
    // Still has its separator: "%PAUSE AB" gives " AB", and a keyword standing alone gives an
    // empty view.
    std::string_view argument;  // the text after the keyword
    NodeDef& requester;
    MsgArea* area;
    unsigned flags;
};

struct Keyword {
    std::string_view word;
    // A plain function pointer, so the lambdas in the table can capture nothing and take all they
    // need from the Call.
    void (*run)(const Call&);
};

// Passes the same text as dispatchKeyword does when no keyword matches, so a refused ERROR is
// answered exactly like an unknown word.
void withoutPercent(const Call& c) { unknownCommand(c.reply, c.line.substr(1)); }

// %NODE address command: the one command word, carried out for another node.
void actForNode(const Call& c) {
    // Tested before the address is read, so other nodes get the same refusal whether or not the
    // address is defined.
    if (!isSuperuser(c.settings, c.requester)) {
        reportLine(c.reply, catalogText(Text::DeniedSuperuserOnly));
        return;
    }
    // Only the first two words count: "%NODE 2:100/5 %PAUSE AB" runs a bare "%PAUSE" for 2:100/5,
    // and "AB" is dropped.
    const std::vector<std::string_view> words = splitWords(c.argument);
    if (words.size() < 2) {
        reportLine(c.reply, catalogText(Text::WrongCommandFormat));
        return;
    }
    // Parts the text leaves out stay 0: the superuser names the node in full.
    NetAddress address;
    parseAddress(words[0], address);
    NodeDef* node = c.settings.nodes.findNode(address);
    if (!node) {
        reportLine(c.reply, catalogText(Text::AddressNotDefined, words[0]));
        return;
    }
    // Goes back through the whole dispatcher, so the word may also be a signed or bare area line,
    // and the request is decided with the named node as requester. A nested %NODE cannot go
    // deeper: being a single word, it has too few words left for an address and a command.
    dispatchRequestLine(c.settings, c.run, c.reply, words[1], *node, c.area, c.flags);
}

// Tried in this order; the first whose letters begin the text decides.
const Keyword keywords[] = {
    {"NODE", actForNode},
    {"HELP", [](const Call& c) { helpRequest(c.settings, c.run, c.reply, c.area, c.requester); }},
    {"RESCAN",
     [](const Call& c) { rescanRequest(c.settings, c.run, c.reply, c.argument, c.requester); }},
    {"ERROR",
     [](const Call& c) {
         // Without the AutomaticSender flag the keyword counts as unknown, so other senders never
         // reach errorRequest.
         if (c.flags & AutomaticSender)
             errorRequest(c.settings, c.run, c.reply, c.argument, c.requester);
         else
             withoutPercent(c);
     }},
    {"LIST", [](const Call& c) { listReply(c.settings, c.reply, c.requester); }},
    {"QUERY", [](const Call& c) { queryReply(c.settings, c.reply, c.requester); }},
    {"ACTIVE",
     [](const Call& c) { activeRequest(c.settings, c.run, c.reply, c.argument, c.requester); }},
    {"RESUME",
     [](const Call& c) { activeRequest(c.settings, c.run, c.reply, c.argument, c.requester); }},
    {"PASSIVE",
     [](const Call& c) { pauseRequest(c.settings, c.run, c.reply, c.argument, c.requester); }},
    {"PAUSE",
     [](const Call& c) { pauseRequest(c.settings, c.run, c.reply, c.argument, c.requester); }},
    {"AVAIL", [](const Call& c) { availReply(c.settings, c.run, c.reply, c.requester); }},
    {"PWD",
     [](const Call& c) {
         // The separator after the keyword goes too.
         passwordRequest(c.run, c.reply, c.argument.substr(c.argument.empty() ? 0 : 1),
                         c.requester);
     }},
    {"KILL",
     [](const Call& c) { killRequest(c.settings, c.run, c.reply, c.argument, c.requester); }},
    {"ALL",
     [](const Call& c) { connectAllRequest(c.settings, c.run, c.reply, c.argument, c.requester); }},
    {"NOTIFY", [](const Call& c) { notifyRequest(c.settings, c.run, c.reply, c.requester, true); }},
    {"UNLINKED", [](const Call& c) { unlinkedReply(c.settings, c.reply, c.requester); }},
    {"INFO", [](const Call& c) { infoReply(c.settings, c.reply, c.requester); }},
};

void dispatchKeyword(Settings& settings, RunState& run, Reply& reply, std::string_view line,
                     NodeDef& requester, MsgArea* area, unsigned flags) {
    // The caller has made sure that line is not empty. A lone "%" leaves an empty text, which
    // matches no keyword and is answered as unknown.
    const std::string_view text = line.substr(1);
    for (const Keyword& keyword : keywords) {
        // Only the beginning is compared, so no separator is needed: "%PAUSEAB" runs PAUSE with
        // the argument "AB". A new keyword that begins with an existing one must therefore stand
        // before it in the table, or the shorter one takes its lines.
        if (!startsWithNoCase(text, keyword.word)) continue;
        keyword.run(Call{settings, run, reply, line, text.substr(keyword.word.size()), requester,
                         area, flags});
        return;
    }
    unknownCommand(reply, text);
}

}  // namespace

int dispatchRequestLine(Settings& settings, RunState& run, Reply& reply, std::string_view line,
                        NodeDef& requester, MsgArea* area, unsigned requestFlags) {
    // Needed before line[0] and substr(1), neither of which may be used on an empty view.
    if (line.empty()) return 0;
    const std::string_view rest = line.substr(1);
    switch (line[0]) {
    case '%':
        dispatchKeyword(settings, run, reply, line, requester, area, requestFlags);
        break;
    case '+':
        // The 4 is the length of "%ALL", so "+%ALL AB" passes " AB", the same argument that "%ALL
        // AB" gives through the keyword table.
        if (startsWithNoCase(rest, "%ALL"))
            connectAllRequest(settings, run, reply, rest.substr(4), requester);
        else if (startsWithNoCase(rest, "%NOTIFY"))
            notifyRequest(settings, run, reply, requester, true);
        else connectRequest(settings, run, reply, rest, requester, requestFlags);
        break;
    case '-':
        // The minus sign turns the two keywords round: ALL disconnects and NOTIFY passes false.
        // Any other %word after a sign is handed on as an area text, not looked up in the keyword
        // table.
        if (startsWithNoCase(rest, "%ALL"))
            disconnectAllRequest(settings, run, reply, rest.substr(4), requester);
        else if (startsWithNoCase(rest, "%NOTIFY"))
            notifyRequest(settings, run, reply, requester, false);
        else disconnectRequest(settings, run, reply, rest, requester);
        break;
    case '&': createRequest(settings, run, reply, rest, requester); break;
    // Shares killRequest with %KILL, but "~TAG" passes "TAG" where "%KILL TAG" passes " TAG", so
    // that routine receives both forms.
    case '~': killRequest(settings, run, reply, rest, requester); break;
    case '#': renameRequest(settings, run, reply, rest, requester); break;
    // With no sign to strip, the whole line is passed, first character included. BareLine is the
    // only thing that tells connectRequest this line from one with a plus sign.
    default: connectRequest(settings, run, reply, line, requester, requestFlags | BareLine); break;
    }
    return 0;
}

int unknownCommand(Reply& reply, std::string_view text) {
    reportLine(reply, catalogText(Text::UnknownCommand, text));
    return 0;
}

// Returns how many leading characters of a request line may be echoed, so that what follows %PWD
// stays out of the echo. It has to recognise the command just as the dispatcher does; if the
// matching there changes, this must follow.
std::size_t echoShownLength(std::string_view line) {
    constexpr std::string_view pwd = "%PWD";
    // Compared as a beginning only, like the keywords, so "%pwdabc" also gives 4 and hides "abc".
    if (startsWithNoCase(line, pwd)) return pwd.size();
    if (startsWithNoCase(line, "%NODE")) {
        // The command word of a %NODE line, found as the dispatcher finds it.
        const std::vector<std::string_view> words = splitWords(line.substr(5));
        // The subtraction works because the words are views into line itself. In "%NODE 2:100/5
        // %PWDabc" the second word starts at offset 14, so 18 characters are shown, ending with
        // "%PWD".
        if (words.size() >= 2 && startsWithNoCase(words[1], pwd))
            return static_cast<std::size_t>(words[1].data() - line.data()) + pwd.size();
    }
    return line.size();
}

}  // namespace keldrun
