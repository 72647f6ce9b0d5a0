// A request's whole round trip through crashmail, the Linux tosser: a node's
// request netmail arrives packed in a packet, crashmail tosses it into the
// netmail folder, keldrun SCAN answers it, and crashmail packs the reply for
// that node with its text intact. Skipped when crashmail is not installed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/msgbase_fixture.h"
#include "packet.h"

namespace keldrun {
namespace {

using testing::PackedMail;

// Each step reads what the one before left on disk, so the steps can't be reordered, and an ASSERT
// stops the test at the first one that fails.
TEST(CrashmailRequestRoundTrip, ATossedRequestIsAnsweredAndTheReplyPackedForItsNode) {
    if (!testing::crashmailInstalled()) GTEST_SKIP() << "crashmail is not installed";
    testing::TempFolder dir;
    // crashwrite puts its packet into pktin, and lock serves as TMPDIR for the keldrun run.
    for (const char* sub : {"pktin", "lock"}) std::filesystem::create_directories(dir / sub);
    testing::writeCrashmailPrefs(dir.path());
    // The literal is split after \x81 because a hex escape takes every hex digit that follows:
    // unsplit, the b and e of "ber" would become part of it.
    testing::writeCrlf(dir / "KELDRUN.CFG",
                       testing::crashmailHubConfig() +
                           "ECHOAREA OS2.GER A \"OS/2 deutsch \x81" "ber alles\" +R\n"
                           "ECHOAREA LINUX.GER A \"Linux deutsch\" +R\n");
    // Only OS2.GER lists 1:100/5 here. The first list in the reply therefore marks OS2.GER with *
    // and leaves LINUX.GER blank.
    testing::writeCrlf(dir / "SQUISH.CFG",
              "ADDRESS 2:240/1\n"
              "NETAREA NETMAIL netmail\n"
              "ECHOAREA OS2.GER msgbase/os2ger -$ 1:100/5\n"
              "ECHOAREA LINUX.GER msgbase/linuxger -$\n");
    testing::writeCrlf(dir / "OLDAREAS.CFG", "");
    // Appends both output streams to tools.out for the failure messages and returns the raw wait
    // status, not the exit code. Only a comparison with 0 can use it directly.
    auto run = [&](const std::string& command) {
        const std::string line = command + " >>'" + (dir / "tools.out") + "' 2>&1";
        return std::system(line.c_str());
    };

    // The node's request, packed as its mailer would bring it.
    testing::writeCrlf(dir / "request.txt", "+LINUX.GER\n%QUERY\n--- GoldED\n");
    // One command travels in the subject, -L after GEHEIM, and two in the text, so the reply has
    // to cover both places.
    ASSERT_EQ(run("crashwrite DIR '" + (dir / "pktin") + "' FROMNAME 'Fred Fern' FROMADDR 1:100/5 "
                  "TONAME Keldrun TOADDR 2:240/1 SUBJECT 'GEHEIM -L' TEXT '" +
                  (dir / "request.txt") + "'"),
              0)
        << testing::readWholeFile(dir / "tools.out");
    ASSERT_EQ(run("crashmail SETTINGS '" + (dir / "crashmail.prefs") + "' TOSSDIR '" +
                  (dir / "pktin") + "' NOSECURITY"),
              0)
        << testing::readWholeFile(dir / "tools.out");
    ASSERT_TRUE(std::filesystem::exists(dir / "netmail/2.msg"))
        << testing::readWholeFile(dir / "crashmail.log");

    const int status = run("cd '" + dir.path() + "' && TMPDIR='" + (dir / "lock") +
                           "' LC_ALL=C '" KELDRUN_BINARY "' SCAN");
    // The status must be decoded first: an exit code of 16 arrives as 16 * 256 = 4096 on Linux.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 16) << testing::readWholeFile(dir / "tools.out");

    // keldrun leaves its reply as netmail; this second crashmail run packs it.
    ASSERT_EQ(run("crashmail SETTINGS '" + (dir / "crashmail.prefs") + "' SCAN"), 0)
        << testing::readWholeFile(dir / "tools.out");
    const std::vector<PackedMail> mails = testing::packedForTheLink(dir.path());
    ASSERT_EQ(mails.size(), 1u) << testing::readWholeFile(dir / "crashmail.log");
    const PackedMail& mail = mails[0];
    EXPECT_EQ(mail.to, "Fred Fern");
    EXPECT_EQ(mail.from, "Flurwartdienst");
    EXPECT_EQ(mail.subject, "Antwort auf Anfrage");
    EXPECT_EQ(mail.destNet, 100u);
    EXPECT_EQ(mail.destNode, 5u);
    EXPECT_EQ(mail.origNet, 240u);
    EXPECT_EQ(mail.origNode, 1u);
    const std::vector<std::string> kludges = testing::kludges(mail.text);
    // The net and node checked above carry no zone. INTL does, with the destination before the
    // origin.
    EXPECT_TRUE(testing::has(kludges, "INTL 1:100/5 2:240/1")) << mail.text;
    EXPECT_TRUE(testing::has(kludges, "MSGID: 2:240/1 0000002a")) << mail.text;

    const std::string legend = " * linked\r # passive\r ~ read-only\r";
    // One contiguous match also proves the order: subject command first, then the text's lines in
    // turn. LINUX.GER is blank in the first list and has * in the second, because +LINUX.GER took
    // effect before %QUERY ran.
    EXPECT_NE(mail.text.find("\rKommando: -L\r=========\r"
                             "Node 1:100/5\r\r"
                             " LINUX.GER            [A] \"Linux deutsch\"\r"
                             "*OS2.GER              [A] \"OS/2 deutsch \x81" "ber alles\"\r"
                             "2 Areas bearbeitet\r" + legend +
                             "\r"
                             "Kommando: +LINUX.GER\r=========\r"
                             "LINUX.GER            abgeschaltet --> aktiv\r"
                             "\r"
                             "Kommando: %QUERY\r=========\r"
                             "Node 1:100/5\r\r"
                             "*LINUX.GER            [A] \"Linux deutsch\"\r"
                             "*OS2.GER              [A] \"OS/2 deutsch \x81" "ber alles\"\r"
                             "2 Areas bearbeitet\r\r" + legend +
                             "\r"
                             "--- KELD 2.03\r"),
              std::string::npos)
        << mail.text;
    // The request itself is gone from the netmail folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "netmail")) {
        const std::string raw = testing::readWholeFile(entry.path());
        // A .msg file starts with the sender's name, so this finds the request but not the reply,
        // where Fred Fern is the addressee.
        EXPECT_FALSE(raw.starts_with("Fred Fern")) << entry.path();
    }
}

}  // namespace
}  // namespace keldrun
