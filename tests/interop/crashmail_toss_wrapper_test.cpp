// keldrun-toss as cron runs it, with crashmail, the Linux tosser, in both of
// its steps: a pass with nothing to do and a pass that tosses a request,
// answers it and packs the reply both print nothing and end with 0, so that
// cron mails the sysop only about passes that went wrong. Skipped when
// crashmail is not installed.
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

TEST(CrashmailTossWrapper, PassesThatGoWellPrintNothing) {
    if (!testing::crashmailInstalled()) GTEST_SKIP() << "crashmail is not installed";
    testing::TempFolder dir;
    std::filesystem::create_directories(dir / "lock");
    testing::writeCrashmailPrefs(dir.path());
    testing::writeCrlf(dir / "KELDRUN.CFG", testing::crashmailHubConfig() +
                                                "ECHOAREA LINUX.GER A \"Linux deutsch\" +R\n");
    testing::writeCrlf(dir / "SQUISH.CFG",
                       "ADDRESS 2:240/1\n"
                       "NETAREA NETMAIL netmail\n"
                       "ECHOAREA LINUX.GER msgbase/linuxger -$\n");
    testing::writeCrlf(dir / "OLDAREAS.CFG", "");
    // The wrapper with its default steps, crashmail TOSS SCAN and crashmail
    // SCAN, reading crashmail.prefs in the mail system folder.
    auto pass = [&](int& exitCode, std::string& out, std::string& err) {
        std::filesystem::remove(dir / "pass.out");
        std::filesystem::remove(dir / "pass.err");
        const std::string command = "cd '" + dir.path() + "' && TMPDIR='" + (dir / "lock") +
                                    "' LC_ALL=C KELDRUN='" KELDRUN_BINARY "' '" KELDRUN_SOURCE_DIR
                                    "/contrib/keldrun-toss' >pass.out 2>pass.err";
        const int status = std::system(command.c_str());
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        out = testing::readWholeFile(dir / "pass.out");
        err = testing::readWholeFile(dir / "pass.err");
    };

    int exitCode = -1;
    std::string out, err;
    pass(exitCode, out, err);
    EXPECT_EQ(exitCode, 0) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(testing::packedForTheLink(dir.path()).empty());

    // The node's request arrives in the inbound.
    testing::writeCrlf(dir / "request.txt", "+LINUX.GER\n");
    const std::string write = "crashwrite DIR '" + (dir / "in") +
                              "' FROMNAME 'Fred Fern' FROMADDR 1:100/5 TONAME Keldrun TOADDR "
                              "2:240/1 SUBJECT GEHEIM TEXT '" + (dir / "request.txt") +
                              "' >/dev/null";
    ASSERT_EQ(std::system(write.c_str()), 0);
    pass(exitCode, out, err);
    EXPECT_EQ(exitCode, 0) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    const std::vector<testing::PackedMail> mails = testing::packedForTheLink(dir.path());
    ASSERT_EQ(mails.size(), 1u) << testing::readWholeFile(dir / "crashmail.log");
    EXPECT_EQ(mails[0].to, "Fred Fern");
    EXPECT_NE(mails[0].text.find("LINUX.GER            abgeschaltet --> aktiv\r"), std::string::npos)
        << mails[0].text;
}

}  // namespace
}  // namespace keldrun
