// hpt, Husky's tosser, beside keldrun on a hub whose tosser file is hpt's
// fidoconfig (FIDOCONFIG): the hub 2:240/1 with the uplink 2:240/5 and the
// downlink 2:240/10, Squish bases, packets made by hpt's own txt2pkt. A
// downlink's +TAG is tossed by hpt into the Squish netmail area, answered by
// keldrun SCAN and sent by hpt pack; the uplink's next echomail reaches the
// downlink until -TAG; echomail of an unknown area waits in hpt's BadArea
// until keldrun BAD creates the area and hpt toss -b moves it into the new
// Squish base, which our library reads back; KILL makes hpt drop the area.
// RESCANCOMMAND has hpt send an area's mail, and keldrun-toss drives both.
// After every keldrun run hpt's own parser takes the file, and no hpt run
// ends with anything but 0. hpt is built from third_party/husky by the husky
// fixture of the test build.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/msgbase_fixture.h"
#include "packet.h"

namespace keldrun {
namespace {

using testing::PackedMail;

const std::string huskyBin = KELDRUN_HUSKY_BIN;

class HuskyInterop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(huskyBin + "/hpt")) << "hpt is not built";
        for (const char* sub : {"in", "protin", "out", "tmp/in", "tmp/out", "log", "dupes",
                                "msgbase", "lock"})
            std::filesystem::create_directories(dir / sub);
        const std::string& h = dir.path();
        std::ofstream(dir / "config")
            << "Name        Test Hub\nSysop       Hugo Hub\nAddress     2:240/1\n"
            << "Inbound     " << h << "/in\nProtInbound " << h << "/protin\n"
            << "Outbound    " << h << "/out\nTempInbound  " << h << "/tmp/in\n"
            << "TempOutbound " << h << "/tmp/out\nLogFileDir     " << h << "/log\n"
            << "DupeHistoryDir " << h << "/dupes\nMsgBaseDir     " << h << "/msgbase\n"
            << "LockFile       " << h << "/hpt.lock\nLogLevels      1-9A-Z\n\n"
            << "# hpt's own robot answers no name that is in use\n"
            << "Robot AreaFix\nRobotNames HptOwnFix\n\n"
            << "Link Uplink\nAka 2:240/5\nPassword UPPW\nEchoMailFlavour normal\nPacker none\n\n"
            << "Link Downlink\nAka 2:240/10\nPassword DOWNPW\nEchoMailFlavour normal\n"
            << "Packer none\n\n"
            << "Route normal noroute 2:240/10\nRoute normal 2:240/5 *\n\n"
            << "NetmailArea NETMAIL " << h << "/msgbase/netmail -b Squish\n"
            << "BadArea     BAD     " << h << "/msgbase/bad     -b Squish\n"
            << "DupeArea    DUPES   " << h << "/msgbase/dupes   -b Squish\n\n"
            << "# echo areas\n"
            << "EchoArea SQ.AREA " << h << "/msgbase/sq.area -b Squish -d \"Squish area\" "
            << "2:240/5 -def\n";
        testing::writeCrlf(dir / "KELDRUN.CFG",
                           "FIDOCONFIG config\n"
                           "ADDRESS 2:240/1\n"
                           "LOGFILE KELDRUN.LOG\n"
                           "OLDAREASCFG OLDAREAS.CFG\n"
                           "DEFAULTAREADESCR \"Keine Beschreibung\"\n"
                           "DEFAULTAREAFLAGS +R\n"
                           "DEFAULTNODEFLAGS +K\n"
                           "DEFAULTNODEGROUPS A\n"
                           "NEWAREAPATH " + h + "/msgbase/\n"
                           "NEWAREAFLAGS -$\n"
                           "NEWAREAGROUP A\n"
                           "NEWAREANODES 2:240/10\n"
                           "RESCANCOMMAND sh rescan.sh\n"
                           "NETAREA NETMAIL\n"
                           "NODEDEF 2:240/1\n  Password: SELBST\n  Groups: A\n"
                           "  NodeFlags: +U\nEND\n"
                           "NODEDEF 2:240/5\n  Password: UPPW\n  Groups: A\n"
                           "  Areafix: AreaFix\nEND\n"
                           "NODEDEF 2:240/10\n  SysopName: Dora Down\n  Password: DOWNPW\n"
                           "  Groups: A\n  NodeFlags: +R\nEND\n"
                           "ECHOAREA SQ.AREA A \"Squish area\" +R #2:240/5\n");
        testing::writeCrlf(dir / "OLDAREAS.CFG", "");
        // A rescan by hpt's robot, given the one command on the command line:
        // it reads no netmail then.
        std::ofstream(dir / "rescan.sh") << "exec '" << huskyBin << "/hpt' -c '" << (dir / "config")
                                         << "' afix -s \"$2\" \"%rescan $1\"\n";
    }

    int run(const std::string& command) {
        const std::string line = command + " >'" + (dir / "tools.last") + "' 2>&1";
        const int status = std::system(line.c_str());
        std::ofstream(dir / "tools.out", std::ios::app) << testing::readWholeFile(dir / "tools.last");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string tools() { return testing::readWholeFile(dir / "tools.out"); }
    std::string hptLog() { return testing::readWholeFile(dir / "log/hpt.log"); }

    // An hpt run that must end with 0 and say nothing about its file (hpt
    // names the file and line of what it refuses).
    void hpt(const std::string& arguments) {
        ASSERT_EQ(run("'" + huskyBin + "/hpt' -c '" + (dir / "config") + "' " + arguments), 0)
            << tools() << hptLog();
        EXPECT_EQ(testing::readWholeFile(dir / "tools.last").find("\", line "), std::string::npos)
            << tools();
    }
    // keldrun, then hpt's own parser on the file it may have written.
    int keldrun(const std::string& arguments) {
        const int code = run("cd '" + dir.path() + "' && TMPDIR='" + (dir / "lock") +
                             "' LC_ALL=C '" + KELDRUN_BINARY + "' " + arguments);
        EXPECT_EQ(run("'" + huskyBin + "/tparser' -Dmodule=hpt '" + (dir / "config") + "'"), 0)
            << tools();
        return code;
    }
    std::string config() { return testing::readWholeFile(dir / "config"); }

    // One packet into hpt's protected inbound, made by txt2pkt.
    void packet(const std::string& options, const std::string& text) {
        std::ofstream(dir / "text.txt") << text;
        ASSERT_EQ(run("'" + huskyBin + "/txt2pkt' -q -c '" + (dir / "config") +
                      "' -xt 2:240/1 -d '" + (dir / "protin") + "' " + options + " '" +
                      (dir / "text.txt") + "'"),
                  0)
            << tools();
    }
    void tossPacket(const std::string& options, const std::string& text) {
        packet(options, text);
        hpt("toss");
    }
    static constexpr const char* requestOptions =
        "-xf 2:240/10 -p DOWNPW -af 2:240/10 -at 2:240/1 -nf 'Dora Down' -nt Keldrun -s DOWNPW";
    void request(const std::string& line) { tossPacket(requestOptions, line + "\n---\n"); }
    void echomailFromTheUplink(const std::string& tag) {
        tossPacket("-xf 2:240/5 -p UPPW -af 2:240/5 -nf 'Uwe Up' -nt All -s Hallo -o Uplink -e " +
                       tag,
                   "Hallo " + tag + "\n");
    }

    // The messages hpt packed for the downlink (echomail *.pkt, netmail
    // 00f0000a.out); the outbound is emptied for the next step.
    std::vector<PackedMail> packedForTheDownlink() {
        std::vector<PackedMail> mails;
        for (PackedMail& mail : testing::packedMailsBelow(dir / "out", dir / "msgbase"))
            if (mail.destNet == 240 && mail.destNode == 10) mails.push_back(std::move(mail));
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / "out");
        return mails;
    }
    static std::size_t echomailOf(const std::vector<PackedMail>& mails, const std::string& tag) {
        std::size_t count = 0;
        for (const PackedMail& mail : mails)
            if (mail.text.starts_with("AREA:" + tag + "\r")) ++count;
        return count;
    }
    static bool replyHolds(const std::vector<PackedMail>& mails, const std::string& line) {
        for (const PackedMail& mail : mails)
            if (mail.to == "Dora Down" && mail.text.find(line) != std::string::npos) return true;
        return false;
    }

    // The texts of the messages of a Squish base, read by our library.
    static std::vector<std::string> squishTexts(const std::string& path) {
        std::vector<std::string> texts;
        MsgLibrary api;
        if (api.openApi(2, false) != 0) return texts;
        if (auto area = api.openArea(path, AreaExisting, AreaTypeSquish)) {
            for (std::uint32_t n = area->nextMsg(0); n != 0; n = area->nextMsg(n)) {
                auto msg = area->openMsg(MsgReadOnly, n);
                if (!msg) continue;
                MsgHeader header;
                std::string text, control;
                if (msg->readAll(header, text, control) >= 0) texts.push_back(text);
                (void)msg->close();
            }
            (void)area->close();
        }
        api.closeApi();
        return texts;
    }

    testing::TempFolder dir;
};

TEST_F(HuskyInterop, RequestTossedAnsweredAndPackedThenEchomailFlowsUntilUnlinked) {
    request("+SQ.AREA");
    ASSERT_EQ(keldrun("SCAN"), 16) << tools();
    EXPECT_NE(config().find("EchoArea SQ.AREA " + dir.path() +
                            "/msgbase/sq.area -b Squish -d \"Squish area\" 2:240/5.0 -def "
                            "2:240/10.0\n"),
              std::string::npos)
        << config() << tools();
    hpt("pack");
    EXPECT_TRUE(replyHolds(packedForTheDownlink(), "SQ.AREA              abgeschaltet --> aktiv\r"))
        << tools() << hptLog();

    echomailFromTheUplink("SQ.AREA");
    EXPECT_EQ(echomailOf(packedForTheDownlink(), "SQ.AREA"), 1u) << hptLog();

    request("-SQ.AREA");
    ASSERT_EQ(keldrun("SCAN"), 16) << tools();
    hpt("pack");
    EXPECT_TRUE(replyHolds(packedForTheDownlink(), "SQ.AREA              aktiv --> abgeschaltet\r"))
        << tools() << hptLog();
    echomailFromTheUplink("SQ.AREA");
    EXPECT_EQ(echomailOf(packedForTheDownlink(), "SQ.AREA"), 0u) << hptLog();
    // The hub still keeps the area: both messages are in its base.
    EXPECT_EQ(squishTexts(dir / "msgbase/sq.area").size(), 2u);
}

TEST_F(HuskyInterop, BadMailBecomesAnAreaHptTossesIntoAndExportsToNewAreaNodes) {
    echomailFromTheUplink("NEU.AREA");
    ASSERT_EQ(squishTexts(dir / "msgbase/bad").size(), 1u) << hptLog();

    ASSERT_EQ(keldrun("BAD"), 0) << tools();
    EXPECT_NE(config().find("\nEchoArea NEU.AREA " + dir.path() +
                            "/msgbase/NEUAREA -b Squish -d \"Keine Beschreibung\" 2:240/5.0 "
                            "-def 2:240/10.0\n"),
              std::string::npos)
        << config() << tools();
    // KELDRUN made the Squish base; hpt tosses into it and our library reads
    // what hpt wrote.
    ASSERT_TRUE(std::filesystem::exists(dir / "msgbase/NEUAREA.sqd"));
    hpt("toss -b");
    EXPECT_EQ(echomailOf(packedForTheDownlink(), "NEU.AREA"), 1u) << hptLog();
    const std::vector<std::string> texts = squishTexts(dir / "msgbase/NEUAREA");
    ASSERT_EQ(texts.size(), 1u) << hptLog();
    EXPECT_NE(texts[0].find("Hallo NEU.AREA\r"), std::string::npos) << texts[0];

    // The next one goes straight there.
    echomailFromTheUplink("NEU.AREA");
    EXPECT_EQ(echomailOf(packedForTheDownlink(), "NEU.AREA"), 1u) << hptLog();
    EXPECT_EQ(squishTexts(dir / "msgbase/NEUAREA").size(), 2u);
}

TEST_F(HuskyInterop, KillMakesHptStopCarryingTheArea) {
    echomailFromTheUplink("SQ.AREA");
    ASSERT_TRUE(std::filesystem::exists(dir / "msgbase/sq.area.sqd"));
    ASSERT_EQ(keldrun("KILL SQ.AREA"), 16) << tools();   // 16: the uplink's robot is told
    EXPECT_EQ(config().find("SQ.AREA"), std::string::npos) << config() << tools();
    EXPECT_NE(config().find("\n# echo areas\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "msgbase/sq.area.sqd"));
    hpt("pack");

    // Its echomail now is an unknown area's: hpt files it in BadArea.
    echomailFromTheUplink("SQ.AREA");
    EXPECT_EQ(squishTexts(dir / "msgbase/bad").size(), 1u) << hptLog();
    EXPECT_FALSE(std::filesystem::exists(dir / "msgbase/sq.area.sqd"));
}

TEST_F(HuskyInterop, RescanCommandHasHptSendTheAreaToTheNode) {
    echomailFromTheUplink("SQ.AREA");
    ASSERT_EQ(keldrun("LINK SQ.AREA 2:240/10"), 0) << tools();
    ASSERT_EQ(keldrun("RESCAN SQ.AREA 2:240/10"), 0) << tools();
    EXPECT_EQ(echomailOf(packedForTheDownlink(), "SQ.AREA"), 1u) << tools() << hptLog();
}

// keldrun-toss as cron runs it on the hub: hpt tosses, keldrun answers, hpt
// packs, and a pass that went well prints nothing.
TEST_F(HuskyInterop, TossWrapperTossesAnswersAndPacksWithHpt) {
    packet(requestOptions, "+SQ.AREA\n---\n");
    const int code = run("cd '" + dir.path() + "' && PATH='" + huskyBin + "':\"$PATH\" TMPDIR='" +
                         (dir / "lock") + "' LC_ALL=C KELDRUN='" KELDRUN_BINARY "' '"
                         KELDRUN_SOURCE_DIR "/contrib/keldrun-toss'");
    EXPECT_EQ(code, 0) << tools();
    EXPECT_EQ(tools(), "");
    EXPECT_NE(config().find(" 2:240/5.0 -def 2:240/10.0\n"), std::string::npos) << config();
    EXPECT_TRUE(replyHolds(packedForTheDownlink(), "SQ.AREA              abgeschaltet --> aktiv\r"))
        << hptLog();
}

}  // namespace
}  // namespace keldrun
