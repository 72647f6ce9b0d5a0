// The write-back run: SQUISH.CFG, the old areas file and the main configuration
// file as one commit, then the deletion log and the message files of removed
// areas (and nothing else), with the results the run sequence turns into exit
// code 6.
#include "config/writeback.h"

#include "writer_fixture.h"

namespace keldrun::testing {
namespace {

using WriteBackTest = WriterTest;

// Runs deleteMessageFiles and writeBack on real files in a scratch folder and compares what is
// left on disk. The first tests call the deletion directly for Squish bases, JAM bases and message
// folders. The later ones read a configuration, mark areas as deleted in the model and write it
// back. The order they insist on is that configuration files are committed first; only a committed
// run may write the deletion log and remove message files, so a failure leaves all of them
// untouched.
TEST_F(WriteBackTest, SquishBaseFilesAreFoundInAnyCase) {
    // The first five are the files of the base in mixed case. The rest are near misses: a longer
    // stem, a prefix, a longer extension, a foreign extension and a message file beside the base.
    for (const char* name : {"msgbase/OS2GER.sqd", "msgbase/os2ger.SQI", "msgbase/os2ger.sql",
                             "msgbase/os2ger.Sqb", "msgbase/OS2GER.SQO", "msgbase/os2gerx.sqd",
                             "msgbase/xos2ger.sqd", "msgbase/os2ger.sqdx", "msgbase/os2ger.txt",
                             "msgbase/1.msg"})
        write(name, "x");
    std::vector<std::string> lines;
    lines = screenLines([] { EXPECT_EQ(deleteMessageFiles(SquishFormat | Echo, "msgbase/os2ger"), 0); });
    // One screen line for the base, not one for each file removed.
    EXPECT_EQ(lines, std::vector<std::string>{"Message Dateien werden geloescht: msgbase/os2ger"});
    EXPECT_FALSE(exists("msgbase/OS2GER.sqd"));
    EXPECT_FALSE(exists("msgbase/os2ger.SQI"));
    EXPECT_FALSE(exists("msgbase/os2ger.sql"));
    EXPECT_FALSE(exists("msgbase/os2ger.Sqb"));
    EXPECT_FALSE(exists("msgbase/OS2GER.SQO"));
    for (const char* kept : {"msgbase/os2gerx.sqd", "msgbase/xos2ger.sqd", "msgbase/os2ger.sqdx",
                             "msgbase/os2ger.txt", "msgbase/1.msg"})
        EXPECT_TRUE(exists(kept)) << kept;
}

TEST_F(WriteBackTest, JamBaseLosesItsFourFiles) {
    // The text file shares the stem and the numbered message shares the folder; neither is part of
    // a JAM base, so both must survive.
    for (const char* name : {"msg/test.jhr", "msg/test.jdt", "msg/test.jdx", "msg/test.jlr",
                             "msg/test.txt", "msg/1.msg"})
        write(name, "x");
    screenLines([] { EXPECT_EQ(deleteMessageFiles(JamFormat | Echo, "msg/test"), 0); });
    for (const char* gone : {"msg/test.jhr", "msg/test.jdt", "msg/test.jdx", "msg/test.jlr"})
        EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_TRUE(exists("msg/test.txt"));
    EXPECT_TRUE(exists("msg/1.msg"));
}

TEST_F(WriteBackTest, FolderLosesOnlyItsMessageFiles) {
    for (const char* name : {"msgbase/Test/1.msg", "msgbase/Test/2.MSG", "msgbase/Test/3.Msg",
                             "msgbase/Test/readme.txt", "msgbase/Test/sub.msg/keep", "5.msg"})
        write(name, "x");
    // Without a format flag the path is a folder of message files. It is asked for as "test" while
    // the disk has "Test", so the folder name is matched without regard to case as well.
    screenLines([] { EXPECT_EQ(deleteMessageFiles(Echo, "msgbase/test"), 0); });
    EXPECT_FALSE(exists("msgbase/Test/1.msg"));
    EXPECT_FALSE(exists("msgbase/Test/2.MSG"));
    EXPECT_FALSE(exists("msgbase/Test/3.Msg"));
    EXPECT_TRUE(exists("msgbase/Test/readme.txt"));
    // sub.msg looks like a message file by name but is a folder, and must stay along with its
    // content.
    EXPECT_TRUE(exists("msgbase/Test/sub.msg/keep"));

    // An area without a path must not turn into the current folder.
    screenLines([] { EXPECT_EQ(deleteMessageFiles(Echo, ""), 0); });
    EXPECT_TRUE(exists("5.msg"));
}

TEST_F(WriteBackTest, DeletedAreasAreLoggedAndRemovedOnceTheFilesAreInPlace) {
    write("KELDRUN.CFG", crlf({"ADDRESS 2:240/1", "DELETELOG deleted.log", "OLDAREASCFG OLDAREAS.CFG",
                               "LOGLEVEL 15", "ECHOAREA OS2.GER A \"OS/2\"", "ECHOAREA TEST A"}));
    write("SQUISH.CFG", crlf({"ECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5",
                              "ECHOAREA TEST msgbase/test 2:240/5"}));
    // An entry from an earlier run, to show that the log is appended to and not replaced.
    write("deleted.log", "EARLIER              msgbase/earlier\r\n");
    write("msgbase/os2ger.sqd", "x");
    write("msgbase/test/2.msg", "x");
    readConfig();
    for (const char* tag : {"TEST", "OS2.GER"}) {
        AreaDef* area = s.areas.find(tag);
        // Puts the area into the state of a removed one: it leaves both configuration files,
        // belongs to the old areas file and is due for deletion. The other bits, such as the
        // message format, are kept.
        area->kind = (area->kind & ~(InSquishCfg | InMainCfg | Managed)) | FromOldAreasCfg | Deleted;
    }
    WriteBackResult result;
    run.mainConfigChanged = true;
    screenLines([&] { result = writeBack(s, run); });
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.committed);
    // The new entries come in tag order, although the loop above marked TEST first. Tags are
    // padded to 20 columns, and one more blank precedes the path.
    EXPECT_EQ(read("deleted.log"), crlf({"EARLIER              msgbase/earlier",
                                         "OS2.GER              msgbase/os2ger",
                                         "TEST                 msgbase/test"}));
    EXPECT_FALSE(exists("msgbase/os2ger.sqd"));
    EXPECT_FALSE(exists("msgbase/test/2.msg"));
    // The mark is cleared once the deletion is done.
    EXPECT_EQ(s.areas.find("TEST")->kind & Deleted, 0u);
    // The removed areas went to the old areas file, which did not exist yet,
    // and out of the main file.
    EXPECT_EQ(read("OLDAREAS.CFG"), crlf({"ECHOAREA OS2.GER              A \"OS/2\" ",
                                          "ECHOAREA TEST                 A "}));
    EXPECT_EQ(read("KELDRUN.CFG"), crlf({"ADDRESS 2:240/1", "DELETELOG deleted.log",
                                         "OLDAREASCFG OLDAREAS.CFG", "LOGLEVEL 15"}));
}

TEST_F(WriteBackTest, AnyFileThatCannotBeWrittenLeavesEveryFileAndBaseAsItWas) {
    struct Case {
        const char* name;
        const char* blocked;       // a folder in the way of this temporary or backup
        bool tosserChanged;        // a line appended to SQUISH.CFG after reading
        int result;
        bool mainChanged = false;  // the same to KELDRUN.CFG (SQUISH.CFG was written ahead)
    } cases[] = {
        {"nothing fails", nullptr, false, 0},
        {"old areas file", "OLDAREAS.$$$/x", false, 2},
        {"main file", "KELDRUN.$$$/x", false, 2},
        {"SQUISH.CFG", "SQUISH.$$$/x", false, 2},
        {"backup of SQUISH.CFG", "SQUISH.OLD/x", false, 4},
        {"tosser changed SQUISH.CFG", nullptr, true, 1},
        {"sysop changed KELDRUN.CFG", nullptr, false, 1, true},
    };
    const std::string main = crlf({"ADDRESS 2:240/1", "OLDAREASCFG OLDAREAS.CFG",
                                   "DELETELOG deleted.log", "SERIAL 0", "ECHOAREA OS2.GER A"});
    const std::string squish = crlf({"ECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("KELDRUN.CFG", main);
        write("SQUISH.CFG", squish);
        write("OLDAREAS.CFG", "");
        write("msgbase/os2ger.sqd", "x");
        std::filesystem::remove("deleted.log");
        readConfig();
        s.serial = 5;
        AreaDef* area = s.areas.find("OS2.GER");
        area->kind = (area->kind & ~(InSquishCfg | InMainCfg | Managed)) | FromOldAreasCfg | Deleted;
        if (c.blocked) std::filesystem::create_directories(c.blocked);
        if (c.tosserChanged) write("SQUISH.CFG", squish + "ECHOAREA NEW.AREA msgbase/new\r\n");
        if (c.mainChanged) write("KELDRUN.CFG", main + "; edited\r\n");
        WriteBackResult result;
        run.mainConfigChanged = run.squishConfigChanged = true;
        screenLines([&] { result = writeBack(s, run); });
        EXPECT_EQ(result.code, c.result);
        EXPECT_EQ(result.committed, c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(read("KELDRUN.CFG"),
                      crlf({"ADDRESS 2:240/1", "OLDAREASCFG OLDAREAS.CFG", "DELETELOG deleted.log",
                            "SERIAL 00000005", "LOGLEVEL 15"}));
            EXPECT_EQ(read("SQUISH.CFG"), "");
            EXPECT_EQ(read("OLDAREAS.CFG"), crlf({"ECHOAREA OS2.GER              A "}));
            EXPECT_FALSE(exists("msgbase/os2ger.sqd"));
            EXPECT_TRUE(exists("deleted.log"));
        } else {
            // All old, no temporary file left, the base and the log untouched.
            EXPECT_EQ(read("KELDRUN.CFG"), c.mainChanged ? main + "; edited\r\n" : main);
            EXPECT_EQ(read("SQUISH.CFG"),
                      c.tosserChanged ? squish + "ECHOAREA NEW.AREA msgbase/new\r\n" : squish);
            EXPECT_EQ(read("OLDAREAS.CFG"), "");
            EXPECT_TRUE(exists("msgbase/os2ger.sqd"));
            EXPECT_FALSE(exists("deleted.log"));
            for (const char* name : {"KELDRUN.$$$", "SQUISH.$$$", "OLDAREAS.$$$"}) {
                if (!c.blocked || std::string(c.blocked).rfind(name, 0) != 0) {
                    EXPECT_FALSE(exists(name)) << name;
                }
            }
        }
        EXPECT_FALSE(exists("KELDRUN.$$J"));
        for (const char* name : {"OLDAREAS.$$$", "KELDRUN.$$$", "SQUISH.$$$", "SQUISH.OLD",
                                 "KELDRUN.OLD", "OLDAREAS.OLD"})
            std::filesystem::remove_all(name);
    }
}

// SQUISH.CFG's temporary file is written while the main file's text is
// made, under the names the commit gives it: an old areas file that does not
// exist yet and is named like SQUISH.CFG's backup sends it to the next names
// at once, and a file of the sysop's under the first temporary name stays.
TEST_F(WriteBackTest, TheTosserFileWrittenAheadTakesTheNamesOfTheCommit) {
    write("KELDRUN.CFG", crlf({"ADDRESS 2:240/1", "OLDAREASCFG SQUISH.OLD", "ECHOAREA OS2.GER A"}));
    write("SQUISH.CFG", crlf({"ECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5"}));
    write("SQUISH.$$$", "the sysop's\r\n");
    readConfig();
    s.areas.find("OS2.GER")->links.insertSorted(parseFullAddress("2:240/7"), Active);
    WriteBackResult result;
    run.mainConfigChanged = run.squishConfigChanged = true;
    screenLines([&] { result = writeBack(s, run); });
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.committed);
    EXPECT_EQ(read("SQUISH.CFG"),
              crlf({"ECHOAREA OS2.GER              msgbase/os2ger       -$ 2:240/5 7 "}));
    EXPECT_EQ(read("SQUISH.CFG.OLD"), crlf({"ECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5"}));
    EXPECT_EQ(read("SQUISH.$$$"), "the sysop's\r\n");
    EXPECT_FALSE(exists("SQUISH.CFG.$$$"));
}

}  // namespace
}  // namespace keldrun::testing
