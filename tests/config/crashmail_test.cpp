// crashmail's prefs file as the tosser's file: what the reader takes into the
// model, and what the rewrite does to the bytes of the file.
#include <algorithm>
#include <random>

#include "config/rewrite.h"
#include "config/tosserconfig.h"
#include "writer_fixture.h"

namespace keldrun::testing {
namespace {

// The descriptions differ from those in the prefs on purpose ("JAM" here, "JAM test area" there),
// so a test can tell which of the two was kept.
const std::string mainFile = crlf({
    "ADDRESS 2:201/100",
    "CRASHMAILCFG crashmail.prefs",
    "DEFAULTAREADESCR \"Keine Beschreibung\"",
    "NEWAREAPATH msg",
    "ECHOAREA TEST.JAM A \"JAM\"",
    "ECHOAREA TEST.MSG A \"MSG\"",
    "ECHOAREA TEST.PASS A \"Pass\" #2:201/200",
});

// The prefs file crashmail's own run left (the paths filled in).
const char* const prefsLines[] = {
    "; Tiny test system.",
    "",
    "SYSOP \"Test Sysop\"",
    "AKA 2:201/100.0",
    "",
    "NODE 2:201/200.0 \"\" \"\" NOTIFY",
    "AREAFIXINFO \"afpass\" \"A\" \"\" \"\"",
    "",
    "NODE 2:201/200.1 \"\" \"\"",
    "NODE 2:201/300.0 \"\" \"\" PASSIVE",
    "NODE 2:201/400.0 \"\" \"\"",
    "",
    "AREAFIXNAME \"AreaFix\"",
    "",
    "NETMAIL \"NETMAIL\" 2:201/100.0 JAM \"/cm/msg/netmail\"",
    "",
    "AREA \"BAD\" 2:201/100.0 JAM \"/cm/msg/bad\"",
    "",
    "AREA \"DEFAULT_A\" 2:201/100.0 MSG \"/cm/msg/%l\"",
    "EXPORT 2:201/300.0",
    "",
    "; an echo area stored in JAM",
    "AREA \"TEST.JAM\" 2:201/100.0 JAM \"/cm/msg/test_jam\"",
    "EXPORT %2:201/200 .1 300",
    "DESCRIPTION \"JAM test area\"",
    "GROUP A",
    "",
    "; an echo area stored as *.msg",
    "area TEST.MSG\t2:201/100.0 msg \"/cm/msg/test_msg\"",
    "Export %2:201/200.0",
    "; kept inside the entry",
    "KEEPNUM 500",
    "export @2:201/400.0",
    "GROUP A",
    "MANDATORY",
    "",
    "; a pass-through area (no message base)",
    "AREA \"TEST.PASS\" 2:201/100.0",
    "EXPORT %2:201/200.0 !2:201/300.0",
    "DESCRIPTION \"Pass-through \\\"test\\\" area\"",
    "GROUP A",
    "",
    "AREA \"UNKNOWN.ECHO\" 2:201/100.0",
    "EXPORT %2:201/200.0",
    "UNCONFIRMED",
};

// A fresh copy for each call, so a test can edit it into its expected text.
std::vector<std::string> prefs() { return {std::begin(prefsLines), std::end(prefsLines)}; }

class CrashmailTest : public TosserFileTest {
protected:
    // end changes the line ends of crashmail's file alone; KELDRUN.CFG is the same each time.
    void writeSystem(const std::string& end = "\n") {
        write("KELDRUN.CFG", mainFile);
        write("crashmail.prefs", joined(prefs(), end));
    }
};

// Follows each form of the prefs into the model: formats, link marks, limits, options, nodes and
// robot names.
TEST_F(CrashmailTest, ReaderTakesAreasLinksAndLimits) {
    writeSystem();
    const auto screen = readConfig();
    // Counts errors only, so a warning on the screen does not fail the test.
    EXPECT_EQ(std::count_if(screen.begin(), screen.end(),
                            [](const std::string& l) { return l.starts_with("Fehler"); }),
              0);

    EXPECT_TRUE(area("NETMAIL").kind & Net);
    EXPECT_TRUE(area("BAD").kind & Bad);
    EXPECT_EQ(area("BAD").path, "/cm/msg/bad");
    // Templates and the tosser's unconfirmed entries are no areas of the hub.
    EXPECT_EQ(s.areas.find("DEFAULT_A"), nullptr);
    EXPECT_EQ(s.areas.find("UNKNOWN.ECHO"), nullptr);

    const AreaDef& jam = area("TEST.JAM");
    // All four bits have to be set. InSquishCfg stands for the tosser's file whichever tosser it
    // is, and InMainCfg shows that the entry was joined to the area from KELDRUN.CFG and did not
    // replace it.
    EXPECT_EQ(jam.kind & (InSquishCfg | InMainCfg | Echo | JamFormat),
              InSquishCfg | InMainCfg | Echo | JamFormat);
    EXPECT_EQ(jam.path, "/cm/msg/test_jam");
    EXPECT_EQ(jam.description, "JAM");   // the hub's own description stays
    // "%2:201/200 .1 300": each word continues the one before.
    EXPECT_EQ(state("TEST.JAM", "2:201/200"), Active);
    // ".1" takes zone, net and node from the word before it and becomes 2:201/200.1; "300" takes
    // zone and net and becomes 2:201/300.
    EXPECT_EQ(state("TEST.JAM", "2:201/200.1"), Active);
    EXPECT_EQ(state("TEST.JAM", "2:201/300"), Active);
    // The "%" in front of 2:201/200 marks the feed. It is kept beside the links, where the same
    // node is plain Active.
    EXPECT_EQ(jam.tosser->feed, parseFullAddress("2:201/200"));

    const AreaDef& msg = area("TEST.MSG");
    // *.msg has no bit of its own: it is what remains when neither JamFormat nor Passthru is set.
    // The entry writes "msg" in lower case, which is accepted.
    EXPECT_FALSE(msg.kind & (JamFormat | Passthru));
    EXPECT_EQ(msg.maxMsgs, 500);
    // There is no KEEPDAYS in the entry, and -1 stands for a limit that is not given.
    EXPECT_EQ(msg.days, -1);
    EXPECT_EQ(msg.links.size(), 1u);   // @: kept, no link of the hub
    EXPECT_TRUE(msg.tosser->writeOnly.findAddress(parseFullAddress("2:201/400")));
    // Compared as a whole and not by bit, so no other option may have been set along with
    // MANDATORY.
    EXPECT_EQ(msg.tosser->options, TosserMandatory);

    const AreaDef& pass = area("TEST.PASS");
    // An AREA line that ends after the address, without format and path, is a pass-through area.
    EXPECT_TRUE(pass.kind & Passthru);
    // "!" before an address makes the link read-only; it still counts as active.
    EXPECT_EQ(state("TEST.PASS", "2:201/300"), Active | ReadOnly);
    // The backslashes before the inner quotes are gone in the model. The text lies in tosser,
    // apart from the hub's own description "Pass".
    EXPECT_EQ(pass.tosser->description, "Pass-through \"test\" area");

    // The four NODE lines; the point 2:201/200.1 counts as a node of its own.
    EXPECT_EQ(s.tosserNodes.size(), 4u);
    // Names are stored in lower case: the file says "AreaFix".
    EXPECT_TRUE(s.tosserRobotNames.contains("areafix"));
}

TEST_F(CrashmailTest, ReaderRefusesWhatCrashmailRejects) {
    write("KELDRUN.CFG", mainFile);
    // Two kinds of refusal: an unknown format on the AREA line, and single bad words on an EXPORT
    // line that also has a good one.
    write("crashmail.prefs", crlf({
                                 "AREA \"TEST.JAM\" 2:201/100.0 SQUISH \"/cm/x\"",
                                 "AREA \"TEST.MSG\" 2:201/100.0 MSG \"/cm/msg/test_msg\"",
                                 "EXPORT 300 2:201/200@fidonet 2:201/200",
                             }));
    const auto screen = readConfig();
    EXPECT_TRUE(hasLine(screen, "Fehler: Ung\xc3\xbcltiger Wert abgelehnt, SQUISH (crashmail.prefs:1)"))
        << ::testing::PrintToString(screen);
    // As the first word, "300" has no address before it to continue, unlike in "%2:201/200 .1
    // 300".
    EXPECT_TRUE(hasLine(screen, "Fehler: Ung\xc3\xbcltiger Wert abgelehnt, 300 (crashmail.prefs:3)"));
    EXPECT_TRUE(
        hasLine(screen, "Fehler: Ung\xc3\xbcltiger Wert abgelehnt, 2:201/200@fidonet (crashmail.prefs:3)"));
    // A bad format costs the whole entry. The area is still in the model, since KELDRUN.CFG names
    // it, but not as one of the tosser's.
    EXPECT_EQ(s.areas.find("TEST.JAM")->kind & InSquishCfg, 0u);
    // A bad word costs only itself: the third word of the same EXPORT line still became a link.
    EXPECT_EQ(state("TEST.MSG", "2:201/200"), Active);
}

// The sample has lower-case keywords, a tab and short addresses, none of which the writer would
// produce itself. They survive only if an entry without changes is copied and not built anew from
// the model.
TEST_F(CrashmailTest, UnchangedFileKeepsEveryByte) {
    for (const std::string end : {"\n", "\r\n"}) {
        writeSystem(end);
        readConfig();
        ASSERT_EQ(rewrite(), 0);
        EXPECT_EQ(read("crashmail.prefs"), joined(prefs(), end)) << ::testing::PrintToString(end);
    }
}

TEST_F(CrashmailTest, ChangedEntriesTakeCrashmailsLayoutAndTheRestStays) {
    writeSystem();
    readConfig();
    // +TEST.MSG from 2:201/200.1, -TEST.JAM from 2:201/300, TEST.PASS removed,
    // NEW.AREA created and UNKNOWN.ECHO created over crashmail's own entry.
    area("TEST.MSG").links.insertSorted(parseFullAddress("2:201/200.1"), Active);
    // The entry's EXPORT line has to be written anew for this, and the short ".1" then becomes a
    // full address.
    area("TEST.JAM").links.removeAddress(parseFullAddress("2:201/300"));
    s.areas.removeArea(&area("TEST.PASS"));
    // UNKNOWN.ECHO is not in the model, as the reader left it out, but its entry is in the file.
    // Creating it has to replace that entry, while NEW.AREA is appended.
    for (const char* tag : {"NEW.AREA", "UNKNOWN.ECHO"}) {
        auto created = newArea();
        created->tag = tag;
        created->kind = InSquishCfg | InMainCfg | Created | Echo;
        // Lower case here, "GROUP B" in the file: the writer puts the letter in upper case.
        created->group = 'b';
        created->description = "Neu";
        created->path = std::string("/cm/msg/") + tag;
        // The uplink is what gives 2:201/200 its "%" in the written EXPORT line; among the links
        // it is merely Active.
        created->uplink = parseFullAddress("2:201/200");
        created->maxMsgs = 200;
        created->links.insertSorted(parseFullAddress("2:201/200"), Active);
        created->links.insertSorted(parseFullAddress("2:201/300"), Active | ReadOnly);
        s.areas.insertArea(created);
    }
    ASSERT_EQ(rewrite(), 0);

    // The expected text is made by editing the original lines, so whatever is not edited here must
    // come back unchanged.
    std::vector<std::string> expected = prefs();
    // Looks a line up anew for each step, because erase and insert make earlier iterators invalid.
    // In a range the second line is not part of what is erased.
    auto at = [&](const char* line) {
        return std::find(expected.begin(), expected.end(), std::string(line));
    };
    // TEST.JAM: its entry anew, one blank line after it.
    expected.erase(at("AREA \"TEST.JAM\" 2:201/100.0 JAM \"/cm/msg/test_jam\""), at("; an echo area stored as *.msg"));
    // 2:201/300 is gone and the addresses are written whole. The description is the one of the
    // prefs file, not the hub's "JAM": an area that was already there keeps the tosser's text.
    expected.insert(at("; an echo area stored as *.msg"),
                    {"AREA \"TEST.JAM\" 2:201/100.0 JAM \"/cm/msg/test_jam\"",
                     "EXPORT %2:201/200.0 2:201/200.1", "DESCRIPTION \"JAM test area\"",
                     "GROUP A", ""});
    // TEST.MSG: the comment inside it moves below the new entry.
    expected.erase(at("area TEST.MSG\t2:201/100.0 msg \"/cm/msg/test_msg\""),
                   at("; a pass-through area (no message base)"));
    // 2:201/400 is no link of the hub, yet its "@" entry comes back from tosser->writeOnly.
    // KEEPNUM and MANDATORY come back as well, in the writer's order and no longer between the
    // EXPORT lines.
    expected.insert(at("; a pass-through area (no message base)"),
                    {"AREA \"TEST.MSG\" 2:201/100.0 MSG \"/cm/msg/test_msg\"",
                     "EXPORT %2:201/200.0 2:201/200.1 @2:201/400.0", "GROUP A", "KEEPNUM 500",
                     "MANDATORY", "", "; kept inside the entry"});
    // TEST.PASS is gone, its comment above it stays.
    expected.erase(at("AREA \"TEST.PASS\" 2:201/100.0"), at("AREA \"UNKNOWN.ECHO\" 2:201/100.0"));
    // The old UNKNOWN.ECHO entry goes as a whole, with its UNCONFIRMED line. Had that stayed, the
    // next run would again not take the area.
    expected.erase(at("AREA \"UNKNOWN.ECHO\" 2:201/100.0"), expected.end());
    // Two blank lines in a row: one closes the rewritten entry, the other leads in the appended
    // one.
    expected.insert(expected.end(),
                    {"AREA \"UNKNOWN.ECHO\" 2:201/100.0 MSG \"/cm/msg/UNKNOWN.ECHO\"",
                     "EXPORT %2:201/200.0 !2:201/300.0", "DESCRIPTION \"Neu\"", "GROUP B",
                     "KEEPNUM 200", "", "", "AREA \"NEW.AREA\" 2:201/100.0 MSG \"/cm/msg/NEW.AREA\"",
                     "EXPORT %2:201/200.0 !2:201/300.0", "DESCRIPTION \"Neu\"", "GROUP B",
                     "KEEPNUM 200"});
    EXPECT_EQ(read("crashmail.prefs"), joined(expected, "\n"));

    // The next run reads what this one wrote and writes it again unchanged.
    const std::string written = read("crashmail.prefs");
    readConfig();
    ASSERT_EQ(rewrite(), 0);
    EXPECT_EQ(read("crashmail.prefs"), written);
}

// A relative path is made absolute from the working folder, and a pass-through area's path is left
// out. Both areas are new, so they are appended after the AKA line.
TEST_F(CrashmailTest, CreatedAreaGetsAnAbsolutePathAndPassThroughNone) {
    write("KELDRUN.CFG", mainFile);
    write("crashmail.prefs", "AKA 2:201/100.0\r\n");
    readConfig();
    auto created = newArea();
    created->tag = "REL";
    created->kind = InSquishCfg | Created | Echo;
    created->path = "msg/rel";
    s.areas.insertArea(created);
    auto pass = newArea();
    pass->tag = "PASS";
    pass->kind = InSquishCfg | Created | Echo | Passthru;
    pass->path = "msg/pass";
    s.areas.insertArea(pass);
    // Two ways a description gets shortened: this one ends at the carriage return, which would
    // otherwise break the line, and the 100 characters of REL are cut to 79.
    area("PASS").description = "Zeile\r" + std::string(100, 'x');
    area("REL").description = std::string(100, 'y');
    ASSERT_EQ(rewrite(), 0);
    // PASS comes before REL although it was inserted later: entries are written in the order of
    // the model and not of creation.
    EXPECT_EQ(read("crashmail.prefs"),
              crlf({"AKA 2:201/100.0", "", "AREA \"PASS\" 2:201/100.0", "DESCRIPTION \"Zeile\"",
                    "",
                    ("AREA \"REL\" 2:201/100.0 MSG \"" + folder + "/msg/rel\"").c_str(),
                    ("DESCRIPTION \"" + std::string(79, 'y') + "\"").c_str()}));
}

// crashmail refuses its whole file for an EXPORT of a node it has no NODE
// line for: such a link stays out of the entry, with a warning.
TEST_F(CrashmailTest, LinkOfANodeCrashmailDoesNotKnowStaysOut) {
    // The link stays in the model and is left out of the file alone. That is no failure, so
    // rewrite returns 0, and with the link left out the entry has nothing new to write.
    writeSystem();
    readConfig();
    area("TEST.MSG").links.insertSorted(parseFullAddress("2:201/999"), Active);
    ASSERT_EQ(rewrite(), 0);
    EXPECT_TRUE(hasLine(lines, "Warnung: Kein NODE in crashmail.prefs, nicht eingetragen, "
                               "2:201/999 TEST.MSG"))
        << ::testing::PrintToString(lines);
    // Nothing else changed: the entry stays as it was written.
    EXPECT_EQ(read("crashmail.prefs"), joined(prefs(), "\n"));
}

// Generated prefs files: whatever a file holds, a rewrite of the unchanged
// model keeps every byte, and a changed model is written once and then stays.
TEST_F(CrashmailTest, RoundTripOverGeneratedFiles) {
    // A fixed seed, so a failing round comes up again in the next run.
    std::mt19937 random(21);
    // Comments, valid lines and a bad value ("KEEPNUM abc") mixed. The draw below uses % 14, the
    // number of pieces: a new one has to raise it too.
    const char* pieces[] = {"", "; comment", "  ; indented", "SYSOP \"x\"", "EXPORT 2:201/200",
                            "export 2:201/300.0 !2:201/200 .1", "DESCRIPTION \"d \\\\ e\"",
                            "GROUP c", "KEEPDAYS 30", "KEEPNUM abc", "UNCONFIRMED", "IGNOREDUPES",
                            "BANNED 2:201/300.0", "\tGROUP\tb"};
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> lines{"AKA 2:201/100.0", "NODE 2:201/200.0 \"\" \"\""};
        for (int area = 0; area < 6; ++area) {
            // Two ways to write an AREA line: quoted and pass-through, or unquoted with JAM and a
            // path.
            lines.push_back(random() % 2 ? "AREA \"A" + std::to_string(area) + "\" 2:201/100.0"
                                         : "AREA A" + std::to_string(area) +
                                               " 2:201/100.0 JAM /cm/a" + std::to_string(area));
            // The pieces follow their AREA line, so UNCONFIRMED, BANNED or a second EXPORT can
            // land in any entry, or not at all. n is drawn once per area, from 0 to 4.
            for (unsigned n = random() % 5; n > 0; --n) lines.push_back(pieces[random() % 14]);
        }
        const std::string end = random() % 2 ? "\n" : "\r\n";
        const std::string original = joined(lines, end);
        write("KELDRUN.CFG", "ADDRESS 2:201/100\r\nCRASHMAILCFG crashmail.prefs\r\n");
        write("crashmail.prefs", original);
        readConfig();
        ASSERT_EQ(rewrite(), 0);
        // Stops at the first file that differs and prints it, since the loop goes on from what is
        // on disk.
        ASSERT_EQ(read("crashmail.prefs"), original) << original;

        readConfig();
        for (AreaDef& area : s.areas)
            if (random() % 2) area.links.insertSorted(parseFullAddress("2:201/200.1"), Active);
        // What this writes is not compared with a fixed text. The pass after it checks that the
        // result is stable: read and written again, it has to give the same bytes.
        ASSERT_EQ(rewrite(), 0);
        const std::string changed = read("crashmail.prefs");
        readConfig();
        ASSERT_EQ(rewrite(), 0);
        ASSERT_EQ(read("crashmail.prefs"), changed) << original;
    }
}

TEST_F(CrashmailTest, SquishCfgAndCrashmailCfgTogetherAreRefused) {
    // Nothing writes a SQUISH.CFG here; naming both files in KELDRUN.CFG is enough. The refusal
    // comes from checkConfig, which returns 1.
    write("KELDRUN.CFG", mainFile + "SQUISHCFG SQUISH.CFG\r\n");
    write("crashmail.prefs", "");
    readConfig();
    const auto screen = screenLines([&] { EXPECT_EQ(checkConfig(s, run), 1); });
    EXPECT_TRUE(hasLine(screen, "Fehler: SQUISHCFG und CRASHMAILCFG zusammen, nur eins erlaubt !"));
}

}  // namespace
}  // namespace keldrun::testing
