// The SQUISH.CFG rewrite and the old areas file, on files read by the real
// readers: foreign lines stay byte for byte, ECHOAREA lines take layout 1,
// changes land in the file that holds the area, and a failure changes nothing.
#include "config/squishwriter.h"

#include "writer_fixture.h"

namespace keldrun::testing {
namespace {

// The main file lists the areas with group and description, while SQUISH.CFG holds their paths and
// links. OLDAREASCFG names the file the last test writes.
const std::string mainFile = crlf({
    "ADDRESS 2:240/1",
    "DEFAULTAREADESCR \"Keine Beschreibung\"",
    "OLDAREASCFG OLDAREAS.CFG",
    "ECHOAREA OS2.GER A \"OS/2\"",
    "ECHOAREA LINUX.GER A \"Linux\"",
    "ECHOAREA TEST A",
});

// Foreign keywords, odd spacing, an empty line, a byte outside ASCII and trailing comments are
// mixed in, because the rewrite has to return them unchanged. The two ECHOAREA lines are the ones
// it may lay out anew.
const std::string squishFile = crlf({
    "; Squish configuration",
    "Address 2:240/1",
    "Address 2:240/1.5   ; point",
    "Origin  Keldrun test system \x84",
    "Compress   Compress.Cfg",
    "",
    "NetArea   NETMAIL   netmail",
    "BadArea   BAD       msgbase/bad -$",
    "EchoArea os2.ger msgbase/os2ger -$d30 2:240/5 10 -x20 ; the OS/2 area",
    "Include echo.inc ; more areas",
    "ECHOAREA TEST msgbase/test 2:240/5",
});

const std::string includedFile = crlf({
    "; included",
    "ECHOAREA LINUX.GER msgbase/linux -$ -u2:240/7 2:240/5",
});

// Works on real files: writeSystem puts them on disk, readConfig fills the model s, and rewrite
// writes the model back. A test changes the model between the last two steps.
class SquishWriterTest : public WriterTest {
protected:
    void writeSystem(const std::string& squish = squishFile,
                     const std::string& included = includedFile) {
        write("KELDRUN.CFG", mainFile);
        write("SQUISH.CFG", squish);
        write("echo.inc", included);
    }
    // The result starts at -1, a value the tests never expect, and is set inside the captured
    // call. The screen lines stay in the member, so they belong to the latest rewrite.
    int rewrite() {
        int result = -1;
        lines = screenLines([&] { result = writeSquishConfig(s, s.squishCfg); });
        return result;
    }
    std::vector<std::string> lines;
};

TEST_F(SquishWriterTest, UnchangedModelKeepsForeignLinesAndIsIdempotent) {
    writeSystem();
    readConfig();
    ASSERT_EQ(rewrite(), 0);

    // The OS2.GER line shows the layout: -$d30 gets a -$ of its own, the read-only link -x20 is
    // written as a full address ahead of the plain links, and 10 stays short because it follows
    // 2:240/5. The comment is kept at the end.
    EXPECT_EQ(read("SQUISH.CFG"), crlf({
        "; Squish configuration",
        "Address 2:240/1",
        "Address 2:240/1.5   ; point",
        "Origin  Keldrun test system \x84",
        "Compress   Compress.Cfg",
        "",
        "NetArea   NETMAIL   netmail",
        "BadArea   BAD       msgbase/bad -$",
        "ECHOAREA OS2.GER              msgbase/os2ger       -$ -$d30 -x2:240/20 2:240/5 10 "
        "; the OS/2 area",
        "Include echo.inc ; more areas",
        "ECHOAREA TEST                 msgbase/test         2:240/5 ",
    }));
    EXPECT_EQ(read("echo.inc"), crlf({
        "; included",
        "ECHOAREA LINUX.GER            msgbase/linux        -$ -u2:240/7  2:240/5 ",
    }));
    // The backup takes the name with its extension replaced by OLD and holds the bytes from before
    // the rewrite.
    EXPECT_EQ(read("SQUISH.OLD"), squishFile);
    EXPECT_EQ(read("echo.OLD"), includedFile);
    EXPECT_FALSE(exists("SQUISH.$$$"));
    EXPECT_FALSE(exists("echo.$$$"));
    EXPECT_TRUE(hasLine(lines, "Sichere: SQUISH.CFG"));
    EXPECT_TRUE(hasLine(lines, "Sichere: echo.inc"));

    // The written files are read and rewritten once more. Equal bytes prove that the layout is
    // read back without loss and does not grow with each run.
    const std::string first = read("SQUISH.CFG");
    const std::string firstIncluded = read("echo.inc");
    readConfig();
    ASSERT_EQ(rewrite(), 0);
    EXPECT_EQ(read("SQUISH.CFG"), first);
    EXPECT_EQ(read("echo.inc"), firstIncluded);
}

// Covers three changes at once: an area taken out, one added, and one changed inside the included
// file.
TEST_F(SquishWriterTest, ChangesLandInTheFileThatHoldsTheArea) {
    // Unix line ends, and a last line without one.
    writeSystem(
        "Address 2:240/1\n"
        "ECHOAREA TEST msgbase/test 2:240/5\n"
        "INCLUDE echo.inc\n"
        "Tiny last line",
        "ECHOAREA LINUX.GER msgbase/linux -$ 2:240/5\n");
    readConfig();

    AreaDef* removed = s.areas.find("TEST");
    ASSERT_NE(removed, nullptr);
    // Clearing InSquishCfg is what makes the writer drop the line; the area itself stays in the
    // model as an old one.
    removed->kind = (removed->kind & ~(InSquishCfg | InMainCfg | Managed)) | FromOldAreasCfg |
                    Deleted;
    // No file holds a line for a created area, so it is appended to the end of the top file and
    // not to the included one.
    auto created = newArea();
    created->tag = "NEW.AREA";
    created->path = "msgbase/newarea";
    created->kind = InSquishCfg | InMainCfg | Echo | Created | SquishFormat;
    created->links.insertSorted(parseFullAddress("2:240/5"), Active);
    s.areas.insertArea(created);
    s.areas.find("LINUX.GER")->links.insertSorted(parseFullAddress("2:240/30"), Active);

    ASSERT_EQ(rewrite(), 0);
    // The new line must not be glued to "Tiny last line", so that line first gets an end. Line
    // ends follow the file: LF here, not CR LF.
    EXPECT_EQ(read("SQUISH.CFG"),
              "Address 2:240/1\n"
              "INCLUDE echo.inc\n"
              "Tiny last line\n"
              "ECHOAREA NEW.AREA             msgbase/newarea      -$ 2:240/5 \n");
    EXPECT_EQ(read("echo.inc"),
              "ECHOAREA LINUX.GER            msgbase/linux        -$ 2:240/5 30 \n");
}

// The top file is still being written when a.inc names it again. The INCLUDE is refused but its
// line is kept, and the rest of a.inc is written as usual.
TEST_F(SquishWriterTest, IncludeCycleIsRefused) {
    write("KELDRUN.CFG", crlf({"ADDRESS 2:240/1", "ECHOAREA TEST A"}));
    write("SQUISH.CFG", crlf({"INCLUDE a.inc"}));
    write("a.inc", crlf({"INCLUDE SQUISH.CFG", "ECHOAREA TEST msgbase/test 2:240/5"}));
    readConfig();
    ASSERT_EQ(rewrite(), 0);
    EXPECT_TRUE(hasLine(lines, "Fehler: Datei wird schon gesichert, INCLUDE abgelehnt, SQUISH.CFG"));
    EXPECT_EQ(read("SQUISH.CFG"), crlf({"INCLUDE a.inc"}));
    EXPECT_EQ(read("a.inc"), crlf({"INCLUDE SQUISH.CFG",
                                   "ECHOAREA TEST                 msgbase/test         2:240/5 "}));
}

// The rewrite spans several files and has to succeed or fail as one. The temporary files are
// finished before an original is replaced.
TEST_F(SquishWriterTest, FailureInOneFileLeavesEveryFileUnchanged) {
    writeSystem();
    readConfig();
    // This changes the top file, so leaving it untouched is a result of the failure and not of
    // having nothing to write.
    s.areas.find("OS2.GER")->links.insertSorted(parseFullAddress("2:240/99"), Active);
    // Where the included file's temporary file must go stands a folder.
    std::filesystem::create_directories("echo.$$$/blocked");
    // The 2 stands for a failed write, unlike the 1 for a missing file in the next test.
    EXPECT_EQ(rewrite(), 2);
    EXPECT_TRUE(hasLine(lines, "Fehler: Kann Datei nicht öffnen, echo.$$$"));
    EXPECT_EQ(read("SQUISH.CFG"), squishFile);
    EXPECT_EQ(read("echo.inc"), includedFile);
    EXPECT_FALSE(exists("SQUISH.$$$"));
    // No backup means that the exchange of files had not begun.
    EXPECT_FALSE(exists("SQUISH.OLD"));
}

TEST_F(SquishWriterTest, MissingFileIsReported) {
    write("KELDRUN.CFG", mainFile);
    // The name is set by hand because this test does not read the configuration first.
    s.squishCfg = "SQUISH.CFG";
    EXPECT_EQ(rewrite(), 1);
    EXPECT_TRUE(hasLine(lines, "Fehler: Kann Datei nicht öffnen, SQUISH.CFG"));
    EXPECT_FALSE(exists("SQUISH.CFG"));
}

TEST_F(SquishWriterTest, OldAreasFileIsWrittenAnewFromTheModel) {
    write("KELDRUN.CFG", mainFile);
    write("SQUISH.CFG", crlf({"ECHOAREA OS2.GER msgbase/os2ger 2:240/5"}));
    readConfig();
    // Inserted in reverse, to show that the file comes out in order of the tags.
    for (const char* tag : {"ZZZ.OLD", "AAA.OLD"}) {
        auto area = newArea();
        area->tag = tag;
        area->group = 'B';
        area->description = "Alt";
        area->kind = FromOldAreasCfg | Echo;
        s.areas.insertArea(area);
    }
    // The file does not exist yet: no backup, and no failure.
    int result = -1;
    screenLines([&] { result = writeOldAreasConfig(s, "OLDAREAS.CFG"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read("OLDAREAS.CFG"), crlf({"ECHOAREA AAA.OLD              B \"Alt\" ",
                                          "ECHOAREA ZZZ.OLD              B \"Alt\" "}));
    EXPECT_FALSE(exists("OLDAREAS.OLD"));
    // Writing the file clears the mark in the model. Reading the file again below sets it anew, so
    // the second write finds the same areas.
    EXPECT_EQ(s.areas.find("AAA.OLD")->kind & FromOldAreasCfg, 0u);

    // Read back as old areas, written again: the same bytes, the previous
    // version kept.
    const std::string first = read("OLDAREAS.CFG");
    readConfig();
    screenLines([&] { result = writeOldAreasConfig(s, "OLDAREAS.CFG"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read("OLDAREAS.CFG"), first);
    EXPECT_EQ(read("OLDAREAS.OLD"), first);
}

}  // namespace
}  // namespace keldrun::testing
