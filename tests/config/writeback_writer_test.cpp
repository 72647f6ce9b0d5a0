// The write-back run: the deletion log, the message files of removed areas (and
// nothing else), the old areas file, then the main configuration file, with the
// results the run sequence turns into exit code 6.
#include "config/writeback.h"

#include "writer_fixture.h"

namespace keldrun::testing {
namespace {

using WriteBackTest = WriterTest;

TEST_F(WriteBackTest, SquishBaseFilesAreFoundInAnyCase) {
    for (const char* name : {"msgbase/OS2GER.sqd", "msgbase/os2ger.SQI", "msgbase/os2ger.sql",
                             "msgbase/os2ger.Sqb", "msgbase/OS2GER.SQO", "msgbase/os2gerx.sqd",
                             "msgbase/xos2ger.sqd", "msgbase/os2ger.sqdx", "msgbase/os2ger.txt",
                             "msgbase/1.msg"})
        write(name, "x");
    std::vector<std::string> lines;
    lines = screenLines([] { EXPECT_EQ(deleteMessageFiles(SquishFormat | Echo, "msgbase/os2ger"), 0); });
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

TEST_F(WriteBackTest, FolderLosesOnlyItsMessageFiles) {
    for (const char* name : {"msgbase/Test/1.msg", "msgbase/Test/2.MSG", "msgbase/Test/3.Msg",
                             "msgbase/Test/readme.txt", "msgbase/Test/sub.msg/keep", "5.msg"})
        write(name, "x");
    screenLines([] { EXPECT_EQ(deleteMessageFiles(Echo, "msgbase/test"), 0); });
    EXPECT_FALSE(exists("msgbase/Test/1.msg"));
    EXPECT_FALSE(exists("msgbase/Test/2.MSG"));
    EXPECT_FALSE(exists("msgbase/Test/3.Msg"));
    EXPECT_TRUE(exists("msgbase/Test/readme.txt"));
    EXPECT_TRUE(exists("msgbase/Test/sub.msg/keep"));

    // An area without a path must not turn into the current folder.
    screenLines([] { EXPECT_EQ(deleteMessageFiles(Echo, ""), 0); });
    EXPECT_TRUE(exists("5.msg"));
}

TEST_F(WriteBackTest, DeletedAreasAreLoggedAndRemovedBeforeTheFilesAreWritten) {
    write("KELDRUN.CFG", crlf({"ADDRESS 2:240/1", "DELETELOG deleted.log", "OLDAREASCFG OLDAREAS.CFG",
                               "LOGLEVEL 15", "ECHOAREA OS2.GER A \"OS/2\"", "ECHOAREA TEST A"}));
    write("SQUISH.CFG", crlf({"ECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5",
                              "ECHOAREA TEST msgbase/test 2:240/5"}));
    write("deleted.log", "EARLIER              msgbase/earlier\r\n");
    write("msgbase/os2ger.sqd", "x");
    write("msgbase/test/2.msg", "x");
    readConfig();
    for (const char* tag : {"TEST", "OS2.GER"}) {
        AreaDef* area = s.areas.find(tag);
        area->kind = (area->kind & ~(InSquishCfg | InMainCfg | Managed)) | FromOldAreasCfg | Deleted;
    }
    int result = -1;
    screenLines([&] { result = writeBack(s); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read("deleted.log"), crlf({"EARLIER              msgbase/earlier",
                                         "OS2.GER              msgbase/os2ger",
                                         "TEST                 msgbase/test"}));
    EXPECT_FALSE(exists("msgbase/os2ger.sqd"));
    EXPECT_FALSE(exists("msgbase/test/2.msg"));
    EXPECT_EQ(s.areas.find("TEST")->kind & Deleted, 0u);
    // The removed areas went to the old areas file, which did not exist yet,
    // and out of the main file.
    EXPECT_EQ(read("OLDAREAS.CFG"), crlf({"ECHOAREA OS2.GER              A \"OS/2\" ",
                                          "ECHOAREA TEST                 A "}));
    EXPECT_EQ(read("KELDRUN.CFG"), crlf({"ADDRESS 2:240/1", "DELETELOG deleted.log",
                                         "OLDAREASCFG OLDAREAS.CFG", "LOGLEVEL 15"}));
}

TEST_F(WriteBackTest, ResultNamesWhichFileFailed) {
    struct Case {
        const char* name;
        bool blockOldAreas;
        bool blockMain;
        int result;
    } cases[] = {
        {"nothing fails", false, false, 0},
        {"old areas file", true, false, 2},
        {"main file", false, true, 3},
        {"both", true, true, 3},
    };
    const std::string main = crlf({"ADDRESS 2:240/1", "OLDAREASCFG OLDAREAS.CFG", "SERIAL 0"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("KELDRUN.CFG", main);
        write("SQUISH.CFG", "");
        write("OLDAREAS.CFG", "");
        readConfig();
        s.serial = 5;
        if (c.blockOldAreas) std::filesystem::create_directories("OLDAREAS.$$$/x");
        if (c.blockMain) std::filesystem::create_directories("KELDRUN.$$$/x");
        int result = -1;
        screenLines([&] { result = writeBack(s); });
        EXPECT_EQ(result, c.result);
        // The old areas file is still written when the main file fails, and
        // the other way round.
        EXPECT_EQ(read("KELDRUN.CFG"),
                  c.blockMain ? main : crlf({"ADDRESS 2:240/1", "OLDAREASCFG OLDAREAS.CFG",
                                             "SERIAL 00000005", "LOGLEVEL 15"}));
        EXPECT_EQ(exists("OLDAREAS.OLD"), !c.blockOldAreas);
        std::filesystem::remove_all("OLDAREAS.$$$");
        std::filesystem::remove_all("KELDRUN.$$$");
        std::filesystem::remove("OLDAREAS.OLD");
    }
}

}  // namespace
}  // namespace keldrun::testing
