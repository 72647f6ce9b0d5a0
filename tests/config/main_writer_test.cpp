// The merge rewrite of the main configuration file: comments, blank lines and
// line order stay; managed lines come out in the program's layouts; what no
// line held is appended; nothing the reader did not take is lost.
#include "config/mainwriter.h"

#include <functional>
#include <map>

#include "model/flags.h"
#include "writer_fixture.h"

namespace keldrun::testing {
namespace {

// Checks the main configuration writer end to end on real files. A test writes the input files,
// has the fixture read them into the settings `s` and the run state `run`, changes these as a
// program run might, then calls rewrite() and compares the files byte for byte. The order matters,
// since the writer merges the state in memory with the text still on disk. Two tests skip the
// files and check the text forms of a single node directly.
class MainWriterTest : public WriterTest {
protected:
    // The result starts at -1, so a writer call that never ran cannot pass for success (0) or for
    // the missing file result (1). The screen output is caught in `lines` on the way.
    int rewrite() {
        int result = -1;
        lines = screenLines([&] { result = writeMainConfig(s, "KELDRUN.CFG", run.convertNodeLines); });
        return result;
    }
    std::vector<std::string> lines;
};

// The lines deliberately differ from the writer's layouts: older keywords, indented block entries,
// a lower case area with wide gaps. The escape in M\x81ller ends before the l because l is no hex
// digit.
const std::string realisticMain = crlf({
    "; KELDRUN configuration of 2:240/1",
    "",
    "ADDRESS 2:240/1",
    "LOGFILE keldrun.log",
    "DETAILEDLOG          ; more detail",
    "SQUISHCFG SQUISH.CFG",
    "OLDAREASCFG OLDAREAS.CFG",
    "DEFAULTAREADESCR \"Keine Beschreibung\"",
    "CFGVERSION 7",
    "NEWAREANOTIFY 2:240/5 OS2.GER ; who hears of new areas",
    "NEWAREANODES 2:240/5 10",
    "SERIAL 0000001f ; next MSGID",
    "",
    "; --- nodes ---",
    "NODEDEF 2:240/5",
    "  Password: GEHEIM",
    "  ; the uplink",
    "  Groups: AB",
    "  F: +A +R",
    "END",
    "NODE 2:240/10 PASS10 A ^3 +K \"Hans M\x81ller\"",
    "",
    "; --- areas ---",
    "ECHOAREA OS2.GER A \"OS/2 Deutsch\" +R #2:240/5 ; main OS/2 echo",
    "NEWAREAPLACE",
    "ECHOAREA  linux.ger   a   \"Linux\"   2:240/10",
});

// Only the address 2:240/1.5 is new to the main file, so it alone gets appended. LINUX.GER differs
// from linux.ger just in case and must not come out as a second area.
const std::string realisticSquish = crlf({
    "ADDRESS 2:240/1",
    "ADDRESS 2:240/1.5",
    "ECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5 10",
    "ECHOAREA LINUX.GER msgbase/linux -$ 2:240/5",
});

TEST_F(MainWriterTest, RealisticFileKeepsItsLinesAndAppendsWhatOnlySquishHeld) {
    write("KELDRUN.CFG", realisticMain);
    write("SQUISH.CFG", realisticSquish);
    readConfig();
    // One above the 1f in the file. The line must show the value in memory, as eight lower case
    // hex digits: 00000020.
    s.serial = 0x20;
    auto created = newArea();
    created->tag = "NEW.AREA";
    created->group = 'A';
    created->description = "Neu";
    created->uplink = parseFullAddress("2:240/5");
    // InMainCfg is what entitles the area to a line in this file; the removal case in the table
    // clears that same bit to make a line go.
    created->kind = InMainCfg | InSquishCfg | Echo | Created;
    s.areas.insertArea(created);

    ASSERT_EQ(rewrite(), 0);
    // Tags are padded to 20 columns plus a blank, so OS2.GER is followed by 14 blanks. A trailing
    // comment is put straight behind the new text, as in "LOGLEVEL 14; more detail"; the blank
    // before "; main OS/2 echo" comes from the node list. Block entries take the writer's own
    // order, and a comment from inside the block moves behind END. The new area lands right after
    // NEWAREAPLACE, not at the end.
    const std::string expected = crlf({
        "; KELDRUN configuration of 2:240/1",
        "",
        "ADDRESS 2:240/1",
        "LOGFILE keldrun.log",
        "LOGLEVEL 14; more detail",
        "SQUISHCFG SQUISH.CFG",
        "OLDAREASCFG OLDAREAS.CFG",
        "DEFAULTAREADESCR \"Keine Beschreibung\"",
        "CFGVERSION 7",
        "NEWAREANOTIFYECHO OS2.GER",
        "NEWAREANOTIFYNET 2:240/5 ",
        "NEWAREANODES 2:240/5 10 ",
        "SERIAL 00000020; next MSGID",
        "",
        "; --- nodes ---",
        "NODEDEF 2:240/5.0 ",
        "Groups: AB",
        "Password: GEHEIM",
        "Nodeflags: +A +R ",
        "END",
        "  ; the uplink",
        "NODE 2:240/10.0 PASS10 A ^3 +K \"Hans M\x81ller\" ",
        "",
        "; --- areas ---",
        "ECHOAREA OS2.GER              A \"OS/2 Deutsch\" +R #2:240/5 ; main OS/2 echo",
        "NEWAREAPLACE",
        "ECHOAREA NEW.AREA             A \"Neu\" #2:240/5 ",
        "ECHOAREA linux.ger            A \"Linux\" 2:240/10 ",
        "ADDRESS 2:240/1.5",
    });
    EXPECT_EQ(read("KELDRUN.CFG"), expected);
    EXPECT_EQ(read("KELDRUN.OLD"), realisticMain);
    EXPECT_FALSE(exists("KELDRUN.$$$"));

    // A second rewrite of what the first wrote changes nothing.
    readConfig();
    ASSERT_EQ(rewrite(), 0);
    EXPECT_EQ(read("KELDRUN.CFG"), expected);
    // The backup is replaced even when the rewrite changes nothing: it now holds the first pass's
    // output, no longer the original text.
    EXPECT_EQ(read("KELDRUN.OLD"), expected);
}

struct Case {
    const char* name;
    std::string main;
    std::map<std::string, std::string> others;   // further files before the run
    // Runs between reading and rewriting; nullptr leaves it empty and the step is skipped.
    std::function<void(Settings&, RunState&)> change;   // what the run changed
    std::string expected;
    // Files not named here are not compared.
    std::map<std::string, std::string> expectedOthers;
};

// The cases share one directory, so each writes its own inputs anew. A missing LOGLEVEL is
// appended as "LOGLEVEL 15", which is why most inputs already carry that line.
TEST_F(MainWriterTest, LineKindsTable) {
    // In the first case the reader took ECHOAREA FORGOTTEN as part of the unclosed block. Now that
    // END is written, the same line would become a live area, so it comes out as a comment.
    const Case cases[] = {
        {"NODEDEF without END loses no line and brings none alive",
         crlf({"ADDRESS 2:240/1", "LOGLEVEL 15", "NODEDEF 2:240/5", "Password: X", "; note",
               "ECHOAREA FORGOTTEN A", "Groups: A"}),
         {}, nullptr,
         crlf({"ADDRESS 2:240/1", "LOGLEVEL 15", "NODEDEF 2:240/5.0 ", "Groups: A", "Password: X",
               "END", "; note", "; ECHOAREA FORGOTTEN A"}),
         {}},
        {"abbreviated NODEDEF is found as the reader read it and stays in place",
         crlf({"ADDRESS 2:240/1", "NODEDEF 240/7", "Password: Y", "END", "; after"}), {}, nullptr,
         crlf({"ADDRESS 2:240/1", "NODEDEF 2:240/7.0 ", "Password: Y", "END", "; after",
               "LOGLEVEL 15"}),
         {}},
        {"/N makes NODE lines blocks in place",
         crlf({"ADDRESS 2:240/1", "NODE 2:240/10 P A", "LOGLEVEL 11"}), {},
         [](Settings&, RunState& run) { run.convertNodeLines = true; },
         crlf({"ADDRESS 2:240/1", "NODEDEF 2:240/10.0 ", "Groups: A", "Password: P", "END",
               "LOGLEVEL 11"}),
         {}},
        {"a last line without line end gets one before the appendix",
         "ADDRESS 2:240/1\r\nHELPFILE keldrun.use", {}, nullptr,
         crlf({"ADDRESS 2:240/1", "HELPFILE keldrun.use", "LOGLEVEL 15"}), {}},
        {"a gone ADDRESS gives its line to the next address",
         crlf({"ADDRESS 2:240/1 ; main", "ADDRESS 2:240/2", "LOGLEVEL 15"}), {},
         [](Settings& s, RunState&) {
             // The list is now 2:240/2, 2:240/3. The first line takes 2:240/2 and keeps its
             // comment, the second line has nothing left to show and goes, and 2:240/3 is
             // appended.
             s.addresses.removeAddress(parseFullAddress("2:240/1"));
             s.addresses.appendUnique(parseFullAddress("2:240/3"));
         },
         crlf({"ADDRESS 2:240/2.0; main", "LOGLEVEL 15", "ADDRESS 2:240/3.0"}), {}},
        {"second SQUISHCFG goes, every SERIAL shows the serial",
         crlf({"ADDRESS 2:240/1", "SQUISHCFG SQUISH.CFG", "SERIAL 1", "SquishCfg SQUISH.CFG",
               "SERIAL 2", "LOGLEVEL 15"}),
         {}, [](Settings& s, RunState&) { s.serial = 0xfffffffe; },
         crlf({"ADDRESS 2:240/1", "SQUISHCFG SQUISH.CFG", "SERIAL fffffffe", "SERIAL fffffffe",
               "LOGLEVEL 15"}),
         {}},
        {"removed area and repeated line go, empty lists go",
         crlf({"ADDRESS 2:240/1", "NEWAREANODES 2:240/5", "NEWAREANOTIFYNET 2:240/5",
               "ECHOAREA GONE A", "ECHOAREA KEPT A \"k\"", "ECHOAREA kept B", "LOGLEVEL 15"}),
         {},
         [](Settings& s, RunState&) {
             // The area stays in the list; losing the bit is enough to drop its line. "kept B"
             // repeats KEPT in other case, so the first line wins with group A.
             s.areas.find("GONE")->kind &= ~InMainCfg;
             s.newAreaNodes.clear();
             s.newAreaNotifyNet.clear();
         },
         crlf({"ADDRESS 2:240/1", "ECHOAREA KEPT                 A \"k\" ", "LOGLEVEL 15"}), {}},
        {"areas of an included file stay there; an include cycle is refused",
         crlf({"ADDRESS 2:240/1", "INCLUDE areas.inc", "LOGLEVEL 15"}),
         {{"areas.inc", crlf({"ECHOAREA INC.AREA A  \"i\"", "INCLUDE KELDRUN.CFG"})}}, nullptr,
         crlf({"ADDRESS 2:240/1", "INCLUDE areas.inc", "LOGLEVEL 15"}),
         {{"areas.inc", crlf({"ECHOAREA INC.AREA             A \"i\" ", "INCLUDE KELDRUN.CFG"})}}},
        {"a node that only a block can carry is not cut down to a NODE line",
         crlf({"ADDRESS 2:240/1", "NODE 2:240/10 P", "LOGLEVEL 15"}), {},
         [](Settings& s, RunState&) {
             NodeDef* node = s.nodes.findNode(parseFullAddress("2:240/10"));
             // ASSERT_NE leaves only this lambda, not the test; it keeps the next line from using
             // a null pointer.
             ASSERT_NE(node, nullptr);
             // The one-line NODE form has no place for a netarea, so the writer must switch to a
             // block although convertNodeLines is off.
             node->netarea = "NETMAIL";
         },
         crlf({"ADDRESS 2:240/1", "NODEDEF 2:240/10.0 ", "Password: P", "Netarea: NETMAIL",
               "END", "LOGLEVEL 15"}),
         {}},
        {"a file included twice is read once: its node is not appended again",
         crlf({"ADDRESS 2:240/1", "INCLUDE nodes.inc", "INCLUDE nodes.inc", "LOGLEVEL 15"}),
         {{"nodes.inc", crlf({"NODEDEF 2:240/7", "Password: Z", "END"})}}, nullptr,
         crlf({"ADDRESS 2:240/1", "INCLUDE nodes.inc", "INCLUDE nodes.inc", "LOGLEVEL 15"}),
         {{"nodes.inc", crlf({"NODEDEF 2:240/7.0 ", "Password: Z", "END"})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("KELDRUN.CFG", c.main);
        // Holds no address or area beyond the main file's, so nothing from here reaches the
        // appendix.
        write("SQUISH.CFG", crlf({"ADDRESS 2:240/1"}));
        for (const auto& [name, text] : c.others) write(name, text);
        readConfig();
        if (c.change) c.change(s, run);
        // A failure here ends the whole table, while the EXPECT checks below let later cases run.
        ASSERT_EQ(rewrite(), 0);
        EXPECT_EQ(read("KELDRUN.CFG"), c.expected);
        for (const auto& [name, text] : c.expectedOthers) EXPECT_EQ(read(name), text) << name;
        // The next case starts without a backup from this one.
        std::filesystem::remove("KELDRUN.OLD");
    }
}

TEST_F(MainWriterTest, NodeFormsCarryEveryField) {
    NodeDef node;
    node.address = parseFullAddress("2:240/5.1");
    // The minus form of a flag is the bit above its plus form, so the shift turns R into -R.
    // NodeHasAlternate goes together with the alternate address set next.
    node.nodeFlags = nodeFlagPlusBit('K') | (nodeFlagPlusBit('R') << 1) | NodeHasAlternate;
    node.alternate = parseFullAddress("2:240/1.5");
    node.level = 7;
    node.groups = "ABc";
    node.newAreaFlags = "-$ -0 ";
    node.password = "PW";
    node.areafix = "AreaFix";
    node.areasBbs = "up/areas.bbs";
    node.newAreaPath = "msgbase/";
    node.sysopName = "Hans";
    node.netarea = "NETMAIL";
    node.newAreaGroup = 'U';
    node.newAreaNodes.insertSorted(parseFullAddress("2:240/10"));
    // Same zone and net as the entry before, so the list prints it short: "2:240/10 20 ".
    node.newAreaNodes.insertSorted(parseFullAddress("2:240/20"));
    EXPECT_EQ(nodeBlockText(node), crlf({
        "NODEDEF 2:240/5.1 ", "Groups: ABc", "Password: PW", "Netarea: NETMAIL",
        "Nodeflags: +K -R ", "Alternate: 2:240/1.5", "Nodelevel: 7", "Areafix: AreaFix",
        "Areasbbs: up/areas.bbs", "Newareapath: msgbase/", "Sysopname: Hans",
        "Newareaflags: -$ -0", "Newareanodes: 2:240/10 20 ", "Newareagroup: U", "END"}));
    // Netarea, new area flags, new area nodes and new area group do not appear in this form; only
    // the block carries them.
    EXPECT_EQ(nodeLineText(node),
              "NODE 2:240/5.1 PW ABc ^7 +K -R -p2:240/1.5 #AreaFix *up/areas.bbs ~msgbase/ "
              "\"Hans\" ");
}

TEST_F(MainWriterTest, PasswordSetByRequestCannotSlipInLines) {
    NodeDef node;
    node.address = parseFullAddress("2:240/10");
    // The value must end at the first line break, or the rest would be read back as a further
    // NODEDEF with its own flags.
    node.password = "neu\r\nNODEDEF 2:240/99\r\nF: +U";
    node.sysopName = "Hans \"Hacker\"";
    EXPECT_EQ(nodeBlockText(node),
              crlf({"NODEDEF 2:240/10.0 ", "Password: neu", "Sysopname: Hans \"Hacker\"", "END"}));
    // The name stands in quotes here, so it is cut at its first inner quote, leaving "Hans " with
    // the blank. The block form has no quotes around it and keeps the name whole.
    EXPECT_EQ(nodeLineText(node), "NODE 2:240/10.0 neu \"Hans \" ");
}

TEST_F(MainWriterTest, MissingFileIsReportedAndNothingIsCreated) {
    // Nothing is read in this test, so the name is set by hand.
    run.configFileName = "KELDRUN.CFG";
    EXPECT_EQ(rewrite(), 1);
    EXPECT_TRUE(hasLine(lines, "Fehler: Kann Datei nicht öffnen, KELDRUN.CFG"));
    EXPECT_FALSE(exists("KELDRUN.CFG"));
    EXPECT_FALSE(exists("KELDRUN.$$$"));
}

}  // namespace
}  // namespace keldrun::testing
