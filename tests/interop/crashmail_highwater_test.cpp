// Replies in the netmail folder of crashmail, the Linux tosser, run with its
// high-water mark (MSG_HIGHWATER: 1.msg's reply-to word holds the highest
// number it exported, and it exports only numbers above it) and ALLOWKILLSENT
// (sent kill/sent mail is deleted): a node's second request comes after the
// first reply was packed and deleted, so the folder holds only 1.msg and the
// new request below the mark. Its reply must still be numbered above the
// mark, or crashmail never packs it and the node never hears back. Skipped
// when crashmail is not installed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "msgbase/msgbase_fixture.h"
#include "packet.h"

namespace keldrun {
namespace {

using testing::PackedMail;

TEST(CrashmailHighWater, EachRequestsReplyIsPackedForItsNode) {
    if (!testing::crashmailInstalled()) GTEST_SKIP() << "crashmail is not installed";
    testing::TempFolder dir;
    for (const char* sub : {"pktin", "lock"}) std::filesystem::create_directories(dir / sub);
    testing::writeCrashmailPrefs(dir.path());
    std::ofstream(dir / "crashmail.prefs", std::ios::app) << "MSG_HIGHWATER\nALLOWKILLSENT\n";
    testing::writeCrlf(dir / "KELDRUN.CFG", testing::crashmailHubConfig() +
                                                "ECHOAREA LINUX.GER A \"Linux deutsch\" +R\n"
                                                "ECHOAREA OS2.GER A \"OS/2 deutsch\" +R\n");
    testing::writeCrlf(dir / "SQUISH.CFG",
                       "ADDRESS 2:240/1\n"
                       "NETAREA NETMAIL netmail\n"
                       "ECHOAREA LINUX.GER msgbase/linuxger -$\n"
                       "ECHOAREA OS2.GER msgbase/os2ger -$\n");
    testing::writeCrlf(dir / "OLDAREAS.CFG", "");
    // A step's exit status; what it printed is in out.
    std::string out;
    auto run = [&](const std::string& command) {
        const int status = std::system((command + " >'" + (dir / "step.out") + "' 2>&1").c_str());
        out = testing::readWholeFile(dir / "step.out");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string crashmail = "crashmail SETTINGS '" + (dir / "crashmail.prefs") + "'";
    auto noComplaint = [&] {
        for (const char* word : {"rror", "ailed", "nable"})
            if (out.find(word) != std::string::npos) return false;
        return true;
    };

    // The node's request arrives, is tossed, answered and the reply packed.
    auto roundTrip = [&](const std::string& requestLine) {
        testing::writeCrlf(dir / "request.txt", requestLine + "\n");
        ASSERT_EQ(run("crashwrite DIR '" + (dir / "pktin") +
                      "' FROMNAME 'Fred Fern' FROMADDR 1:100/5 TONAME Keldrun TOADDR 2:240/1 "
                      "SUBJECT GEHEIM TEXT '" + (dir / "request.txt") + "'"),
                  0)
            << out;
        ASSERT_EQ(run(crashmail + " TOSSDIR '" + (dir / "pktin") + "' NOSECURITY"), 0) << out;
        EXPECT_TRUE(noComplaint()) << out;
        ASSERT_EQ(run("cd '" + dir.path() + "' && TMPDIR='" + (dir / "lock") + "' LC_ALL=C '" +
                      KELDRUN_BINARY + "' SCAN"),
                  16)
            << out;
        ASSERT_EQ(run(crashmail + " SCAN"), 0) << out;
        EXPECT_NE(out.find("1 message exported"), std::string::npos) << out;
        EXPECT_TRUE(noComplaint()) << out;
    };

    ASSERT_NO_FATAL_FAILURE(roundTrip("+LINUX.GER"));
    ASSERT_NO_FATAL_FAILURE(roundTrip("+OS2.GER"));

    // Both replies went into the node's packet, the second after the first.
    const std::vector<PackedMail> mails = testing::packedForTheLink(dir.path());
    ASSERT_EQ(mails.size(), 2u) << testing::readWholeFile(dir / "crashmail.log");
    const char* const answers[] = {"LINUX.GER            abgeschaltet --> aktiv\r",
                                   "OS2.GER              abgeschaltet --> aktiv\r"};
    for (std::size_t i = 0; i < mails.size(); ++i) {
        EXPECT_EQ(mails[i].to, "Fred Fern");
        EXPECT_EQ(mails[i].destNet, 100u);
        EXPECT_EQ(mails[i].destNode, 5u);
        EXPECT_NE(mails[i].text.find(answers[i]), std::string::npos) << mails[i].text;
    }
    // Nothing is left waiting in the folder: both requests were answered and
    // deleted, both replies sent and deleted; only the mark remains.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "netmail"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"1.msg"});
}

}  // namespace
}  // namespace keldrun
