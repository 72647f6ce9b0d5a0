// Stray files in the example system's *.MSG folders: a message number far
// above the others, a folder whose numbers below 65536 are used up, a FIFO
// under a message's name. Each run ends, answers the requests there are and
// names what it could not use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "harness.h"
#include "mailbox.h"
#include "robot_hub.h"

namespace keldrun::systest {
namespace {
namespace fs = std::filesystem;

// The example mail system (copyExample): four requests in netmail/ (2.msg to
// 5.msg), from 2:240/10, 2:240/20, 2:240/20.1 and 2:240/5, each answered by
// one reply.

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const std::string lowNumbers =
    "* DD Mon hh:mm:ss KELD Fehler: Keine Nummer unter 65536 frei nach der h\x94" "chsten, "
    "nehme freie L\x81" "cken, netmail\r\n";

// The run costs what the files present cost, not what their highest number
// says (a walk up to 2147483647 takes minutes and gigabytes, past the run's
// timeout); the replies get free numbers below 65536, never those of the
// requests the run deleted.
TEST(MessageFolder, HighNumbersStillGetEveryRequestAnsweredBelow65536) {
    struct Case {
        const char* stray;
        bool mail;   // a mail received already, else an empty file
    } cases[] = {{"2147483647.msg", false}, {"65535.msg", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stray);
        MailSystem system;
        copyExample(system);
        std::string content;
        if (c.mail) {
            content = system.readFile("netmail/2.msg");
            content[186] |= 0x04;
        }
        const std::string stray = std::string("netmail/") + c.stray;
        system.writeFile(stray, content);

        const RunResult r = system.run({"SCAN"});
        ASSERT_EQ(r.exitCode, 16) << r.out;
        const std::string log = logWithoutTimes(system.readFile("KELDRUN.LOG"));
        EXPECT_TRUE(contains(log, lowNumbers)) << log;
        EXPECT_EQ(contains(log, "* DD Mon hh:mm:ss KELD Fehler: Kann Datei nicht lesen, NETMAIL " +
                                    std::string(c.stray, c.stray + std::string(c.stray).find('.')) + "\r\n"),
                  !c.mail)
            << log;
        // The requests are gone, the stray file stays, the four replies take
        // the lowest numbers that are neither a request's nor taken.
        std::vector<std::string> files{c.stray, "6.msg", "7.msg", "8.msg", "9.msg"};
        std::sort(files.begin(), files.end());
        EXPECT_EQ(system.listFiles("netmail"), files);
        EXPECT_EQ(system.readFile(stray), content);
        std::set<std::string> answered;
        for (const Mail& reply : writtenMails(system)) answered.insert(address4D(reply.header.dest));
        EXPECT_EQ(answered, (std::set<std::string>{"2:240/10.0", "2:240/20.0", "2:240/20.1",
                                                   "2:240/5.0"}));
    }
}

// A FIFO named like a message would hold the run (and the tosser's lock) for
// ever if it were opened: it is named as unreadable and left alone, in the
// netmail folder and in a bad mail folder of *.MSG files.
TEST(MessageFolder, AFifoNamedLikeAMessageIsReportedAndNeverOpened) {
    struct Case {
        const char* command;
        const char* fifo;
        const char* logged;
    } cases[] = {
        {"SCAN", "netmail/5.msg", "* DD Mon hh:mm:ss KELD Fehler: Kann Datei nicht lesen, NETMAIL 5\r\n"},
        {"BAD", "badmsgs/5.msg", "* DD Mon hh:mm:ss KELD Kann Msg nicht \x94" "ffnen: 5\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        MailSystem system;
        copyExample(system);
        replaceInFile(system, "SQUISH.CFG", "msgbase/bad      -$", "badmsgs");
        system.makeDir("badmsgs");
        fs::remove(system.path("netmail/5.msg"));
        ASSERT_EQ(::mkfifo(system.path(c.fifo).c_str(), 0644), 0);

        RunOptions options;
        options.timeoutSeconds = 30;
        const RunResult r = system.run({c.command}, options);
        EXPECT_NE(r.exitCode, 128 + 14) << "still waiting at the FIFO";
        const std::string log = logWithoutTimes(system.readFile("KELDRUN.LOG"));
        EXPECT_TRUE(contains(log, c.logged)) << log;
        EXPECT_TRUE(fs::is_fifo(system.path(c.fifo)));
        if (std::string(c.command) == "SCAN") {
            EXPECT_EQ(r.exitCode, 16) << r.out;
            EXPECT_EQ(writtenMails(system).size(), 3u);
        }
    }
}

}  // namespace
}  // namespace keldrun::systest

namespace keldrun::systest {
namespace {

// A netmail or bad mail area that is not there (a typo, a JAM base given by
// name) is said at level 3 and ends the run with the message base code,
// instead of a quiet normal end with every request unanswered.
TEST(MessageFolders, AnAreaThatIsNotThereEndsTheRunWithFive) {
    struct Case {
        const char* name;
        const char* from;    // a line of KELDRUN.CFG or SQUISH.CFG
        const char* to;
        const char* file;
        std::vector<std::string> command;
        std::string report;
    } cases[] = {
        {"NETMAIL folder", "NETMAIL           netmail/", "NETMAIL           netmial/",
         "KELDRUN.CFG", {"SCAN"}, "Fehler: NETMAIL oder NETAREA fehlt ! netmial/\n"},
        {"bad mail area", "msgbase/bad      -$", "msgbase/gone     -$", "SQUISH.CFG", {"BAD"},
         "Fehler: Kann Area nicht \xC3\xB6" "ffnen BAD_MSGS\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailSystem system;
        copyExample(system);
        std::string text = system.readFile(c.file);
        ASSERT_NE(text.find(c.from), std::string::npos);
        text.replace(text.find(c.from), std::string(c.from).size(), c.to);
        system.writeFile(c.file, text);
        const RunResult r = system.run(c.command);
        EXPECT_EQ(r.exitCode, 5) << r.out;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
        EXPECT_EQ(system.listFiles("netmail").size(), 4u);
    }
}

}  // namespace
}  // namespace keldrun::systest
