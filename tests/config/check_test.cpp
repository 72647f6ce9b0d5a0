// The configuration check: errors, warnings, the Managed mark.
#include "config_fixture.h"

namespace keldrun::testing {
namespace {

using Check = ConfigTest;

// One valid line for each setting the check asks for. The keyword stands first in each line,
// because mainWith leaves lines out by how they begin.
const char* const completeMain[] = {
    "ADDRESS 2:240/1",
    "DEFAULTAREADESCR Standard",
    "RESCANCOMMAND squish rescan",
    "OLDAREASCFG OLDAREAS.CFG",
    "NEWAREAPATH msgbase",
    "NEWAREAFLAGS -$",
    "NEWAREAGROUP A",
    "DEFAULTAREAFLAGS +R",
    "DEFAULTNODEFLAGS +K",
    "DEFAULTNODEGROUPS A",
};

// Joins completeMain and the extra lines. without is matched as a prefix at position 0, so
// "DEFAULTAREADESCR" leaves out one line while "DEFAULTAREA" would leave out two. The extra lines
// are added after that and are not filtered; with without null the whole set stays.
std::string mainWith(std::initializer_list<const char*> extra, const char* without = nullptr) {
    std::string text;
    for (const char* line : completeMain)
        if (without == nullptr || std::string_view(line).rfind(without, 0) != 0)
            text += std::string(line) + "\r\n";
    for (const char* line : extra) text += std::string(line) + "\r\n";
    return text;
}

// Compares the result inside the lambda, since screenLines hands back the captured lines and not
// the return value. checkConfig works on the caller's s, so the Managed marks can be looked at
// afterwards.
std::vector<std::string> check(Settings& s, const RunState& run, int expected) {
    return screenLines([&] { EXPECT_EQ(checkConfig(s, run), expected); });
}

// OS2.GER and NETMAIL stand in both the main and the Squish file and get the mark. MAINONLY, BAD
// and GONE each stand in just one of the three files and stay without it.
TEST_F(Check, CompleteConfigurationPassesAndMarksManaged) {
    readAll(mainWith({"NODEDEF 5", "W:x", "G:A", "F:+K", "END", "ECHOAREA OS2.GER A +R",
                      "NETAREA NETMAIL", "NETAREA MAINONLY"}),
            crlf({"ECHOAREA OS2.GER os2ger 2:240/5", "NETAREA NETMAIL netmail",
                  "BADAREA BAD bad", "DUPEAREA DUPES dupes"}),
            crlf({"ECHOAREA GONE A +R \"alt\""}));
    auto lines = check(s, run, 0);
    // The heading alone: a net area missing from the Squish file and the bad and dupe areas
    // missing from the main file draw no complaint.
    EXPECT_EQ(lines, (std::vector<std::string>{"Überprüfe Konfiguration"}));
    EXPECT_TRUE(s.areas.find("OS2.GER")->kind & Managed);
    EXPECT_TRUE(s.areas.find("NETMAIL")->kind & Managed);
    EXPECT_FALSE(s.areas.find("MAINONLY")->kind & Managed);
    EXPECT_FALSE(s.areas.find("BAD")->kind & Managed);
    EXPECT_FALSE(s.areas.find("GONE")->kind & Managed);
}

// Leaves out one setting at a time. The result follows the weight of the problem and not the word
// in the text: a missing DEFAULTNODEFLAGS prints "Fehler" and still gives 0.
TEST_F(Check, SettingsTable) {
    struct Case { const char* without; const char* line; int result; };
    const Case cases[] = {
        {"DEFAULTAREADESCR", "Fehler: DEFAULTAREADESCR fehlt !", 1},
        {"RESCANCOMMAND", "Warnung: RESCANCOMMAND fehlt !", 0},
        {"OLDAREASCFG", "Fehler: OLDAREASCFG fehlt !", 1},
        {"NEWAREAPATH", "Fehler: NEWAREAPATH fehlt !", 1},
        {"NEWAREAFLAGS", "Fehler: NEWAREAFLAGS fehlt !", 1},
        {"NEWAREAGROUP", "Fehler: NEWAREAGROUP fehlt !", 1},
        {"DEFAULTAREAFLAGS", "Fehler: DEFAULTAREAFLAGS fehlt !", 0},   // a warning all the same
        {"DEFAULTNODEFLAGS", "Fehler: DEFAULTNODEFLAGS fehlt !", 0},
        {"DEFAULTNODEGROUPS", "Fehler: DEFAULTNODEGROUPS fehlt !", 1},
    };
    for (const Case& c : cases) {
        // A fresh model for each round. Otherwise the RESCANCOMMAND read in the first round could
        // still stand in s when the second round leaves it out.
        s = Settings{};
        run = RunState{};
        readAll(mainWith({}, c.without), "");
        auto lines = check(s, run, c.result);
        EXPECT_EQ(lines, (std::vector<std::string>{"Überprüfe Konfiguration", c.line})) << c.without;
        // What TearDown does between tests has to happen here between rounds, so that no round
        // starts with the output state of the one before.
        closeLog();
        resetOutput();
    }
}

// With crashmail: NEWAREAFLAGS may be left out; a node crashmail has no NODE
// line for, and an AREAFIXNAME that is one of the robot's names, are warned of.
TEST_F(Check, CrashmailsNodesAndRobotNames) {
    // ADDRESS 2:240/1 completes NODEDEF 5 and 6 to 2:240/5 and 2:240/6, and the prefs have a NODE
    // for the first alone. ALIAS Areafix meets AREAFIXNAME "AreaFix" although the case differs;
    // "CrashFix" is no name of the robot and passes.
    readAll(mainWith({"CRASHMAILCFG crashmail.prefs", "ALIAS Areafix", "NODEDEF 5", "W:x", "G:A",
                      "F:+K", "END", "NODEDEF 6", "W:y", "G:A", "F:+K", "END",
                      "ECHOAREA OS2.GER A +R"},
                     "NEWAREAFLAGS"),
            crlf({"NODE 2:240/5.0 \"\" \"\"", "AREAFIXNAME \"AreaFix\"",
                  "AREAFIXNAME \"CrashFix\"", "AREA OS2.GER 2:240/1.0",
                  "EXPORT 2:240/5.0"}));
    // Both findings are warnings, so the result stays 0.
    const auto lines = check(s, run, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "\xc3\x9c" "berpr\xc3\xbc" "fe Konfiguration",
                         "Warnung: Kein NODE in crashmail.prefs, 2:240/6",
                         "Warnung: AREAFIXNAME ist ein Name des Robots, AreaFix",
                     }));
}

TEST_F(Check, EveryProblemOfOneRunIsReported) {
    // Each area lacks something else: BARE.MAIN has a group but no path or links, NOGROUP a path
    // but no group, and MAINONLY, OLDBARE and SQUISHONLY stand in one file each. NETONLY and NETSQ
    // are there to show that net areas found in one file alone are passed over.
    readAll(mainWith({"NODEDEF 5", "END", "NODEDEF 6", "W:x", "G:A", "F:+K", "END",
                      "ECHOAREA MAINONLY A +R", "ECHOAREA NOGROUP", "ECHOAREA BARE.MAIN X",
                      "NETAREA NETONLY"},
                     "DEFAULTAREADESCR"),
            crlf({"ECHOAREA SQUISHONLY sq 2:240/5", "ECHOAREA NOGROUP ng",
                  "ECHOAREA BARE.MAIN", "NETAREA NETSQ ns"}),
            crlf({"ECHOAREA OLDBARE"}));
    // With the trace on, a node's address is printed before its problems. That is why the
    // faultless 2:240/6 shows up at all.
    run.traceMode = true;
    auto lines = check(s, run, 1);
    // The order counts too: settings, then the nodes with the last NODEDEF first, then the areas
    // by tag. MAINONLY and OLDBARE are not asked for a path or nodes, as they have no Squish line.
    std::vector<std::string> expected{
        "Überprüfe Konfiguration",
        "Fehler: DEFAULTAREADESCR fehlt !",
        "2:240/6",
        "2:240/5",
        "Fehler: Passwort fehlt, 2:240/5",
        "Warnung: Keine Gruppen angegeben, 2:240/5",
        "Warnung: Keine Flags angegeben, 2:240/5",
        "Fehler: Kein Pfad angegeben, BARE.MAIN",
        "Warnung: Keine Nodes angegeben, BARE.MAIN",
        "Warnung: Keine Beschreibung angegeben, BARE.MAIN",
        "Warnung: Keine Area-Flags angegeben, BARE.MAIN",
        "Warnung: Keine Beschreibung angegeben, MAINONLY",
        "Fehler: Area ist nicht in SQUISH-Konfigurationsdatei, MAINONLY",
        "Warnung: Keine Nodes angegeben, NOGROUP",
        "Fehler: Keine Gruppe angegeben, NOGROUP",
        "Warnung: Keine Beschreibung angegeben, NOGROUP",
        "Warnung: Keine Area-Flags angegeben, NOGROUP",
        "Fehler: Keine Gruppe angegeben, OLDBARE",
        "Warnung: Keine Beschreibung angegeben, OLDBARE",
        "Warnung: Keine Area-Flags angegeben, OLDBARE",
        "Fehler: Area ist nicht in KELDRUN-Konfigurationsdatei, SQUISHONLY",
    };
    EXPECT_EQ(lines, expected);
    // An error does not take the mark away: NOGROUP has no group, but it stands in both files.
    EXPECT_TRUE(s.areas.find("NOGROUP")->kind & Managed);
}

}  // namespace
}  // namespace keldrun::testing
