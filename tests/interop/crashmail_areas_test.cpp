// crashmail as the tosser of the hub (CRASHMAILCFG): what keldrun changes about
// areas reaches crashmail. A downlink's +TAG, tossed by crashmail and answered
// by keldrun SCAN, makes crashmail export the uplink's next echomail to it;
// after -TAG it does not; and at no step does crashmail refuse its file.
// Skipped when crashmail is not installed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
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

void put16(std::string& bytes, unsigned value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

// A type-2+ packet from the uplink 2:240/2 to the hub with one echomail of
// tag, carrying the SEEN-BY and PATH lines real echomail has (the bad mail
// scan finds its sender by them).
std::string echomailPacket(const std::string& tag, int number) {
    std::string p;
    for (unsigned v : {2u, 1u, 2026u, 0u, 1u, 12u, 0u, 0u, 0u, 2u, 240u, 240u}) put16(p, v);
    p += std::string("\xFE\0", 2) + std::string(8, '\0');
    for (unsigned v : {2u, 2u, 0u, 0x0100u}) put16(p, v);
    p += std::string(2, '\0');
    for (unsigned v : {1u, 2u, 2u, 0u, 0u}) put16(p, v);
    p += std::string(4, '\0');
    for (unsigned v : {2u, 2u, 1u, 240u, 240u, 0u, 0u}) put16(p, v);
    p += std::string("01 Jan 26  12:00:00") + '\0' + "All" + '\0' + "Uplink" + '\0' + "Hallo" +
         '\0';
    p += "AREA:" + tag + "\r\x01MSGID: 2:240/2 " + std::to_string(10000000 + number) + "\rHallo.\r--- Test\r"
         " * Origin: Uplink (2:240/2)\rSEEN-BY: 240/2\r\x01PATH: 240/2\r";
    p += std::string(3, '\0');
    return p;
}

// crashmail stores *.MSG folders only: no Squish option for new areas.
std::string hubConfig() {
    std::string config = testing::crashmailHubConfig();
    config.erase(config.find("NEWAREAFLAGS -$\n"), 16);
    return config;
}

class CrashmailHub : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::crashmailInstalled()) GTEST_SKIP() << "crashmail is not installed";
        for (const char* sub : {"pktin", "lock", "msg/linuxger", "msg/bad"})
            std::filesystem::create_directories(dir / sub);
        testing::writeCrashmailPrefs(dir.path());
        std::ofstream(dir / "crashmail.prefs", std::ios::app)
            << "NODE 2:240/2 \"\" \"\"\n"
            << "AREAFIXNAME \"AreaFix\"\n\n"
            << "AREA \"BAD\" 2:240/1 MSG \"" << (dir / "msg/bad") << "\"\n\n"
            << "; the uplink's area\n"
            << "AREA \"LINUX.GER\" 2:240/1 MSG \"" << (dir / "msg/linuxger") << "\"\n"
            << "EXPORT %2:240/2\n"
            << "GROUP A\n";
        testing::writeCrlf(dir / "KELDRUN.CFG",
                           "CRASHMAILCFG crashmail.prefs\nNEWAREANODES 1:100/5\n" + hubConfig() +
                               "NODEDEF 2:240/2\n  Password: OBEN\nEND\n"
                               "NODEDEF 2:240/1\n  Password: SELBST\n  Groups: A\n  NodeFlags: +U\nEND\n"
                               "ECHOAREA LINUX.GER A \"Linux deutsch\" +R #2:240/2\n");
        testing::writeCrlf(dir / "OLDAREAS.CFG", "");
    }

    int run(const std::string& command) {
        const std::string line = command + " >>'" + (dir / "tools.out") + "' 2>&1";
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string tools() { return testing::readWholeFile(dir / "tools.out"); }
    int crashmail(const std::string& arguments) {
        return run("crashmail SETTINGS '" + (dir / "crashmail.prefs") + "' " + arguments);
    }
    int keldrun(const std::string& arguments) {
        return run("cd '" + dir.path() + "' && TMPDIR='" + (dir / "lock") + "' LC_ALL=C '" +
                   KELDRUN_BINARY + "' " + arguments);
    }
    // A packet in pktin, tossed by crashmail.
    void toss(const std::string& from, const std::string& to, const std::string& extra,
              const std::string& text) {
        testing::writeCrlf(dir / "text.txt", text);
        ASSERT_EQ(run("crashwrite DIR '" + (dir / "pktin") + "' FROMADDR " + from +
                      " TOADDR 2:240/1 TONAME '" + to + "' " + extra + " TEXT '" +
                      (dir / "text.txt") + "'"),
                  0)
            << tools();
        ASSERT_EQ(crashmail("TOSSDIR '" + (dir / "pktin") + "' NOSECURITY"), 0)
            << tools() << testing::readWholeFile(dir / "crashmail.log");
    }
    void request(const std::string& line) {
        toss("1:100/5", "Keldrun", "FROMNAME 'Fred Fern' SUBJECT GEHEIM", line + "\n---\n");
        keldrun("SCAN");
        ASSERT_EQ(crashmail("SCAN"), 0) << tools();
        clearOutbound();
    }
    void clearOutbound() {
        for (const char* folder : {"out.001", "pkt"}) {
            std::filesystem::remove_all(dir / folder);
            std::filesystem::create_directories(dir / folder);
        }
    }
    // How many messages of the area crashmail packed for the downlink.
    std::size_t echomailToTheDownlink() {
        std::size_t count = 0;
        // The uplink's own mail never goes back to it: every copy is the downlink's.
        for (const PackedMail& mail : testing::packedMailsBelow(dir.path(), dir / "netmail"))
            if (mail.text.starts_with("AREA:LINUX.GER\r")) ++count;
        clearOutbound();
        return count;
    }
    void echomailFromTheUplink(const std::string& tag = "LINUX.GER") {
        static int number = 0;
        char name[20];   // crashmail tosses only packets named by 8 hex digits
        std::snprintf(name, sizeof name, "%08x.pkt", 0xabc00 + ++number);
        std::ofstream(dir / ("pktin/" + std::string(name)), std::ios::binary)
            << echomailPacket(tag, number);
        ASSERT_EQ(crashmail("TOSSDIR '" + (dir / "pktin") + "' NOSECURITY"), 0)
            << tools() << testing::readWholeFile(dir / "crashmail.log");
    }
    std::size_t echomailToTheDownlink(const std::string& tag) {
        std::size_t count = 0;
        for (const PackedMail& mail : testing::packedMailsBelow(dir.path(), dir / "netmail"))
            if (mail.text.starts_with("AREA:" + tag + "\r")) ++count;
        clearOutbound();
        return count;
    }

    testing::TempFolder dir;
};

TEST_F(CrashmailHub, LinkedDownlinkGetsTheUplinksEchomailUntilItUnlinks) {
    request("+LINUX.GER");
    const std::string prefs = testing::readWholeFile(dir / "crashmail.prefs");
    EXPECT_NE(prefs.find("AREA \"LINUX.GER\" 2:240/1.0 MSG \"" + (dir / "msg/linuxger") +
                         "\"\nEXPORT 1:100/5.0 %2:240/2.0\nGROUP A\n"),
              std::string::npos)
        << prefs << tools();
    EXPECT_FALSE(std::filesystem::exists(dir / "crashmail.prefs.busy"));

    echomailFromTheUplink();
    EXPECT_EQ(echomailToTheDownlink(), 1u) << testing::readWholeFile(dir / "crashmail.log");

    request("-LINUX.GER");
    echomailFromTheUplink();
    EXPECT_EQ(echomailToTheDownlink(), 0u);
    // Still tossed into the area: the hub keeps it.
    EXPECT_TRUE(std::filesystem::exists(dir / "msg/linuxger/2.msg"));
}

TEST_F(CrashmailHub, KillStopsCrashmailCarryingTheArea) {
    ASSERT_EQ(keldrun("KILL LINUX.GER"), 16) << tools();   // 16: a request to the uplink
    const std::string prefs = testing::readWholeFile(dir / "crashmail.prefs");
    EXPECT_EQ(prefs.find("LINUX.GER"), std::string::npos) << prefs << tools();
    EXPECT_NE(prefs.find("; the uplink's area\n"), std::string::npos);
    // Its echomail now is an unknown area's: crashmail files it in BAD.
    echomailFromTheUplink();
    const std::string log = testing::readWholeFile(dir / "crashmail.log");
    EXPECT_NE(log.find("Unknown area LINUX.GER"), std::string::npos) << log << tools();
    EXPECT_FALSE(std::filesystem::is_empty(dir / "msg/bad"));
}

TEST_F(CrashmailHub, BadCreatesTheAreaCrashmailHeldUnconfirmed) {
    echomailFromTheUplink("NEU.GER");
    ASSERT_NE(testing::readWholeFile(dir / "crashmail.prefs").find("UNCONFIRMED"),
              std::string::npos);
    keldrun("BAD");
    const std::string prefs = testing::readWholeFile(dir / "crashmail.prefs");
    EXPECT_EQ(prefs.find("UNCONFIRMED"), std::string::npos) << prefs << tools();
    EXPECT_NE(prefs.find("AREA \"NEU.GER\" 2:240/1.0 MSG \"" + dir.path() + "/msgbase/"),
              std::string::npos)
        << prefs;
    clearOutbound();

    echomailFromTheUplink("NEU.GER");
    EXPECT_EQ(echomailToTheDownlink("NEU.GER"), 1u) << testing::readWholeFile(dir / "crashmail.log");
}

}  // namespace
}  // namespace keldrun
