// A list mail as it leaves the system: the program runs LIST for a node in
// another zone, then crashmail, the Linux tosser, scans the netmail folder and
// packs the mail for that node, with our INTL, MSGID and PID lines, the list
// and the tear line intact. Skipped when crashmail is not installed.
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

TEST(CrashmailListExport, ListMailOfARunIsPackedForTheNodeWithOurControlLines) {
    if (!testing::crashmailInstalled()) GTEST_SKIP() << "crashmail is not installed";
    testing::TempFolder dir;
    std::filesystem::create_directories(dir / "lock");
    testing::writeCrashmailPrefs(dir.path());
    testing::writeCrlf(dir / "KELDRUN.CFG", testing::crashmailHubConfig() +
                                                "ECHOAREA OS2.GER A \"OS/2 deutsch\" +R\n");
    testing::writeCrlf(dir / "SQUISH.CFG",
              "ADDRESS 2:240/1\n"
              "NETAREA NETMAIL netmail\n"
              "ECHOAREA OS2.GER msgbase/os2ger -$ 1:100/5\n");
    testing::writeCrlf(dir / "OLDAREAS.CFG", "");
    const std::string keldrun = "cd '" + dir.path() + "' && TMPDIR='" + (dir / "lock") +
                                "' LC_ALL=C '" KELDRUN_BINARY "' LIST 1:100/5 >keldrun.out 2>&1";
    const int status = std::system(keldrun.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 16) << testing::readWholeFile(dir / "keldrun.out");

    const std::string crashmail = "crashmail SETTINGS '" + (dir / "crashmail.prefs") +
                                  "' SCAN >'" + (dir / "crashmail.out") + "' 2>&1";
    ASSERT_EQ(std::system(crashmail.c_str()), 0) << testing::readWholeFile(dir / "crashmail.out");

    const std::vector<PackedMail> mails = testing::packedForTheLink(dir.path());
    ASSERT_EQ(mails.size(), 1u) << testing::readWholeFile(dir / "crashmail.log");
    const PackedMail& mail = mails[0];
    EXPECT_EQ(mail.to, "Fred Fern");
    EXPECT_EQ(mail.from, "Flurwartdienst");
    EXPECT_EQ(mail.subject, "\x9a" "bersicht der vorhandenen Areas");
    EXPECT_EQ(mail.destNet, 100u);
    EXPECT_EQ(mail.destNode, 5u);
    EXPECT_EQ(mail.origNet, 240u);
    EXPECT_EQ(mail.origNode, 1u);

    const std::vector<std::string> kludges = testing::kludges(mail.text);
    EXPECT_TRUE(testing::has(kludges, "INTL 1:100/5 2:240/1")) << mail.text;
    EXPECT_TRUE(testing::has(kludges, "MSGID: 2:240/1 0000002a")) << mail.text;
    EXPECT_TRUE(testing::has(kludges, "PID: KELD 2.03")) << mail.text;
    EXPECT_NE(mail.text.find("\rNode 1:100/5\r\r"
                             "*OS2.GER              [A] \"OS/2 deutsch\"\r"
                             "1 Areas bearbeitet\r * linked\r # passive\r ~ read-only\r"
                             "--- KELD 2.03\r"),
              std::string::npos)
        << mail.text;
}

}  // namespace
}  // namespace keldrun
