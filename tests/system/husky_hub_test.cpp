// The whole program on a hub whose tosser is Husky's hpt (FIDOCONFIG): links
// and unlinks by request, areas created by an uplink's request and from hpt's
// bad mail, KILL, the refusals hpt's file needs, and hpt's lock file. Every
// file the run leaves is checked: fidoconfig byte for byte, its backup, the
// replies in the netmail area, the message bases, no lock file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "msgbase/msgbase.h"
#include "robot_hub.h"

namespace keldrun::systest {
namespace {

const std::string huskyConfig =
    "# fidoconfig of hub 2:240/1 (hpt)\n"
    "Address     2:240/1\n"
    "LockFile    hpt.lock\n"
    "\n"
    "Robot AreaFix\n"
    "RobotNames HptOwnFix\n"
    "\n"
    "Link Uplink\n"
    "Aka 2:240/5\n"
    "Password UPLINKPW\n"
    "\n"
    "Link Dora\n"
    "Aka 2:240/10\n"
    "\n"
    "Link Sven\n"
    "Aka 2:240/12\n"
    "\n"
    "NetmailArea NETMAIL ./netmail -b Msg\n"
    "BadArea     BAD     msgbase/bad -b Squish\n"
    "DupeArea    DUPES   msgbase/dupes -b Squish\n"
    "\n"
    "EchoArea FIDO.GER   msgbase/fidoger  -b Squish 2:240/5 -def 2:240/10 -r\n"
    "EchoArea LINUX.GER  msgbase/linuxger -b Squish 2:240/5 -def  # Linux\n"
    "EchoArea OS2.GER    msgbase/os2ger   -b Squish \\\n"
    "    2:240/5 -def 2:240/10 2:240/12\n"
    "EchoArea PASCAL.GER Passthrough 2:240/5 -def\n";

void writeHuskyHub(const MailSystem& system) {
    writeRobotHub(system, "FIDOCONFIG config\r\n");
    // hpt's own robot keeps away from "Areafix": it answers HptOwnFix.
    system.writeFile("config", huskyConfig);
    std::filesystem::remove(system.path("SQUISH.CFG"));
}

// The config with one text replaced.
std::string configWith(const std::string& text, const std::string& by) {
    std::string config = huskyConfig;
    const std::size_t at = config.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return config.replace(at, text.size(), by);
}

TEST(HuskyHub, LinksAndUnlinksLandInTheirLinesAndRepliesStayUnsent) {
    MailSystem system;
    writeHuskyHub(system);
    writeRequest(system, dora, password(dora), "+LINUX.GER\r-OS2.GER\r");
    const RunResult run = system.run({"SCAN"});
    ASSERT_EQ(run.exitCode, 16) << run.out;

    EXPECT_EQ(system.readFile("config"),
              configWith("EchoArea LINUX.GER  msgbase/linuxger -b Squish 2:240/5 -def  # Linux\n"
                         "EchoArea OS2.GER    msgbase/os2ger   -b Squish \\\n"
                         "    2:240/5 -def 2:240/10 2:240/12\n",
                         "EchoArea LINUX.GER msgbase/linuxger -b Squish 2:240/5.0 -def "
                         "2:240/10.0  # Linux\n"
                         "EchoArea OS2.GER msgbase/os2ger -b Squish 2:240/5.0 -def 2:240/12.0\n"));
    EXPECT_EQ(system.readFile("configOLD"), huskyConfig);
    EXPECT_FALSE(system.exists("hpt.lock"));

    // The reply waits in the netmail area for "hpt pack": not sent yet.
    const std::vector<Mail> mails = writtenMails(system);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].header.attr & MsgSent, 0u);
    EXPECT_EQ(mails[0].header.dest.node, 10);
    EXPECT_NE(mails[0].text.find("LINUX.GER            abgeschaltet --> aktiv\r"),
              std::string::npos) << mails[0].text;
    EXPECT_NE(mails[0].text.find("OS2.GER              aktiv --> abgeschaltet\r"),
              std::string::npos) << mails[0].text;
}

// Gustav (2:240/11) has no Link block: hpt would refuse its whole file for a
// link of his, so the request is refused and the file stays.
TEST(HuskyHub, ALinkOfANodeHptDoesNotKnowIsRefused) {
    MailSystem system;
    writeHuskyHub(system);
    writeRequest(system, gustav, password(gustav), "+OS2.GER\r");
    const RunResult run = system.run({"SCAN"});
    ASSERT_EQ(run.exitCode, 16) << run.out;
    const std::vector<Mail> mails = writtenMails(system);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].text.find("OS2.GER              Zugriff verweigert , kein Link in config\r"),
              std::string::npos) << mails[0].text;
    EXPECT_EQ(system.readFile("config"), huskyConfig);
    // The check names the node definitions hpt lacks.
    EXPECT_NE(system.readFile("KELDRUN.LOG").find("Warnung: Kein Link in config, 2:240/11"),
              std::string::npos);
}

// A line next to a set line is never rewritten: the change is refused with
// file and line, and nothing of the run is written.
TEST(HuskyHub, AChangeToALineOfSetIsRefused) {
    MailSystem system;
    writeHuskyHub(system);
    const std::string config = configWith("EchoArea LINUX.GER", "set x=1\nEchoArea LINUX.GER");
    system.writeFile("config", config);
    writeRequest(system, dora, password(dora), "+LINUX.GER\r");
    const RunResult run = system.run({"SCAN"});
    EXPECT_EQ(run.exitCode, 6) << run.out;
    EXPECT_NE(run.out.find("Fehler: Zeile h\xc3\xa4ngt von set, if oder [Variable] ab, nicht "
                           "ge\xc3\xa4ndert, config:24 LINUX.GER"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(system.readFile("config"), config);
    EXPECT_TRUE(writtenMails(system).empty());
    EXPECT_FALSE(system.exists("hpt.lock"));
}

// The uplink creates an area: it goes to the end of the file as hpt's
// layout with a whole path; its removal of FIDO.GER takes the line out and
// the Squish base away.
TEST(HuskyHub, CreatedAndKilledAreas) {
    MailSystem system;
    writeHuskyHub(system);
    system.makeDir("msgbase");
    for (const char* extension : {".sqd", ".sqi"}) system.writeFile(std::string("msgbase/fidoger") + extension, "x");
    writeRequest(system, uplink, password(uplink), "&NEU.GER \"Neue # Area\r");
    RunResult run = system.run({"SCAN"});
    ASSERT_EQ(run.exitCode, 16) << run.out;
    const std::string created = system.readFile("config");
    ASSERT_TRUE(created.starts_with(huskyConfig)) << created;
    const std::string line = created.substr(huskyConfig.size());
    EXPECT_TRUE(line.starts_with("EchoArea NEU.GER " + system.dir().string() + "/msgbase/"))
        << line;
    EXPECT_TRUE(line.ends_with(" -b Squish -d \"Neue\" 2:240/5.0 -def\n")) << line;

    // The uplink removes FIDO.GER (the console's KILL needs the hub's U flag).
    writeRequest(system, uplink, password(uplink), "~FIDO.GER\r");
    run = system.run({"SCAN"});
    ASSERT_EQ(run.exitCode, 16) << run.out;
    const std::string killed = system.readFile("config");
    EXPECT_EQ(killed, configWith("EchoArea FIDO.GER   msgbase/fidoger  -b Squish 2:240/5 -def "
                                 "2:240/10 -r\n",
                                 "") +
                          line);
    EXPECT_FALSE(system.exists("msgbase/fidoger.sqd"));
    EXPECT_FALSE(system.exists("msgbase/fidoger.sqi"));
    EXPECT_FALSE(system.exists("hpt.lock"));
}

// Echomail of an unknown area in hpt's BadArea: BAD creates the area, fed by
// the last system of the PATH, in hpt's layout.
TEST(HuskyHub, BadCreatesTheAreaOfHptsBadMail) {
    MailSystem system;
    writeHuskyHub(system);
    MsgLibrary api;
    ASSERT_EQ(api.openApi(2, false), 0);
    std::unique_ptr<MsgArea> bad =
        api.openArea(system.path("msgbase/bad").string(), AreaCreate, AreaTypeSquish);
    ASSERT_TRUE(bad);
    MsgHeader header;
    header.setFrom("Irgendwer");
    header.setTo("All");
    header.setSubject("Test");
    header.orig = {2, 240, 5, 0};
    std::unique_ptr<MsgMessage> msg = bad->openMsg(MsgCreate, 0);
    ASSERT_EQ(msg->write(header,
                         "FROM: 2:240/5\rREASON: No reason\rAREANAME: BAD.NEW\r\rHallo\r--- \r"
                         " * Origin: irgendwo (2:240/77)\rSEEN-BY: 240/1 5\r\x01PATH: 240/5\r",
                         "\x01" "AREA:BAD.NEW"),
              0);
    ASSERT_EQ(msg->close(), 0);
    ASSERT_EQ(bad->close(), 0);

    const RunResult run = system.run({"BAD"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string config = system.readFile("config");
    ASSERT_TRUE(config.starts_with(huskyConfig)) << config;
    const std::string line = config.substr(huskyConfig.size());
    EXPECT_TRUE(line.starts_with("EchoArea BAD.NEW " + system.dir().string() + "/msgbase/"))
        << line;
    EXPECT_TRUE(line.ends_with(" -b Squish -d \"Keine Beschreibung\" 2:240/5.0 -def\n")) << line;
    EXPECT_NE(system.readFile("KELDRUN.CFG").find("BAD.NEW"), std::string::npos);
}

// hpt's LockFile: a run waits while it exists (hpt runs), naming it, and
// leaves none behind.
TEST(HuskyHub, HptsLockFileMakesTheRunWait) {
    MailSystem system;
    writeHuskyHub(system);
    system.writeFile("hpt.lock", "");
    Process run = system.start({"/W", "DELETE"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(system.exists("hpt.lock"));
    std::filesystem::remove(system.path("hpt.lock"));
    const RunResult r = run.wait();
    EXPECT_EQ(r.exitCode, 16) << r.out;
    EXPECT_NE(r.out.find("Warte auf anderen Prozess... hpt.lock"), std::string::npos) << r.out;
    EXPECT_GT(r.out.find("Lese: config"), r.out.find("hpt.lock")) << r.out;
    EXPECT_FALSE(system.exists("hpt.lock"));
    // DELETE took the area only the uplink carried.
    EXPECT_EQ(system.readFile("config"),
              configWith("EchoArea PASCAL.GER Passthrough 2:240/5 -def\n", ""));
}

}  // namespace
}  // namespace keldrun::systest
