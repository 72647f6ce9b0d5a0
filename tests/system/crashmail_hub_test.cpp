// The request robot on a hub whose tosser is crashmail (CRASHMAILCFG): the
// tosser's own BANNED and MANDATORY words are honoured in requests and shown
// in %INFO, and the links land in crashmail.prefs.
#include <gtest/gtest.h>

#include <string>

#include "robot_hub.h"

namespace keldrun::systest {
namespace {

void writeCrashmailHub(const MailSystem& system) {
    writeRobotHub(system, "CRASHMAILCFG crashmail.prefs\r\n");
    system.writeFile("crashmail.prefs",
                     "AKA 2:240/1.0\n"
                     "NODE 2:240/5.0 \"\" \"\"\n"
                     "NODE 2:240/10.0 \"\" \"\"\n"
                     "NODE 2:240/12.0 \"\" \"\"\n"
                     "NETMAIL \"NETMAIL\" 2:240/1.0 MSG \"/m/netmail\"\n"
                     "AREA \"FIDO.GER\" 2:240/1.0 MSG \"/m/fidoger\"\n"
                     "EXPORT %2:240/5.0 !2:240/10.0\n"
                     "MANDATORY\n"
                     "AREA \"LINUX.GER\" 2:240/1.0 MSG \"/m/linuxger\"\n"
                     "EXPORT %2:240/5.0\n"
                     "BANNED 2:240/10.0\n"
                     "AREA \"OS2.GER\" 2:240/1.0 MSG \"/m/os2ger\"\n"
                     "EXPORT %2:240/5.0 2:240/10.0 2:240/12.0\n"
                     "AREA \"PASCAL.GER\" 2:240/1.0\n"
                     "EXPORT %2:240/5.0\n");
}

TEST(CrashmailHub, BannedAndMandatoryAreHonouredAndShown) {
    MailSystem system;
    writeCrashmailHub(system);
    writeRequest(system, dora, password(dora), "+LINUX.GER\r-FIDO.GER\r-OS2.GER\r%INFO\r");
    const RunResult run = system.run({"SCAN"});
    ASSERT_EQ(run.exitCode, 16) << run.out;
    const std::vector<Mail> mails = writtenMails(system);
    ASSERT_EQ(mails.size(), 1u);
    const std::string& text = mails[0].text;
    EXPECT_NE(text.find("LINUX.GER            Zugriff verweigert , Node gesperrt\r"),
              std::string::npos) << text;
    EXPECT_NE(text.find("FIDO.GER             Zugriff verweigert , Area ist Pflicht\r"),
              std::string::npos) << text;
    EXPECT_NE(text.find("OS2.GER              aktiv --> abgeschaltet\r"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Gesperrt      : LINUX.GER\rPflicht       : FIDO.GER\r"),
              std::string::npos) << text;
    // Only the unlink reached crashmail's file, in its own layout.
    const std::string prefs = system.readFile("crashmail.prefs");
    EXPECT_NE(prefs.find("AREA \"OS2.GER\" 2:240/1.0 MSG \"/m/os2ger\"\n"
                         "EXPORT %2:240/5.0 2:240/12.0\n\n"
                         "AREA \"PASCAL.GER\""),
              std::string::npos) << prefs;
    EXPECT_NE(prefs.find("EXPORT %2:240/5.0 !2:240/10.0\nMANDATORY\n"), std::string::npos);
}

TEST(CrashmailHub, TheUplinkMayLeaveAMandatoryArea) {
    MailSystem system;
    writeCrashmailHub(system);
    writeRequest(system, uplink, password(uplink), "-FIDO.GER\r");
    const RunResult run = system.run({"SCAN"});
    ASSERT_EQ(run.exitCode, 16) << run.out;
    EXPECT_NE(system.readFile("crashmail.prefs").find("EXPORT !2:240/10.0\nMANDATORY\n"),
              std::string::npos) << system.readFile("crashmail.prefs");
}

// Areas removed and renamed by request reach crashmail's file: the removed
// one gone, the renamed one under its new tag at the end. A tag or a path
// crashmail would cut is refused (this test's folder is deep: every new path
// under it is too long).
TEST(CrashmailHub, RemovedRenamedAndRefusedAreas) {
    MailSystem system;
    writeCrashmailHub(system);
    const std::string longTag(80, 'L');
    writeRequest(system, uplink, password(uplink),
                 "&NEU.GER \"Neue deutsche Area\r~FIDO.GER\r#LINUX.GER LINUX.NEU\r"
                 "#OS2.GER " + longTag + "\r");
    const RunResult run = system.run({"SCAN"});
    ASSERT_EQ(run.exitCode, 16) << run.out;
    const std::vector<Mail> mails = writtenMails(system);
    ASSERT_FALSE(mails.empty());
    const std::string newPath = system.dir().string() + "/msgbase/NEUGER";
    ASSERT_GT(newPath.size(), 79u);
    EXPECT_NE(mails[0].text.find("Fehler: Pfad zu lang, Area abgelehnt, " + newPath + "\r"),
              std::string::npos) << mails[0].text;
    EXPECT_NE(mails[0].text.find("Fehler: Ung\x81ltiger Areaname abgelehnt, " + longTag + "\r"),
              std::string::npos) << mails[0].text;
    const std::string prefs = system.readFile("crashmail.prefs");
    EXPECT_EQ(prefs.find("FIDO.GER"), std::string::npos) << prefs;
    EXPECT_EQ(prefs.find("NEU.GER"), std::string::npos) << prefs;
    EXPECT_TRUE(prefs.ends_with("EXPORT %2:240/5.0 2:240/10.0 2:240/12.0\n"
                                "AREA \"PASCAL.GER\" 2:240/1.0\nEXPORT %2:240/5.0\n\n"
                                "AREA \"LINUX.NEU\" 2:240/1.0 MSG \"/m/linuxger\"\n"
                                "EXPORT %2:240/5.0\nBANNED 2:240/10.0\n"))
        << prefs;
}

}  // namespace
}  // namespace keldrun::systest
