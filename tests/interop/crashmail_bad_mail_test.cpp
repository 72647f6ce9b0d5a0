// crashmail's bad mail read by keldrun BAD: crashmail, the Linux tosser,
// files echomail from a link the area does not go to, and echomail for an
// area it does not carry, into its *.msg BAD area with 0/0 as the header's
// origin and the packet's addresses on plain lines. BAD links the link that
// delivered the first and creates the second's area with the uplink its PATH
// names. Skipped when crashmail is not installed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "msgbase/msgbase.h"
#include "msgbase/msgbase_fixture.h"
#include "packet.h"

namespace keldrun {
namespace {

std::string lineStarting(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find_first_of("\r\n", at + 1) - at - 1);
}

TEST(CrashmailBadMail, BadLinksTheLinkThatDeliveredThePacketAndCreatesNewAreas) {
    if (!testing::crashmailInstalled()) GTEST_SKIP() << "crashmail is not installed";
    testing::TempFolder dir;
    for (const char* sub : {"pktin", "lock", "msgbase"})
        std::filesystem::create_directories(dir / sub);
    testing::writeCrashmailPrefs(dir.path());
    std::ofstream(dir / "crashmail.prefs", std::ios::app)
        << "NODE 2:240/10 \"\" \"\"\n"
        << "AREA \"BAD\" 2:240/1 MSG \"" << (dir / "bad") << "\"\n"
        << "AREA \"OS2.GER\" 2:240/1 MSG \"" << (dir / "os2ger") << "\"\n"
        << "EXPORT 1:100/5\n";
    testing::writeCrlf(dir / "KELDRUN.CFG", testing::crashmailHubConfig() +
                                                "NODEDEF 2:240/10\n"
                                                "  Password: P10\n"
                                                "  Groups: A\n"
                                                "END\n"
                                                "ECHOAREA OS2.GER A \"OS/2 deutsch\" #1:100/5\n");
    testing::writeCrlf(dir / "SQUISH.CFG",
                       "ADDRESS 2:240/1\n"
                       "NETAREA NETMAIL netmail\n"
                       "BADAREA BAD bad\n"
                       "ECHOAREA OS2.GER msgbase/os2ger -$ 1:100/5\n");
    testing::writeCrlf(dir / "OLDAREAS.CFG", "");
    auto run = [&](const std::string& command) {
        const std::string line = command + " >>'" + (dir / "tools.out") + "' 2>&1";
        return std::system(line.c_str());
    };
    // One packet from each link, tossed as it arrives, with its security
    // checks: a link may only post to areas that go to it.
    auto toss = [&](const std::string& from, const std::string& area, const std::string& text) {
        testing::writeCrlf(dir / "text.txt", text);
        ASSERT_EQ(run("crashwrite DIR '" + (dir / "pktin") + "' FROMNAME 'Hans Meier' FROMADDR " +
                      from + " TONAME All TOADDR 2:240/1 SUBJECT Gruss AREA " + area +
                      " PKTFROMADDR " + from + " PKTTOADDR 2:240/1 TEXT '" +
                      (dir / "text.txt") + "'"),
                  0)
            << testing::readWholeFile(dir / "tools.out");
        ASSERT_EQ(run("crashmail SETTINGS '" + (dir / "crashmail.prefs") + "' TOSSDIR '" +
                      (dir / "pktin") + "'"),
                  0)
            << testing::readWholeFile(dir / "tools.out");
    };
    toss("2:240/10", "OS2.GER", "Hallo OS/2\n");
    toss("1:100/5", "LINUX.GER", "Hallo Linux\nSEEN-BY: 100/5\n\x01PATH: 100/5\n");
    ASSERT_EQ(testing::folderNames(dir / "bad"), (std::vector<std::string>{"2.msg", "3.msg"}))
        << testing::readWholeFile(dir / "crashmail.log");

    // What crashmail wrote, as BAD reads it: no origin in the header, the
    // AREA line as the kludge, the link that delivered it first in the text,
    // names up to their NUL.
    {
        MsgLibrary api;
        ASSERT_EQ(api.openApi(2, false), 0);
        auto area = api.openArea(dir / "bad", AreaExisting, AreaTypeStoredMsg);
        ASSERT_TRUE(area);
        auto msg = area->openMsg(MsgReadOnly, 2);
        ASSERT_TRUE(msg);
        MsgHeader h;
        std::string text, control;
        ASSERT_GE(msg->readAll(h, text, control), 0);
        EXPECT_EQ(h.fromName(), "Hans Meier");
        EXPECT_EQ(h.toName(), "All");
        EXPECT_EQ(h.subjectText(), "Gruss");
        EXPECT_EQ(h.orig.net, 0);
        EXPECT_EQ(h.orig.node, 0);
        EXPECT_EQ(control, "\x01" "AREA:OS2.GER");
        EXPECT_EQ(text.rfind("PKTORIG:2:240/10.0\rPKTDEST:2:240/1.0\rERROR:", 0), 0u) << text;
        EXPECT_EQ(msg->close(), 0);
        EXPECT_EQ(area->close(), 0);
        api.closeApi();
    }

    const int status = run("cd '" + dir.path() + "' && TMPDIR='" + (dir / "lock") +
                           "' LC_ALL=C '" KELDRUN_BINARY "' BAD");
    const std::string out = testing::readWholeFile(dir / "tools.out");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("Msgnumber: 2\nNode: 2:240/10.0 Area: OS2.GER\n"
                       "OS2.GER              abgeschaltet --> aktiv\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Msgnumber: 3\nNode: 1:100/5.0\nErstelle Area: LINUX.GER\n"),
              std::string::npos)
        << out;
    const std::string squishCfg = testing::readWholeFile(dir / "SQUISH.CFG");
    EXPECT_EQ(lineStarting(squishCfg, "ECHOAREA OS2.GER"),
              "ECHOAREA OS2.GER              msgbase/os2ger       -$ 1:100/5 2:240/10 ");
    EXPECT_EQ(lineStarting(squishCfg, "ECHOAREA LINUX.GER"),
              "ECHOAREA LINUX.GER            msgbase/LINUXGER     -$ 1:100/5 ");
}

}  // namespace
}  // namespace keldrun
