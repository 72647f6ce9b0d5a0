// keldrun ADOPT on a hub whose tosser file (SQUISH.CFG, crashmail.prefs,
// fidoconfig) carries areas KELDRUN.CFG lacks:
// every run but ADOPT ends at the check; ADOPT takes them in with the new-area
// defaults and the tosser's feed as uplink, writes only KELDRUN.CFG, and a
// second ADOPT takes nothing and writes nothing.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace keldrun::systest {
namespace {

// In the layout the write-back gives it, so that what ADOPT adds is all that
// changes.
const std::string mainConfig = crlf(
    "ADDRESS           2:240/1\n"
    "LOGFILE           KELDRUN.LOG\n"
    "LOGLEVEL          15\n"
    "NETMAIL           netmail/\n"
    "OLDAREASCFG       OLDAREAS.CFG\n"
    "DEFAULTAREADESCR  \"Keine Beschreibung\"\n"
    "DEFAULTAREAFLAGS  +R\n"
    "DEFAULTNODEFLAGS  +R\n"
    "DEFAULTNODEGROUPS A\n"
    "NEWAREAPATH       msgbase/\n"
    "NEWAREAFLAGS      -$\n"
    "NEWAREAGROUP      B\n"
    "SERIAL 00000100\n"
    "NODEDEF 2:240/5.0 \nGroups: AB\nPassword: UPLINKPW\nEND\n"
    "NODEDEF 2:240/10.0 \nGroups: AB\nPassword: geheim\nEND\n"
    "ECHOAREA FIDO.GER             A \"Fido-Technik\" +R #2:240/5 \n");

struct TosserCase {
    const char* name;
    const char* setting;   // the KELDRUN.CFG line naming the tosser file
    const char* file;
    std::string text;
    // The lines ADOPT appends to KELDRUN.CFG.
    std::string adopted;
};

const TosserCase tosserCases[] = {
    {"SQUISHCFG", "SQUISHCFG SQUISH.CFG\r\n", "SQUISH.CFG",
     crlf("ADDRESS 2:240/1\n"
          "NETAREA  NETMAIL     netmail\n"
          "ECHOAREA FIDO.GER    msgbase/fidoger  -$ 2:240/5\n"
          "ECHOAREA LINUX.GER   msgbase/linuxger -$ 2:240/5 2:240/10\n"
          "ECHOAREA OS2.GER     msgbase/os2ger   -0 2:240/10\n"),
     // SQUISH.CFG marks no feed: the areas come without uplink (active
     // links stand in the tosser's line only).
     crlf("ECHOAREA LINUX.GER            B \"Keine Beschreibung\" +R \n"
          "ECHOAREA OS2.GER              B \"Keine Beschreibung\" +R \n")},
    {"CRASHMAILCFG", "CRASHMAILCFG crashmail.prefs\r\n", "crashmail.prefs",
     "AKA 2:240/1.0\n"
     "NODE 2:240/5.0 \"\" \"\"\n"
     "NODE 2:240/10.0 \"\" \"\"\n"
     "NETMAIL \"NETMAIL\" 2:240/1.0 MSG \"/m/netmail\"\n"
     "AREA \"FIDO.GER\" 2:240/1.0 MSG \"/m/fidoger\"\n"
     "EXPORT %2:240/5.0\n"
     "AREA \"LINUX.GER\" 2:240/1.0 MSG \"/m/linuxger\"\n"
     "EXPORT %2:240/5.0 2:240/10.0\n"
     "DESCRIPTION \"Linux deutsch\"\n"
     "AREA \"OS2.GER\" 2:240/1.0\n"
     "EXPORT 2:240/10.0\n",
     crlf("ECHOAREA LINUX.GER            B \"Linux deutsch\" +R #2:240/5 \n"
          "ECHOAREA OS2.GER              B \"Keine Beschreibung\" +R \n")},
    {"FIDOCONFIG", "FIDOCONFIG config\r\n", "config",
     "Address 2:240/1\n"
     "Link Uplink\nAka 2:240/5\n"
     "Link Downlink\nAka 2:240/10\n"
     "NetmailArea NETMAIL /m/netmail -b Squish\n"
     "EchoArea FIDO.GER /m/fidoger -b Squish 2:240/5 -def\n"
     "EchoArea LINUX.GER /m/linuxger -b Squish -d \"Linux deutsch\" 2:240/5.0 -def 2:240/10\n"
     "EchoArea OS2.GER Passthrough 2:240/10\n",
     crlf("ECHOAREA LINUX.GER            B \"Linux deutsch\" +R #2:240/5 \n"
          "ECHOAREA OS2.GER              B \"Keine Beschreibung\" +R \n")},
};

TEST(Adoption, TakesTheTosserAreasKeldrunLacksOnceAndTouchesNothingElse) {
    for (const TosserCase& c : tosserCases) {
        SCOPED_TRACE(c.name);
        MailSystem system;
        system.writeFile("KELDRUN.CFG", c.setting + mainConfig);
        system.writeFile(c.file, c.text);
        system.writeFile("OLDAREAS.CFG", "");
        system.makeDir("netmail");

        // Without the areas in KELDRUN.CFG every run ends at the check.
        RunResult run = system.run({"SCAN"});
        EXPECT_EQ(run.exitCode, 3) << run.out;

        run = system.run({"ADOPT"});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find("Übernehme Area: LINUX.GER\n"
                               "Übernehme Area: OS2.GER\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("[2] Areas übernommen\n"), std::string::npos) << run.out;
        const std::string log = system.readFile("KELDRUN.LOG");
        EXPECT_NE(log.find("KELD \x9A" "bernehme Area: OS2.GER\r\n"), std::string::npos) << log;
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), c.setting + mainConfig + c.adopted);
        EXPECT_EQ(system.readFile(c.file), c.text);

        // The areas are managed now: the hub works, and ADOPT has nothing left.
        run = system.run({"QUERY", "2:240/10"});
        EXPECT_EQ(run.exitCode, 16) << run.out;
        const std::string adopted = system.readFile("KELDRUN.CFG");
        run = system.run({"ADOPT"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find("[0] Areas übernommen\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Übernehme Area"), std::string::npos) << run.out;
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), adopted);
        EXPECT_EQ(system.readFile(c.file), c.text);
    }
}

}  // namespace
}  // namespace keldrun::systest
