// What the request language offers besides single tags and groups: area masks
// in connect and disconnect lines (and in the console's LINK and UNLINK), the
// %UNLINKED list and the %INFO block. Run on the robot hub with three more
// areas, so that a mask has neighbours to tell apart:
//
//   FIDO.DE    b  2:240/5               (new)
//   FIDO.GER   b  2:240/5 -x2:240/10
//   LINUX.ENG  A  2:240/5               (new)
//   LINUX.GER  A  2:240/5, passive 2:240/11
//   OS2.GER    A  2:240/5 2:240/10 2:240/12
//   OS3.GER    A  2:240/5               (new)
//   PASCAL.GER C  level 20, passthru, 2:240/5
//
// and one more node, 2:240/40 (KPW): no sysop name, groups bC, level 5,
// +C +K +I +U -R.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "robot_hub.h"

namespace keldrun::systest {
namespace {

const NetAddress kurt{2, 240, 40, 0};

// The node goes in through extraMain, ahead of the other node definitions, while the areas are
// appended after PASCAL.GER in both files. The answers expected below still name FIDO.DE before
// FIDO.GER, so they follow the order of the tags and not that of the files.
void writeLanguageHub(const MailSystem& system) {
    writeRobotHub(system, "NODEDEF 2:240/40\n  Password: KPW\n  Groups: bC\n  Nodelevel: 5\n"
                          "  Nodeflags: +C +K +I +U -R\nEND\n");
    // The text read back already has CR LF line ends, so only the added lines go through crlf.
    system.writeFile("KELDRUN.CFG",
                     system.readFile("KELDRUN.CFG") +
                         crlf("ECHOAREA FIDO.DE     b \"Fido kurz\"     +R #2:240/5\n"
                              "ECHOAREA LINUX.ENG   A \"Linux english\" +R #2:240/5\n"
                              "ECHOAREA OS3.GER     A \"OS/3 deutsch\"  +R #2:240/5\n"));
    system.writeFile("SQUISH.CFG", system.readFile("SQUISH.CFG") +
                                       crlf("ECHOAREA FIDO.DE     msgbase/fidode   -$ 2:240/5\n"
                                            "ECHOAREA LINUX.ENG   msgbase/linuxeng -$ 2:240/5\n"
                                            "ECHOAREA OS3.GER     msgbase/os3ger   -$ 2:240/5\n"));
}

struct Outcome {
    RunResult run;
    // The answer without its closing tear line; empty when the run wrote no answer.
    std::string reply;
    std::vector<Mail> others;   // the mails written besides the reply
};

// Needs a freshly written mail system, because answers of an earlier run would be collected again.
// The switches are joined directly to the password, so they bring their own leading blank: " -R"
// from Dora makes the subject "geheim -R".
Outcome ask(const MailSystem& system, const NetAddress& from, const std::string& lines,
            const std::string& subjectSwitches = "") {
    writeRequest(system, from, std::string(password(from)) + subjectSwitches, lines);
    Outcome o;
    o.run = system.run({"SCAN"});
    for (Mail& mail : writtenMails(system)) {
        // The subject tells the answer to the sender from mails to other robots. Should there be
        // several answers, the last one read is kept.
        if (mail.header.subjectText() != "Antwort auf Anfrage") {
            o.others.push_back(std::move(mail));
            continue;
        }
        o.reply = mail.text;
        // Cut off only where it is the very end of the text. Anywhere else it stays in and makes
        // the exact comparisons in the tests fail.
        if (o.reply.ends_with(tearLine)) o.reply.resize(o.reply.size() - tearLine.size());
    }
    return o;
}

std::string changed(const std::string& tag, const std::string& from, const std::string& to) {
    std::string line = tag;
    // Pads the tag to 20 characters, and one more blank follows, so the old state starts after 21
    // characters. A longer tag would be cut to 20.
    line.resize(20, ' ');
    return line + " " + from + " --> " + to + "\r";
}

const std::string none = "Keine passenden Areas gefunden\r";
// The wording has no singular: one area gives "1 Areas bearbeitet".
std::string counted(unsigned n) { return std::to_string(n) + " Areas bearbeitet\r"; }

// --- masks ----------------------------------------------------------------------------------------

TEST(AreaMasks, EveryMatchingAreaTheNodeMayUseIsChangedAndCounted) {
    const std::string off = "abgeschaltet", on = "aktiv", ro = "nur Lesen", pas = "passiv",
                      thru = "passthru";
    // For "-*.GER" from Dora the mask fits five areas. PASCAL.GER is in group C, which she lacks,
    // and LINUX.GER and OS3.GER are not linked to her, which leaves FIDO.GER and OS2.GER and a
    // count of 2. Areas whose state stays the same are neither listed nor counted.
    struct Case {
        const char* what;
        NetAddress from;
        // answer holds what follows the echoed line, without the empty line that closes the block.
        std::string line, answer;
    } cases[] = {
        {"'*' at the end", dora, "+LINUX.*",
         changed("LINUX.ENG", off, on) + changed("LINUX.GER", off, on) + counted(2)},
        {"'*' at the start; only linked areas change", dora, "-*.GER",
         changed("FIDO.GER", ro, off) + changed("OS2.GER", on, off) + counted(2)},
        {"'*' in the middle", dora, "+L*X.G*R", changed("LINUX.GER", off, on) + counted(1)},
        {"'?' in the middle; OS2.GER is linked already", dora, "+OS?.GER",
         changed("OS3.GER", off, on) + counted(1)},
        {"'?' at the end, bare line, any case", dora, "fido.??",
         changed("FIDO.DE", off, ro) + counted(1)},
        // Group b is read-only for Dora: FIDO.GER stays read-only, uncounted.
        {"'?' at the start, read-only groups", dora, "+?IDO.*",
         changed("FIDO.DE", off, ro) + counted(1)},
        {"only areas of groups the node lacks", dora, "+PASCAL.*", none},
        {"nothing matches, and nothing is ordered from uplinks", dora, "+NEW.*", none},
        {"every area the node may use", dora, "+*",
         changed("FIDO.DE", off, ro) + changed("LINUX.ENG", off, on) +
             changed("LINUX.GER", off, on) + changed("OS3.GER", off, on) + counted(4)},
        {"paused links are resumed and removed", gustav, "+LINUX.*",
         changed("LINUX.ENG", off, on) + changed("LINUX.GER", pas, on) + counted(2)},
        {"a paused link is removed", gustav, "-*", changed("LINUX.GER", pas, off) + counted(1)},
        {"our own system keeps or forwards the areas", hub, "-*.GER",
         changed("FIDO.GER", on, thru) + changed("LINUX.GER", on, thru) +
             changed("OS2.GER", on, thru) + changed("OS3.GER", on, thru) + counted(4)},
        {"our own system keeps a passthru area", hub, "+PASC*", changed("PASCAL.GER", thru, on) + counted(1)},
        {"for another node with %NODE", hub, "%NODE 2:240/11 -LINUX.*",
         changed("LINUX.GER", pas, off) + counted(1)},
        {"a rescan for each area linked", dora, "+LINUX.* R",
         changed("LINUX.ENG", off, on) + "LINUX.ENG            Rescan durchgef\x81hrt\r" +
             changed("LINUX.GER", off, on) + "LINUX.GER            Rescan durchgef\x81hrt\r" +
             counted(2)},
        {"no rescan for an area that was linked already", dora, "+OS*,R",
         changed("OS3.GER", off, on) + "OS3.GER              Rescan durchgef\x81hrt\r" + counted(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A run rewrites the configuration, so each case starts from a new system; otherwise the
        // links changed by one case would alter the old states expected by the next.
        MailSystem system;
        writeLanguageHub(system);
        const Outcome o = ask(system, c.from, c.line);
        // The exit code is 16 for every case here, including those where the mask finds no area.
        EXPECT_EQ(o.run.exitCode, 16) << o.run.out;
        EXPECT_EQ(o.reply, echoed(c.line) + c.answer + "\r");
        // This matters most for "+NEW.*": the uplink offers NEW.GER, which the mask would fit, yet
        // no order may go out to it.
        EXPECT_TRUE(o.others.empty()) << "a mask writes to no other robot";
    }
}

TEST(AreaMasks, TheRescanSwitchAppliesToEachAreaLinked) {
    MailSystem system;
    writeLanguageHub(system);
    // The switch from the subject is treated as a command of its own: it is echoed ahead of the
    // text lines, with an empty answer. The mask fits LINUX.ENG but not LINUX.GER, so one rescan
    // is expected.
    const Outcome o = ask(system, dora, "+LINUX.E*", " -R");
    EXPECT_EQ(o.reply, echoed("-R") + "\r" + echoed("+LINUX.E*") + changed("LINUX.ENG", "abgeschaltet", "aktiv") +
                           "LINUX.ENG            Rescan durchgef\x81hrt\r" + counted(1) + "\r");
}

TEST(AreaMasks, NodesThatWantAnswersForMissingAreasGetNoneForAMask) {
    // Gustav (+G) would get "-TAG" back for a missing area, the robot of
    // 2:240/20 (+E, automatic) "%ERROR 1 TAG": a mask is never sent on.
    for (const NetAddress& from : {gustav, NetAddress{2, 240, 20, 0}}) {
        MailSystem system;
        writeLanguageHub(system);
        // The subject is the bare password, and the sender's name differs from the default
        // "Sysop". The line brings its own "\r", which writeRequest leaves alone.
        writeRequest(system, from, password(from), "+NOSUCH.*\r", "Flurwartdienst");
        // The two nodes differ in the exit code: 0 for the robot's request, 16 for Gustav's.
        EXPECT_EQ(system.run({"SCAN"}).exitCode, from.node == 20 ? 0 : 16);
        // A run that writes no mail is accepted as well; what must not turn up is a mail with any
        // other subject.
        for (const Mail& mail : writtenMails(system))
            EXPECT_EQ(mail.header.subjectText(), "Antwort auf Anfrage") << mail.text;
    }
}

TEST(AreaMasks, DisconnectingEverythingRemovesEveryLinkInOneRewrite) {
    MailSystem system;
    writeLanguageHub(system);
    // Both copies have to be taken after the hub is written and before the run, since they are
    // compared with the backups at the end.
    const std::string squishBefore = system.readFile("SQUISH.CFG");
    const std::string mainBefore = system.readFile("KELDRUN.CFG");
    // FIDO.GER paused first: its link then lives in the main configuration.
    const Outcome o = ask(system, dora, "%PAUSE B\n-*\n");
    // The second command already sees the result of the first, although both come in one mail:
    // FIDO.GER goes from read-only to passive and then from passive to off. Of the group B areas
    // only FIDO.GER is paused, as FIDO.DE is not linked to Dora.
    EXPECT_EQ(o.reply, echoed("%PAUSE B") + changed("FIDO.GER", "nur Lesen", "passiv") +
                           counted(1) + "\r" + echoed("-*") +
                           changed("FIDO.GER", "passiv", "abgeschaltet") +
                           changed("OS2.GER", "aktiv", "abgeschaltet") + counted(2) + "\r");
    for (const std::string file : {"SQUISH.CFG", "KELDRUN.CFG"}) {
        for (const std::string tag : {"FIDO.DE", "FIDO.GER", "LINUX.ENG", "LINUX.GER", "OS2.GER",
                                      "OS3.GER", "PASCAL.GER"}) {
            SCOPED_TRACE(file + " " + tag);
            const std::string line = areaLineOf(system, file, tag);
            // Without this check a lost area line would pass the search below, because "(no line)"
            // holds no link either.
            EXPECT_NE(line, "(no line)");
            for (const char* dorasLink : {" 10 ", "/10 ", "x10 "})
                EXPECT_EQ(line.find(dorasLink), std::string::npos) << line;
        }
    }
    // Each file was written once: its backup is the file as it was before the
    // run, and the log names each save once.
    EXPECT_EQ(system.readFile("SQUISH.OLD"), squishBefore);
    EXPECT_EQ(system.readFile("KELDRUN.OLD"), mainBefore);
    const std::string log = system.readFile("KELDRUN.LOG");
    for (const std::string saved : {"Sichere: SQUISH.CFG", "Sichere: KELDRUN.CFG"}) {
        const std::size_t first = log.find(saved);
        EXPECT_NE(first, std::string::npos) << log;
        // Looks for a second hit from just behind the first. If there was no first hit, npos + 1
        // wraps round to 0 and the whole log is searched again, so only the check above fails.
        EXPECT_EQ(log.find(saved, first + 1), std::string::npos) << log;
    }
}

// The node may be given as a bare number or in full: "11" stands for 2:240/11 here. Unlike the
// mail answers, the screen shows unchanged areas too, but the count leaves them out: six lines for
// "UNLINK *" and a count of 2.
TEST(AreaMasks, ConsoleLinkAndUnlinkTakeMasks) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;   // the screen lines after the heading
    } cases[] = {
        {{"LINK", "linux.*", "11"},
         {"LINUX.ENG            abgeschaltet --> aktiv", "LINUX.GER            passiv --> aktiv",
          "2 Areas bearbeitet"}},
        {{"UNLINK", "*", "2:240/10"},
         // Every area Dora may use is tried; the unchanged ones are shown too.
         {"FIDO.DE              abgeschaltet --> abgeschaltet",
          "FIDO.GER             nur Lesen --> abgeschaltet",
          "LINUX.ENG            abgeschaltet --> abgeschaltet",
          "LINUX.GER            abgeschaltet --> abgeschaltet",
          "OS2.GER              aktiv --> abgeschaltet",
          "OS3.GER              abgeschaltet --> abgeschaltet", "2 Areas bearbeitet"}},
        {{"LINK", "PASCAL.*", "10"}, {"Keine passenden Areas gefunden"}},
        // RESCAN takes one area: a mask is a tag like any other there.
        {{"RESCAN", "OS*", "10"}, {"Keinen AREA Eintrag gefunden, OS*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        MailSystem system;
        writeLanguageHub(system);
        const RunResult r = system.run(c.args);
        // On the console the exit code is 0 even when no area fits the mask or the tag is unknown,
        // where a mail request gives 16.
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::vector<std::string> screen = splitLines(r.out);
        std::vector<std::string> after;
        // Starts behind the heading and takes at most as many lines as the case expects, so later
        // output does not matter. If the heading is missing, after stays empty and the comparison
        // fails.
        for (std::size_t i = 0; i < screen.size(); ++i) {
            if (screen[i] == "Node aufschalten" || screen[i] == "Node abschalten" ||
                screen[i] == "Rescan Area") {
                for (std::size_t j = i + 1; j < screen.size() && j <= i + c.lines.size(); ++j)
                    after.push_back(screen[j]);
            }
        }
        EXPECT_EQ(after, c.lines) << r.out;
    }
}

TEST(AreaMasks, TagsHoldingMaskCharactersAreRefusedFromOutside) {
    MailSystem system;
    writeLanguageHub(system);
    // The third line is refused for its second name. Its first is an existing area, which is why
    // the test looks afterwards whether OS2.GER still has its line.
    const Outcome o = ask(system, uplink, "&NEW.* \"Neu\"\n&NEW.?\n#OS2.GER OS2.*\n");
    // "\x81" is the u umlaut in the DOS code pages 437 and 850. A hex escape runs on as long as
    // hex digits follow, which works here because "l" is none; before a letter from a to f the
    // string would have to be split.
    const std::string refused = "Fehler: Ung\x81ltiger Areaname abgelehnt, ";
    EXPECT_EQ(o.reply, echoed("&NEW.* \"Neu\"") + refused + "NEW.*\r\r" + echoed("&NEW.?") +
                           refused + "NEW.?\r\r" + echoed("#OS2.GER OS2.*") + refused +
                           "OS2.*\r\r");
    // areaLineOf compares tags literally, so this looks for an area really named "NEW.*" and not
    // for areas that fit the mask.
    EXPECT_EQ(areaLineOf(system, "KELDRUN.CFG", "NEW.*"), "(no line)");
    EXPECT_NE(areaLineOf(system, "KELDRUN.CFG", "OS2.GER"), "(no line)");
}

// --- %UNLINKED --------------------------------------------------------------------------------

// The area lines of the list that follows the echo of command in a reply.
std::vector<std::string> areaLinesAfter(const std::string& reply, const std::string& command) {
    std::vector<std::string> lines;
    // The echo includes the line end and the separator, so the command must be the whole quoted
    // line to be found.
    std::size_t at = reply.find(echoed(command));
    if (at == std::string::npos) return lines;
    at += echoed(command).size();
    // The first empty line after the echo closes the heading "Node ... List", the second closes
    // the list itself. The search therefore skips one "\r\r" and stops at the next, which keeps
    // the blocks of later commands out.
    const std::size_t end = reply.find("\r\r", reply.find("\r\r", at) + 2);
    const std::string list = reply.substr(at, end - at);
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t stop = std::min(list.find('\r', start), list.size());
        const std::string line = list.substr(start, stop - start);
        // Area lines show their group as "[A]"; the heading, the count and the legend have no "
        // [".
        if (line.find(" [") != std::string::npos) lines.push_back(line);
        start = stop + 1;
    }
    return lines;
}

std::string tagOf(const std::string& areaLine) {
    // The first character is the column for the link mark, or a blank, and is skipped. In "
    // OS3.GER              [A]" the next blank is at 8, so 7 characters from position 1 give
    // "OS3.GER".
    return areaLine.substr(1, areaLine.find(' ', 1) - 1);
}

TEST(UnlinkedList, IsTheListWithoutTheQuery) {
    // The nodes cover different starting points: Dora has active and read-only links, Gustav a
    // passive one, 2:240/40 none, and the hub itself keeps all areas but the passthru one.
    for (const NetAddress& from : {dora, gustav, uplink, kurt, hub}) {
        SCOPED_TRACE(from.node);
        MailSystem system;
        writeLanguageHub(system);
        // Three lists and the switch are answered in one reply, so they all describe the same
        // state of the links.
        const Outcome o = ask(system, from, "%LIST\n%QUERY\n%UNLINKED\n", " -U");
        std::set<std::string> queried;
        for (const std::string& line : areaLinesAfter(o.reply, "%QUERY")) queried.insert(tagOf(line));
        std::vector<std::string> expected;
        // Tags decide what is left out, but whole lines are kept, so the comparison also covers
        // order, group and description.
        for (const std::string& line : areaLinesAfter(o.reply, "%LIST"))
            if (!queried.contains(tagOf(line))) expected.push_back(line);
        EXPECT_EQ(areaLinesAfter(o.reply, "%UNLINKED"), expected) << o.reply;
        // The subject switch U gives the same list.
        EXPECT_EQ(areaLinesAfter(o.reply, "-U"), expected);
    }
}

TEST(UnlinkedList, HasTheLayoutOfTheList) {
    struct Case {
        NetAddress from;
        // In the first case the last character of counted(4), its "\r", is dropped because legend
        // starts with one. Keeping both would put an empty line before the legend.
        std::string lines, answer;
    } cases[] = {
        {dora, "%unlinked",
         "Node 2:240/10 Unlinked List\r\r"
         " FIDO.DE              [B] \"Fido kurz\"\r"
         " LINUX.ENG            [A] \"Linux english\"\r"
         " LINUX.GER            [A] \"Linux deutsch\"\r"
         " OS3.GER              [A] \"OS/3 deutsch\"\r" +
             counted(4).substr(0, counted(4).size() - 1) + legend + "\r"},
        // Our own system keeps every area but the passthru one.
        {hub, "%UNLINKED",
         "Node 2:240/1 Unlinked List\r\r PASCAL.GER           [C] \"Pascal\"\r1 Areas bearbeitet" +
             legend + "\r"},
        {dora, "+*\n%UNLINKED", "Node 2:240/10 Unlinked List\r\r" + none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        MailSystem system;
        writeLanguageHub(system);
        const Outcome o = ask(system, c.from, c.lines);
        // Only the answer to the last command is compared. With a single line rfind gives npos,
        // and npos + 1 is 0, so the whole string is taken.
        const std::string last = c.lines.substr(c.lines.rfind('\n') + 1);
        const std::size_t at = o.reply.find(echoed(last));
        // Has to be an ASSERT: substr with npos as its start would throw. A failure ends the test,
        // and the remaining cases are not run.
        ASSERT_NE(at, std::string::npos) << o.reply;
        // Compares up to the end of the reply, so nothing may follow the last command's block.
        EXPECT_EQ(o.reply.substr(at), echoed(last) + c.answer + "\r");
    }
}

// --- %INFO ------------------------------------------------------------------------------------

TEST(NodeInfo, TellsTheNodeWhatWeKnowOfItButNeverItsPassword) {
    struct Case {
        NetAddress from;
        // Groups appear with the node's own first and DEFAULTNODEGROUPS after them, without
        // repeats: "bC" plus A gives b, C, A, while Dora's "Ab" stays A, b. Lower case marks a
        // group as read-only. Commands ahead of %INFO already count: "+%NOTIFY" shows as "an", and
        // "-%NOTIFY" after "%NOTIFY" as "aus". The -R of 2:240/40 overrides the +R of
        // DEFAULTNODEFLAGS.
        std::string lines, info;
    } cases[] = {
        {dora, "%INFO",
         "Adresse       : 2:240/10\r"
         "Sysop         : Dora Duerr\r"
         "Gruppen       : A, b (nur Lesen)\r"
         "Level         : 10\r"
         "Rescan        : erlaubt\r"
         "%AVAIL        : nicht erlaubt\r"
         "Areas anlegen : nicht erlaubt\r"
         "Mailattribute : keine\r"
         "Notify        : aus\r"
         "Areas         : 2 aufgeschaltet, 2 aktiv, 0 passiv\r"},
        // No sysop name; DEFAULTNODEGROUPS A adds to the node's own bC.
        {kurt, "+%NOTIFY\n%INFO",
         "Adresse       : 2:240/40\r"
         "Sysop         : nicht angegeben\r"
         "Gruppen       : b (nur Lesen), C, A\r"
         "Level         : 5\r"
         "Rescan        : nicht erlaubt\r"
         "%AVAIL        : erlaubt\r"
         "Areas anlegen : erlaubt\r"
         "Mailattribute : Crash, Kill/Sent\r"
         "Notify        : an\r"
         "Areas         : 0 aufgeschaltet, 0 aktiv, 0 passiv\r"},
        {gustav, "%NOTIFY\n-%NOTIFY\n%INFO",
         "Adresse       : 2:240/11\r"
         "Sysop         : Gustav\r"
         "Gruppen       : A\r"
         "Level         : 0\r"
         "Rescan        : erlaubt\r"
         "%AVAIL        : nicht erlaubt\r"
         "Areas anlegen : nicht erlaubt\r"
         "Mailattribute : keine\r"
         "Notify        : aus\r"
         "Areas         : 1 aufgeschaltet, 0 aktiv, 1 passiv\r"},
        // Our own system counts the areas it keeps.
        {hub, "%INFO",
         "Adresse       : 2:240/1\r"
         "Sysop         : nicht angegeben\r"
         "Gruppen       : A, B, C\r"
         "Level         : 100\r"
         "Rescan        : erlaubt\r"
         "%AVAIL        : nicht erlaubt\r"
         "Areas anlegen : nicht erlaubt\r"
         "Mailattribute : keine\r"
         "Notify        : aus\r"
         "Areas         : 6 aufgeschaltet, 6 aktiv, 0 passiv\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.node);
        MailSystem system;
        writeLanguageHub(system);
        const Outcome o = ask(system, c.from, c.lines);
        const std::size_t at = o.reply.find(echoed("%INFO"));
        ASSERT_NE(at, std::string::npos) << o.reply;
        EXPECT_EQ(o.reply.substr(at), echoed("%INFO") + c.info + "\r");
        // Searches the whole reply and not just the %INFO block. The password came in with the
        // subject of the request, so neither the answer nor the log may repeat it.
        EXPECT_EQ(o.reply.find(password(c.from)), std::string::npos);
        EXPECT_EQ(system.readFile("KELDRUN.LOG").find(password(c.from)), std::string::npos);
    }
}

}  // namespace
}  // namespace keldrun::systest
