// The mail steps of a run on a real mail system folder, between the real
// configuration readers and the real write-back: the queued link requests and
// the new-area notification are written as *.msg files and into the echo area,
// and the advanced serial is saved in the rewritten main configuration.
//
// The robot and the area commands that fill the queue and create areas are
// not part of the program yet; the test does what they do (queueLinkRequest,
// the Created mark with notifyPending) and runs everything after them as the
// run sequence does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/readers.h"
#include "config/writeback.h"
#include "mail/outbox.h"
#include "mail/linkrequest.h"
#include "mail/netmail.h"
#include "mail/notify.h"
#include "mail_fixture.h"
#include "model/output.h"

namespace keldrun {
namespace {

using testing::addr;
using testing::controlItems;
using testing::readArea;
using testing::StoredMail;

std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

const char* const mainConfig = R"(; a hub with two zones
ADDRESS           2:240/1
ADDRESS           1:100/7
SQUISHCFG         SQUISH.CFG
OLDAREASCFG       OLDAREAS.CFG
NETMAIL           netmail/
DEFAULTAREADESCR  "Keine Beschreibung"
DEFAULTAREAFLAGS  +R
DEFAULTNODEFLAGS  +K
DEFAULTNODEGROUPS A
NEWAREAPATH       msgbase/
NEWAREAFLAGS      -$
NEWAREAGROUP      A
NEWAREANOTIFY     1:100/9 HUB.INFO
RESCANCOMMAND     echo
LOGLEVEL          15
SERIAL            fffffffe        ; the next MSGID
NODEDEF 2:240/5
  PASSWORD:    UPLINKPW
  AREAFIX:     AreaFix
  GROUPS:      A
  NODEFLAGS:   +C
END
ECHOAREA OS2.GER    A "OS/2 deutsch" #2:240/5
ECHOAREA HUB.INFO   A "Nachrichten des Hubs"
)";

const char* const squishConfig = R"(Address 2:240/1
NETAREA   NETMAIL   netmail
ECHOAREA  OS2.GER   msgbase/os2ger   -$ 2:240/5
ECHOAREA  HUB.INFO  msgbase/hubinfo  2:240/5
)";

class MailRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetOutput();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "keldrun-mailrun-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        write("KELDRUN.CFG", crlf(mainConfig));
        write("SQUISH.CFG", crlf(squishConfig));
        write("OLDAREAS.CFG", "");
        std::filesystem::create_directories("netmail");
        std::filesystem::create_directories("msgbase");
    }
    void TearDown() override {
        msgLibrary().closeApi();
        resetOutput();
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Steps 4 to 7 of a run.
    void startRun(Settings& settings) {
        ASSERT_EQ(readMainConfig(settings, run, run.configFileName), 0);
        ASSERT_EQ(readOldAreasConfig(settings, *settings.oldAreasCfg), 0);
        ASSERT_EQ(readSquishConfig(settings, settings.squishCfg), 0);
        ASSERT_EQ(checkConfig(settings, run), 0);
        ASSERT_EQ(msgLibrary().openApi(2, false), 0);
    }

    RunState run;

private:
    std::filesystem::path root_;
    std::filesystem::path previous_;
};

TEST_F(MailRunTest, MailOfARunIsWrittenAndTheSerialSavedInTheMainConfiguration) {
    Settings settings;
    startRun(settings);
    ASSERT_EQ(settings.serial, 0xFFFFFFFEu);
    ASSERT_FALSE(run.mainConfigChanged);

    // What an order at the uplink and the creation of an area leave behind.
    run.queueLinkRequest(addr("2:240/5"), std::nullopt, "+NEW.GER\r");
    settings.areas.find("OS2.GER")->kind |= Created;
    run.notifyPending = true;

    sendLinkRequests(settings, run);
    notifyNewAreas(settings, run);
    const WriteBackResult written = writeBack(settings, run);
    ASSERT_EQ(written.code, 0);
    ASSERT_TRUE(written.committed);
    ASSERT_EQ(mailOutbox().deliver(), 0);
    msgLibrary().closeApi();
    EXPECT_EQ(run.normalExitLevel, 16);
    EXPECT_TRUE(run.mainConfigChanged);
    EXPECT_EQ(settings.serial, 2u);  // fffffffe, ffffffff, then wrapped to 1

    // The SERIAL line, rewritten in place with the next serial (its comment
    // follows the new text directly).
    const std::string config = read("KELDRUN.CFG");
    EXPECT_NE(config.find("\r\nSERIAL 00000002; the next MSGID\r\n"), std::string::npos)
        << config;
    EXPECT_EQ(config.find("fffffffe"), std::string::npos) << config;
    EXPECT_EQ(config.find("; a hub with two zones\r\nADDRESS"), 0u);
    Settings reread;
    resetOutput();
    RunState fresh;
    ASSERT_EQ(readMainConfig(reread, fresh, fresh.configFileName), 0);
    EXPECT_EQ(reread.serial, 2u);

    ASSERT_EQ(msgLibrary().openApi(2, false), 0);
    const std::vector<StoredMail> netmails = readArea("netmail", AreaTypeStoredMsg);
    ASSERT_EQ(netmails.size(), 2u);
    const StoredMail& request = netmails[0];
    EXPECT_EQ(request.number, 2u);
    EXPECT_EQ(request.header.toName(), "AreaFix");
    EXPECT_EQ(request.header.subjectText(), "UPLINKPW");
    EXPECT_EQ(request.header.attr & 0xFFFF, MsgCrash | MsgKill | MsgLocal);
    EXPECT_EQ(request.header.orig, (MsgAddress{2, 240, 1, 0}));
    EXPECT_EQ(controlItems(request.control)[0], "MSGID: 2:240/1 fffffffe");
    EXPECT_EQ(request.text, "+NEW.GER\r--- KELD 2.03\r");

    const StoredMail& notice = netmails[1];
    EXPECT_EQ(notice.header.toName(), "Sysop");
    EXPECT_EQ(notice.header.subjectText(), "neue Area");
    EXPECT_EQ(notice.header.dest, (MsgAddress{1, 100, 9, 0}));
    EXPECT_EQ(notice.header.orig, (MsgAddress{1, 100, 7, 0}));
    EXPECT_EQ(testing::rawKludges(notice.raw),
              (std::vector<std::string>{"INTL 1:100/9 1:100/7", "MSGID: 1:100/7 ffffffff",
                                        "PID: KELD 2.03"}));
    const std::string list =
        "Die folgende(n) Area(s) wurde(n) gerade aufgeschaltet:\r"
        "OS2.GER \"OS/2 deutsch\"\r";
    EXPECT_EQ(notice.text, list + "--- KELD 2.03\r");

    const std::vector<StoredMail> echo =
        readArea("msgbase/hubinfo", AreaTypeStoredMsg | AreaTypeEcho);
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(controlItems(echo[0].control)[0], "MSGID: 2:240/1 00000001");
    EXPECT_EQ(echo[0].text, list + "--- KELD 2.03\r * Origin: Flurwartdienst (2:240/1.0)\r");

    // The log names every mail.
    const std::string log = read("KELDRUN.LOG");
    EXPECT_NE(log.find("KELD Netmail gesendet: 2:240/5.0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("KELD Netmail gesendet: 1:100/9.0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("KELD Echomail gesendet: HUB.INFO\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace keldrun
