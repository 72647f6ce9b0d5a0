// Husky's fidoconfig as the tosser's file: what the reader takes into the
// model as hpt would, and what the rewrite does to the bytes of the files.
#include <algorithm>
#include <random>

#include "config/rewrite.h"
#include "config/tosserconfig.h"
#include "model/catalog.h"
#include "writer_fixture.h"

namespace keldrun::testing {
namespace {

// Each area's description differs from the -d text in the config, if there is one, so the two
// sources can be told apart.
const std::string mainFile = crlf({
    "ADDRESS 2:240/1",
    "FIDOCONFIG config",
    "DEFAULTAREADESCR \"Keine Beschreibung\"",
    "NEWAREAPATH msgbase",
    "NEWAREAFLAGS -$",
    "ECHOAREA SQ.AREA A \"Squish\" #2:240/5",
    "ECHOAREA JAM.AREA A \"JAM\"",
    "ECHOAREA MSG.AREA A \"Msg\"",
    "ECHOAREA PASS.AREA A \"Pass\"",
});

// A minimal Husky hub, with a few more of hpt's forms.
const char* const configLines[] = {
    "# fidoconfig of hub 2:240/1 (hpt)",
    "Address     2:240/1",
    "MsgBaseDir  /hub/msgbase",
    "LockFile    /hub/hpt.lock",
    "",
    "Robot AreaFix",
    "RobotNames HptOwnFix",
    "",
    "Link Uplink",
    "Aka 2:240/5",
    "Password UPPW",
    "",
    "Link Downlink",
    "Aka 2:240/10",
    "areafixAutoCreateFile created",
    "",
    "Link Point",
    "Aka 2:240/10.1",
    "",
    "NetmailArea NETMAIL /hub/msgbase/netmail -b Squish",
    "BadArea     BAD     /hub/msgbase/bad     -b Squish",
    "DupeArea    DUPES   /hub/msgbase/dupes   -b Squish",
    "LocalArea   LOCAL   /hub/msgbase/local   -b Squish",
    "",
    "# echo areas",
    "EchoArea SQ.AREA   /hub/msgbase/sq.area  -b Squish -d \"Squish area\" -$m 500 -p 30 "
    "2:240/5 -def 2:240/10 -r  # fed by 2:240/5",
    "echoarea JAM.AREA  /hub/msgbase/jam.area -B JAM -g Pvt 2:240/5.0@fidonet 2:240/10.1 -w -lr 5",
    "EchoArea MSG.AREA  /hub/msgbase/msg.area -b Msg -a 2:240/1.0 \\",
    "    2:240/5 2:240/10 -mn",
    "EchoArea PASS.AREA Passthrough 2:240/5 2:240/10",
};

// A copy for each call; the tests edit it into the text they expect.
std::vector<std::string> config() { return {std::begin(configLines), std::end(configLines)}; }

class FidoConfigTest : public TosserFileTest {
protected:
    // Only the fidoconfig file takes end; KELDRUN.CFG keeps its own line ends.
    void writeSystem(const std::string& end = "\n") {
        write("KELDRUN.CFG", mainFile);
        write("config", joined(config(), end));
    }
    // A created area as the run makes it.
    void create(const char* tag, const char* path, std::uint32_t format = SquishFormat) {
        // The area has a link to the uplink and a read-only link, so the written line shows both
        // marks. format may also be Passthru, and then the path is not written.
        auto created = newArea();
        created->tag = tag;
        created->kind = InSquishCfg | InMainCfg | Created | Echo | format;
        created->group = 'A';
        // The writer has to stop before " # ": hpt takes it as a comment even inside quotes, and
        // the links after it would be lost. The expected lines have "Neu".
        created->description = "Neu # mit \"Zeichen\"";
        created->path = path;
        // Set to 2:240/5 for each area; a test that needs another feed changes it after the call.
        created->uplink = parseFullAddress("2:240/5");
        created->maxMsgs = 200;
        created->links.insertSorted(parseFullAddress("2:240/5"), Active);
        created->links.insertSorted(parseFullAddress("2:240/10"), Active | ReadOnly);
        s.areas.insertArea(created);
    }
    // Counts lines that begin with "Fehler"; warnings do not count.
    std::size_t errors(const std::vector<std::string>& screen) {
        return std::count_if(screen.begin(), screen.end(),
                             [](const std::string& l) { return l.starts_with("Fehler"); });
    }
};

TEST_F(FidoConfigTest, ReaderTakesAreasLinksAndFacts) {
    writeSystem();
    const auto screen = readConfig();
    EXPECT_EQ(errors(screen), 0u) << ::testing::PrintToString(screen);

    EXPECT_EQ(area("NETMAIL").kind & (Net | SquishFormat), Net | SquishFormat);
    EXPECT_EQ(area("NETMAIL").path, "/hub/msgbase/netmail");
    EXPECT_TRUE(area("BAD").kind & Bad);
    EXPECT_TRUE(area("DUPES").kind & Dupe);
    EXPECT_EQ(s.areas.find("LOCAL"), nullptr);
    // A local area is not taken in as an area, but its tag is remembered, in lower case, so that
    // no new area can take it.
    EXPECT_TRUE(s.husky.localTags.contains("local"));

    const AreaDef& sq = area("SQ.AREA");
    EXPECT_EQ(sq.kind & (InSquishCfg | InMainCfg | Echo | SquishFormat),
              InSquishCfg | InMainCfg | Echo | SquishFormat);
    // "-$m 500" and "-p 30" give the two limits. The "2:240/5" in the comment at the end of the
    // line is not read as another link.
    EXPECT_EQ(sq.maxMsgs, 500);
    EXPECT_EQ(sq.days, 30);
    EXPECT_EQ(sq.tosser->description, "Squish area");
    // -def after an address marks the feed, as "%" does for crashmail.
    EXPECT_EQ(sq.tosser->feed, parseFullAddress("2:240/5"));
    EXPECT_EQ(state("SQ.AREA", "2:240/5"), Active);
    // The -r after the address belongs to that link and not to the whole area.
    EXPECT_EQ(state("SQ.AREA", "2:240/10"), Active | ReadOnly);

    const AreaDef& jam = area("JAM.AREA");
    EXPECT_TRUE(jam.kind & JamFormat);
    // Keyword and option may be written in any case ("echoarea", "-B JAM"). The domain in
    // 2:240/5.0@fidonet is accepted and dropped, where the crashmail reader refuses one.
    EXPECT_EQ(state("JAM.AREA", "2:240/5"), Active);
    EXPECT_EQ(jam.links.size(), 1u);   // -w: kept, no link of the hub
    EXPECT_TRUE(jam.tosser->writeOnly.findAddress(parseFullAddress("2:240/10.1")));

    const AreaDef& msg = area("MSG.AREA");
    EXPECT_FALSE(msg.kind & (SquishFormat | JamFormat | Passthru));
    // From "-a 2:240/1.0"; point 0 and no point are the same address.
    EXPECT_EQ(msg.aka, parseFullAddress("2:240/1"));
    EXPECT_EQ(state("MSG.AREA", "2:240/10"), Active);   // from the continuation line

    EXPECT_TRUE(area("PASS.AREA").kind & Passthru);
    // The word Passthrough stands where the path would be, so the path stays empty.
    EXPECT_EQ(area("PASS.AREA").path, "");

    // The Link blocks 2:240/5, 2:240/10 and 2:240/10.1, the point counted on its own.
    EXPECT_EQ(s.tosserNodes.size(), 3u);
    EXPECT_TRUE(s.tosserNodesListed);
    // The one name comes from the RobotNames line; "Robot AreaFix" opens a block and adds none.
    EXPECT_EQ(s.tosserRobotNames.size(), 1u);
    EXPECT_TRUE(s.tosserRobotNames.contains("hptownfix"));
    EXPECT_EQ(s.husky.lockFile, "/hub/hpt.lock");
    ASSERT_EQ(s.husky.createFiles.size(), 1u);
    // The file named by areafixAutoCreateFile in the Downlink block. The rewrite puts areas fed by
    // that node there and not in the main file.
    EXPECT_EQ(s.husky.createFiles[0].second, "created");
    EXPECT_EQ(s.tosserCfg(), "config");
    // Finds the lock file from the name of the config alone, without the model, and has to agree
    // with what the reader stored.
    EXPECT_EQ(huskyLockFile("config"), "/hub/hpt.lock");
}

// Comments by hpt's rule: first on the line, or with white space on both
// sides; inside quotes too (the rest of the line is lost, links included).
TEST_F(FidoConfigTest, CommentsContinuationsAndCommentChar) {
    write("KELDRUN.CFG", mainFile);
    // JAM.AREA comes twice: the first line is refused for its "#2:240/10", and the second is the
    // one that gives the area its path.
    write("config", crlf({
                        "Link Uplink", "Aka 2:240/5", "Link Downlink", "Aka 2:240/10",
                        "EchoArea SQ.AREA /m/sq -d \"One # two\" -p 30 2:240/5",
                        "EchoArea JAM.AREA /m/jam#x -b Jam 2:240/5 #2:240/10",
                        "   # EchoArea GONE /m/gone 2:240/5",
                        "EchoArea JAM.AREA /m/jam#x -b Jam 2:240/5",
                        "EchoArea MSG.AREA /m/msg -b Msg \\",
                        "2:240/5 \\",
                        "2:240/10\\",
                        "commentChar ;",
                        "EchoArea PASS.AREA Passthrough 2:240/5 # ; 2:240/10",
                    }));
    const auto screen = readConfig();
    // The text ends at the " # " inside the quotes. "-p 30" and the link lie behind it, so days
    // keeps -1 and there are no links.
    EXPECT_EQ(area("SQ.AREA").days, -1);
    EXPECT_TRUE(area("SQ.AREA").links.empty());
    // hpt's own reading of the cut description: its last character goes too.
    EXPECT_EQ(area("SQ.AREA").tosser->description, "On");
    // A "#" with no white space around it is part of the word.
    EXPECT_EQ(area("JAM.AREA").path, "/m/jam#x");
    EXPECT_EQ(s.areas.find("GONE"), nullptr);
    // "#2:240/10" is no comment and no address: hpt refuses the line.
    EXPECT_TRUE(hasLine(screen, "Fehler: Ung\xc3\xbcltiger Wert abgelehnt, #2:240/10 (config:6)"))
        << ::testing::PrintToString(screen);
    // "2:240/10\" does not continue: hpt refuses the word.
    EXPECT_TRUE(hasLine(screen, "Fehler: Ung\xc3\xbcltiger Wert abgelehnt, 2:240/10\\ (config:9)"));
    // After commentChar ";", "#" is a word like any other.
    EXPECT_TRUE(hasLine(screen, "Fehler: Ung\xc3\xbcltiger Wert abgelehnt, # (config:13)"));
}

// Missing -b: Squish before any EchoAreaDefaults line, *.msg after one (even
// OFF); the defaults' links and values go to the following areas.
TEST_F(FidoConfigTest, EchoAreaDefaults) {
    write("KELDRUN.CFG", mainFile);
    // The four areas stand before any defaults, under defaults, after OFF and under new defaults,
    // in that order.
    write("config", crlf({
                        "Link Uplink", "Aka 2:240/5", "Link Downlink", "Aka 2:240/10",
                        "EchoArea SQ.AREA /m/sq 2:240/10",
                        "EchoAreaDefaults -$m 100 2:240/5",
                        "EchoArea JAM.AREA /m/jam -b Jam -$m 7 2:240/10",
                        "EchoAreaDefaults OFF",
                        "EchoArea MSG.AREA /m/msg 2:240/10",
                        "EchoAreaDefaults Passthrough -p 3",
                        "EchoArea PASS.AREA 2:240/10",
                    }));
    const auto screen = readConfig();
    EXPECT_EQ(errors(screen), 0u) << ::testing::PrintToString(screen);
    EXPECT_TRUE(area("SQ.AREA").kind & SquishFormat);
    EXPECT_TRUE(area("JAM.AREA").kind & JamFormat);
    // The area's own "-$m 7" wins over the 100 of the defaults.
    EXPECT_EQ(area("JAM.AREA").maxMsgs, 7);
    // Links add up where values replace each other: 2:240/5 comes from the defaults, while the
    // line itself names 2:240/10.
    EXPECT_EQ(state("JAM.AREA", "2:240/5"), Active);
    EXPECT_EQ(area("MSG.AREA").kind & (SquishFormat | JamFormat), 0u);
    // OFF clears the values and links as well: neither the 100 nor 2:240/5 reaches this area.
    EXPECT_EQ(area("MSG.AREA").maxMsgs, -1);
    EXPECT_EQ(state("MSG.AREA", "2:240/5"), 0);
    // With Passthrough in the defaults the area line needs no path; the address follows the tag at
    // once.
    EXPECT_TRUE(area("PASS.AREA").kind & Passthru);
    EXPECT_EQ(area("PASS.AREA").days, 3);
}

TEST_F(FidoConfigTest, VariablesConditionsAndIncludes) {
    write("KELDRUN.CFG", mainFile);
    // Uses [base], which is set in the including file, so this also shows that variables reach
    // into an include.
    write("sub/areas", crlf({"EchoArea JAM.AREA [base]/jam -b Jam 2:240/5"}));
    // The branches that must not be taken carry a path under /wrong, so a wrong choice shows in
    // the area's path.
    write("config", crlf({
                        "Link Uplink", "Aka 2:240/5",
                        "set base=/m",
                        "if [module]==hpt",
                        "EchoArea SQ.AREA [base]/sq -b Squish 2:240/5",
                        "else",
                        "EchoArea SQ.AREA /wrong/sq -b Squish 2:240/5",
                        "endif",
                        "ifdef nosuchvariable",
                        "EchoArea MSG.AREA /wrong/msg 2:240/5",
                        "endif",
                        "include sub/areas",
                    }));
    const auto screen = readConfig();
    EXPECT_EQ(errors(screen), 0u) << ::testing::PrintToString(screen);
    EXPECT_EQ(area("SQ.AREA").path, "/m/sq");
    EXPECT_EQ(area("JAM.AREA").path, "/m/jam");
    // The area itself exists, because KELDRUN.CFG names it. That the ifdef branch was skipped
    // shows in the missing InSquishCfg.
    EXPECT_EQ(s.areas.find("MSG.AREA")->kind & InSquishCfg, 0u);
}

TEST_F(FidoConfigTest, ReaderRefusesWhatHptRejects) {
    write("KELDRUN.CFG", mainFile);
    // One fault for each line: an unknown format, a word that is neither a path nor Passthrough,
    // and an address without a zone. 240/5 is not completed from the hub's address or from a link
    // before it.
    write("config", crlf({
                        "Link Uplink", "Aka 2:240/5",
                        "EchoArea SQ.AREA /m/sq -b Hudson 2:240/5",
                        "EchoArea JAM.AREA nopath 2:240/5",
                        "EchoArea MSG.AREA /m/msg 240/5",
                    }));
    const auto screen = readConfig();
    EXPECT_TRUE(hasLine(screen, "Fehler: Ung\xc3\xbcltiger Wert abgelehnt, Hudson (config:3)"));
    EXPECT_TRUE(hasLine(screen, "Fehler: Ung\xc3\xbcltiger Wert abgelehnt, nopath (config:4)"));
    EXPECT_TRUE(hasLine(screen, "Fehler: Ung\xc3\xbcltiger Wert abgelehnt, 240/5 (config:5)"));
    // One bad word costs the whole line here. The areas remain in the model from KELDRUN.CFG,
    // without InSquishCfg.
    for (const char* tag : {"SQ.AREA", "JAM.AREA", "MSG.AREA"})
        EXPECT_EQ(area(tag).kind & InSquishCfg, 0u) << tag;
}

TEST_F(FidoConfigTest, UnchangedFileKeepsEveryByte) {
    // The sample's uneven blanks, lower-case keyword and continued line would not come out of the
    // writer that way, so this holds only if unchanged lines are copied.
    for (const std::string end : {"\n", "\r\n"}) {
        writeSystem(end);
        readConfig();
        ASSERT_EQ(rewrite(), 0);
        EXPECT_EQ(read("config"), joined(config(), end)) << ::testing::PrintToString(end);
    }
}

TEST_F(FidoConfigTest, ChangedLinesTakeHptsLayoutAndTheRestStays) {
    // The Downlink's creation file has to exist and be included, so that an area written there is
    // found again by the next read.
    write("created", "# areas hpt created\n");
    writeSystem();
    std::vector<std::string> expected = config();
    expected.push_back("include created");
    // Replaces the config that writeSystem wrote with one that includes the creation file.
    write("config", joined(expected, "\n"));
    readConfig();
    // +SQ.AREA from 2:240/10.1, -JAM.AREA from 2:240/5, MSG.AREA's -$m,
    // PASS.AREA removed, NEW.AREA created (fed by 2:240/5: the main file),
    // DOWN.AREA created from the downlink (its creation file).
    area("SQ.AREA").links.insertSorted(parseFullAddress("2:240/10.1"), Active);
    // The only link of the hub in this area. The write-only 2:240/10.1 is kept apart and stays in
    // the line with its -w.
    area("JAM.AREA").links.removeAddress(parseFullAddress("2:240/5"));
    area("MSG.AREA").maxMsgs = 50;
    s.areas.removeArea(&area("PASS.AREA"));
    create("NEW.AREA", "/hub/msgbase/new.area");
    // Passthru as the format: the line gets the word Passthrough, and the given path is dropped.
    create("DOWN.AREA", "/hub/msgbase/down.area", Passthru);
    // Decides both the file, "created", and the place of -def, which moves from 2:240/5 to
    // 2:240/10.
    area("DOWN.AREA").uplink = parseFullAddress("2:240/10");
    ASSERT_EQ(rewrite(), 0) << ::testing::PrintToString(lines);

    // Finds a line by how it begins. It looks at expected as it stands at that moment, so the
    // lowercase "echoarea JAM.AREA" is found only before it is replaced.
    auto at = [&](std::string_view start) {
        return std::find_if(expected.begin(), expected.end(),
                            [&](const std::string& l) { return l.starts_with(start); });
    };
    *at("EchoArea SQ.AREA") =
        "EchoArea SQ.AREA /hub/msgbase/sq.area -b Squish -$m 500 -p 30 -d \"Squish area\" "
        "2:240/5.0 -def 2:240/10.0 -r 2:240/10.1  # fed by 2:240/5";
    *at("echoarea JAM.AREA") =
        "EchoArea JAM.AREA /hub/msgbase/jam.area -b Jam -g Pvt -lr 5 2:240/10.1 -w";
    // MSG.AREA took two lines with a continuation and is written as one, so its second line goes.
    expected.erase(at("    2:240/5 2:240/10 -mn"));
    *at("EchoArea MSG.AREA") =
        "EchoArea MSG.AREA /hub/msgbase/msg.area -b Msg -a 2:240/1.0 -$m 50 2:240/5.0 "
        "2:240/10.0 -mn";
    expected.erase(at("EchoArea PASS.AREA"));
    // A created area goes to the end of the file, after the include line. Its options stand before
    // the links, because -def and -r belong to the address before them.
    expected.push_back("EchoArea NEW.AREA /hub/msgbase/new.area -b Squish -$m 200 "
                       "-d \"Neu\" 2:240/5.0 -def 2:240/10.0 -r");
    EXPECT_EQ(read("config"), joined(expected, "\n"));
    EXPECT_EQ(read("created"),
              "# areas hpt created\nEchoArea DOWN.AREA Passthrough -$m 200 -d \"Neu\" "
              "2:240/5.0 2:240/10.0 -r -def\n");

    // The next run reads what this one wrote and writes it again unchanged.
    const std::string written = read("config");
    readConfig();
    ASSERT_EQ(rewrite(), 0);
    EXPECT_EQ(read("config"), written);
}

// A change to a line whose meaning hangs on set, if or a variable, or that
// stands next to a set or if line, is refused: nothing is written.
TEST_F(FidoConfigTest, LinesOfSetAndIfAreNeverRewritten) {
    // One reason for refusal per case: a set line right above, an if line right below, a place
    // inside an if with blank lines around it, and a [base] in the line with the set line further
    // off.
    const std::vector<std::string> cases[] = {
        {"set base=/m", "EchoArea SQ.AREA /m/sq 2:240/5"},
        {"EchoArea SQ.AREA /m/sq 2:240/5", "if [module]==hpt", "endif"},
        {"if [module]==hpt", "", "EchoArea SQ.AREA /m/sq 2:240/5 -def", "", "endif"},
        {"set base=/m", "", "EchoArea SQ.AREA [base]/sq 2:240/5"},
    };
    for (const auto& body : cases) {
        std::vector<std::string> text{"Link Uplink", "Aka 2:240/5", "Link Down", "Aka 2:240/10"};
        text.insert(text.end(), body.begin(), body.end());
        const std::string original = joined(text, "\n");
        write("KELDRUN.CFG", mainFile);
        write("config", original);
        readConfig();
        // The number the message must name, counted from 1. In the first case four lines of Link
        // blocks and the set line come before, so it is 6.
        const std::size_t line =
            std::find_if(text.begin(), text.end(),
                         [](const std::string& l) { return l.starts_with("EchoArea"); }) -
            text.begin() + 1;
        // Unchanged, the file stays as it is.
        ASSERT_EQ(rewrite(), 0);
        // Read again, so that the change below starts from the file as it now stands on disk.
        readConfig();
        area("SQ.AREA").links.insertSorted(parseFullAddress("2:240/10"), Active);
        EXPECT_EQ(rewrite(), 1);
        EXPECT_TRUE(hasLine(lines, "Fehler: Zeile h\xc3\xa4ngt von set, if oder [Variable] ab, "
                                   "nicht ge\xc3\xa4ndert, config:" +
                                       std::to_string(line) + " SQ.AREA"))
            << ::testing::PrintToString(lines);
        // The refusal holds for the file as a whole: result 1 and not one byte changed.
        EXPECT_EQ(read("config"), original);
    }
}

TEST_F(FidoConfigTest, LinksOfTheDefaultsStayOrAreRefused) {
    write("KELDRUN.CFG", mainFile);
    // 2:240/5 comes to SQ.AREA through the defaults alone; its own line, the sixth, has no links.
    const std::string original = crlf({"Link Uplink", "Aka 2:240/5", "Link Down", "Aka 2:240/10",
                                       "EchoAreaDefaults -b Squish 2:240/5",
                                       "EchoArea SQ.AREA /m/sq"});
    write("config", original);
    readConfig();
    area("SQ.AREA").links.insertSorted(parseFullAddress("2:240/10"), Active);
    ASSERT_EQ(rewrite(), 0);
    // The new link goes on the area's line, while 2:240/5 is not repeated there, since the
    // defaults still supply it. The format is written out although it comes from the defaults too.
    EXPECT_EQ(read("config"), crlf({"Link Uplink", "Aka 2:240/5", "Link Down", "Aka 2:240/10",
                                    "EchoAreaDefaults -b Squish 2:240/5",
                                    "EchoArea SQ.AREA /m/sq -b Squish 2:240/10.0"}));
    readConfig();
    // Taking the link off the area's line is not possible, as it is not there, and changing the
    // defaults would reach other areas. So the rewrite refuses and names line and link.
    area("SQ.AREA").links.removeAddress(parseFullAddress("2:240/5"));
    EXPECT_EQ(rewrite(), 1);
    EXPECT_TRUE(hasLine(lines, "Fehler: Link aus EchoAreaDefaults, nicht ge\xc3\xa4ndert, "
                               "config:6 SQ.AREA 2:240/5"))
        << ::testing::PrintToString(lines);
}

// hpt appends the areas it creates while it runs: a file changed since it
// was read is not written, and hpt's line stays.
TEST_F(FidoConfigTest, AnAreaHptAppendedMeanwhileIsKept) {
    writeSystem();
    readConfig();
    area("SQ.AREA").links.insertSorted(parseFullAddress("2:240/10.1"), Active);
    // Put on disk after the model was read, so the model knows nothing of new.area. Writing the
    // text read earlier would lose that line.
    const std::string appended =
        joined(config(), "\n") + "EchoArea new.area /hub/msgbase/new.area 2:240/10\n";
    write("config", appended);
    // The hub's own change is given up for this run: result 1, and the added link is not in the
    // file.
    EXPECT_EQ(rewrite(), 1);
    EXPECT_TRUE(hasLine(lines, "Fehler: Datei wurde seit dem Lesen ge\xc3\xa4ndert, nichts "
                               "gesichert, config"))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(read("config"), appended);
}

// hpt refuses its whole file for a link without a Link block: such a link
// stays out of the line, with a warning.
TEST_F(FidoConfigTest, LinkOfANodeHptDoesNotKnowStaysOut) {
    writeSystem();
    readConfig();
    // Has no Link block in the sample. The model keeps the link, and the line in the file is left
    // as it was.
    area("SQ.AREA").links.insertSorted(parseFullAddress("2:240/999"), Active);
    ASSERT_EQ(rewrite(), 0);
    EXPECT_TRUE(hasLine(lines, "Warnung: Kein Link in config, nicht eingetragen, "
                               "2:240/999 SQ.AREA"))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(read("config"), joined(config(), "\n"));
}

// Generated fidoconfig files: whatever a file holds, a rewrite of the
// unchanged model keeps every byte; one change touches only its line.
TEST_F(FidoConfigTest, RoundTripOverGeneratedFiles) {
    // A fixed seed keeps the 40 files the same from run to run.
    std::mt19937 random(24);
    // Twelve pieces, drawn with % 12 below. Several change the meaning of the lines after them
    // (defaults, commentChar, if), so the same EchoArea line can be read in different ways.
    const char* pieces[] = {"", "# comment", "  # indented", "Sysop x", "set v=1",
                            "if [module]==hpt", "endif", "EchoAreaDefaults -p 5",
                            "EchoAreaDefaults OFF", "commentChar #", "Route normal noroute 2:240/10",
                            "include inc"};
    // Also twelve. "# tail" turns the rest of the line, links included, into a comment. The
    // continuation entry holds a line feed, so one element of the list can be more than one line
    // of the file.
    const char* options[] = {"-b Squish", "-b Jam", "-b msg", "-d \"a # b\"", "-g G", "-p 3",
                             "-$m 9", "-mandatory", "-lr 3", "# tail", "\\\n   ", "-dupeCheck move"};
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> main{"Link Uplink", "Aka 2:240/5", "Link Down", "Aka 2:240/10"};
        std::vector<std::string> inc{"# included"};
        // The if lines not yet closed, counted over both files. An endif without one becomes an
        // empty line, and what is left open is closed at the end of main.
        int open = 0;
        for (int n = 0; n < 8; ++n) {
            std::vector<std::string>& file = random() % 4 == 0 ? inc : main;
            std::string piece = pieces[random() % 12];
            // inc must not include itself.
            if (piece == "include inc" && &file == &inc) piece.clear();
            if (piece == "endif") {
                if (open == 0) piece.clear();
                else --open;
            }
            if (piece.starts_with("if ")) ++open;
            file.push_back(piece);
            std::string line = "EchoArea A" + std::to_string(n) +
                               (random() % 3 ? " /m/a" + std::to_string(n) : " Passthrough");
            // k is drawn once, so a line has 0 to 3 options. The same one may come twice.
            for (unsigned k = random() % 4; k > 0; --k) line += std::string(" ") + options[random() % 12];
            line += " 2:240/5";
            if (random() % 2) line += " 2:240/10 -r";
            file.push_back(line);
        }
        for (; open > 0; --open) main.push_back("endif");
        // At least one include line, so that the areas put in inc can be read at all.
        if (std::find(main.begin(), main.end(), "include inc") == main.end())
            main.push_back("include inc");
        const std::string end = random() % 2 ? "\n" : "\r\n";
        const std::string original = joined(main, end), included = joined(inc, end);
        // No ECHOAREA lines here: the areas of the model come from the generated files alone.
        std::string keldrun = "ADDRESS 2:240/1\r\nFIDOCONFIG config\r\n";
        write("KELDRUN.CFG", keldrun);
        write("config", original);
        write("inc", included);
        readConfig();
        ASSERT_EQ(rewrite(), 0);
        ASSERT_EQ(read("config"), original) << original;
        ASSERT_EQ(read("inc"), included) << included;

        // One change: only its logical line differs afterwards.
        readConfig();
        // Net areas and areas that are not in the tosser's file are no use for the change below.
        std::vector<AreaDef*> candidates;
        for (AreaDef& area : s.areas)
            if ((area.kind & Echo) && (area.kind & InSquishCfg)) candidates.push_back(&area);
        // A draw can leave no usable area, for instance when no line was accepted; the round then
        // ends after the unchanged check.
        if (candidates.empty()) continue;
        AreaDef& changed = *candidates[random() % candidates.size()];
        changed.links.insertSorted(parseFullAddress("2:240/10.1"), Active);
        const int result = rewrite();
        const std::string afterMain = read("config"), afterInc = read("inc");
        // A refusal is a valid outcome here, because set and if lines are strewn at random. It
        // must then have left both files alone.
        if (result != 0) {
            // Refused: a line of set or if; nothing was written.
            ASSERT_EQ(afterMain, original);
            ASSERT_EQ(afterInc, included);
            continue;
        }
        auto countLines = [](const std::string& text) {
            return std::count(text.begin(), text.end(), '\n');
        };
        // Returns the part of after that differs from before.
        const auto diff = [&](const std::string& before, const std::string& after) {
            // Common head and tail: what lies between is the changed line.
            std::size_t head = 0;
            while (head < before.size() && head < after.size() && before[head] == after[head])
                ++head;
            std::size_t tail = 0;
            // The limits leave out what head has already taken, so the two ends cannot overlap.
            // From "aa" to "aaa", head is 2 and tail stays 0, which gives "a" as the difference.
            while (tail < before.size() - head && tail < after.size() - head &&
                   before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
                ++tail;
            return after.substr(head, after.size() - head - tail);
        };
        // Picks the file that changed. If neither did, both names stand for inc's equal texts and
        // the difference is empty.
        const std::string& before = afterMain != original ? original : included;
        const std::string& after = afterMain != original ? afterMain : afterInc;
        // One changed area may touch one file, not both.
        ASSERT_TRUE(afterMain == original || afterInc == included);
        const std::string middle = diff(before, after);
        ASSERT_LE(countLines(middle), 1) << before << "\n----\n" << after;
        // A line written anew loses its continuations. With at most three options drawn, no more
        // than three line ends can go.
        ASSERT_LE(countLines(before) - countLines(after), 3);

        // Read again, written again: the same bytes.
        readConfig();
        // Whatever the writer made of the line, reading and writing it again must not change it
        // further.
        ASSERT_EQ(rewrite(), 0);
        ASSERT_EQ(read("config"), afterMain);
        ASSERT_EQ(read("inc"), afterInc);
    }
}

TEST_F(FidoConfigTest, CheckRefusesTwoTosserFilesAndWarns) {
    // Adds a second tosser file, a robot name and a node that has no Link block in the config.
    write("KELDRUN.CFG", mainFile + crlf({"SQUISHCFG SQUISH.CFG", "ALIAS AreaMgr", "NODEDEF 2:240/7",
                                           "W:x", "G:A", "F:+K", "END"}));
    write("config", crlf({"Link Uplink", "Aka 2:240/5",
                          "NetmailArea NETMAIL /m/netmail -b Jam"}));
    readConfig();
    // The result 1 comes from the two tosser files; the three findings after it are warnings. All
    // four appear in one run, so the error does not end the check.
    const auto screen = screenLines([&] { EXPECT_EQ(checkConfig(s, run), 1); });
    EXPECT_TRUE(hasLine(screen, "Fehler: FIDOCONFIG neben SQUISHCFG oder CRASHMAILCFG, nur eins "
                                "erlaubt !"))
        << ::testing::PrintToString(screen);
    EXPECT_TRUE(hasLine(screen, "Warnung: Kein Link in config, 2:240/7"));
    EXPECT_TRUE(hasLine(screen, "Warnung: hpt beantwortet diesen Robot-Namen selbst, AreaMgr"));
    EXPECT_TRUE(hasLine(screen, "Warnung: NetmailArea im JAM-Format, KELDRUN liest sie noch "
                                "nicht, NETMAIL"));
}

TEST_F(FidoConfigTest, CreatedAreaTakesNoLocalAreasTagAndAWholePath) {
    writeSystem();
    readConfig();
    // Only the tag is set, which is enough for tosserRefusal to decide.
    AreaDef probe;
    probe.tag = "Local";
    // "Local" meets the LocalArea LOCAL whatever the case, and the message repeats the tag as it
    // was asked for.
    EXPECT_EQ(tosserRefusal(s, probe),
              std::string(catalogText(Text::TagIsLocalArea)) + "Local");
    probe.tag = "OTHER";
    // An empty text means that the tag may be used.
    EXPECT_EQ(tosserRefusal(s, probe), "");
    // A relative path is completed with the working folder, which the fixture has set to folder.
    EXPECT_EQ(tosserPath(s, "msgbase/x"), folder + "/msgbase/x");
}

}  // namespace
}  // namespace keldrun::testing
