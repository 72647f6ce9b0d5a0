// Atomic replacement: names, backups, mode bits, and that no failure and no kill
// ever leaves the current file missing, truncated or changed.
#include "platform/replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace keldrun {
namespace {

namespace fs = std::filesystem;

// The tests drive the replacement steps on real files in a private folder under /tmp. replaceNames
// derives the temporary, backup and staging names, writeTemporary puts the new text beside the
// current file, and installTemporary then renames it into place and keeps the old text as backup.
// ReplaceBatch does the same for several files through add, prepare and install, with a journal
// from which finishInterruptedBatch completes the renames. Failures are provoked with folders
// standing in the way, a file size limit and SIGKILL, and afterwards the bytes and the leftover
// names are checked.
class ReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/keldrun-replace-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Entries of a folder without write permission cannot be removed, so the owner's rights
        // are added first. Errors go to a variable instead of an exception, so a failed cleanup
        // does not fail the test.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        // The stream is a temporary object, so it is flushed and closed when the statement ends
        // and the next step sees the whole text.
        std::ofstream(path(name), std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, so a missing file is told from an
    // empty one with exists().
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string& name) const { return fs::exists(path(name)); }

    std::string dir_;
};

TEST(ReplaceNamesTest, ExtensionOfTheLastNameComponentOnly) {
    struct Case {
        const char* name;
        const char* temporary;
        const char* backup;
    } cases[] = {
        {"SQUISH.CFG", "SQUISH.$$$", "SQUISH.OLD"},
        {"SQUISH", "SQUISH$$$", "SQUISHOLD"},
        {"/etc/fido/squish.cfg", "/etc/fido/squish.$$$", "/etc/fido/squish.OLD"},
        {"keld.v2.cfg", "keld.v2.$$$", "keld.v2.OLD"},
        // A dot in a folder name must not send the temporary file elsewhere.
        {"/etc/fido.d/squish", "/etc/fido.d/squish$$$", "/etc/fido.d/squishOLD"},
        {"./KELDRUN", "./KELDRUN$$$", "./KELDRUNOLD"},
    };
    for (const Case& c : cases) {
        const ReplaceNames names = replaceNames(c.name);
        EXPECT_EQ(names.current, c.name);
        EXPECT_EQ(names.temporary, c.temporary) << c.name;
        EXPECT_EQ(names.backup, c.backup) << c.name;
    }
}

// Variant 0 would give KELDRUN.NOD the name KELDRUN.$$$, the same as for KELDRUN.CFG. From variant
// 1 on the whole name is kept, which tells the two apart, and from variant 2 on the number follows
// as well.
TEST(ReplaceNamesTest, LaterVariantsAppendToTheWholeName) {
    struct Case {
        const char* name;
        unsigned variant;
        const char* temporary;
        const char* backup;
    } cases[] = {
        {"SQUISH.CFG", 0, "SQUISH.$$$", "SQUISH.OLD"},
        {"KELDRUN.NOD", 1, "KELDRUN.NOD.$$$", "KELDRUN.NOD.OLD"},
        {"KELDRUN.NOD", 2, "KELDRUN.NOD.$$$2", "KELDRUN.NOD.OLD2"},
        {"SQUISH", 1, "SQUISH.$$$", "SQUISH.OLD"},
    };
    for (const Case& c : cases) {
        const ReplaceNames names = replaceNames(c.name, c.variant);
        EXPECT_EQ(names.temporary, c.temporary) << c.name << " " << c.variant;
        EXPECT_EQ(names.backup, c.backup) << c.name << " " << c.variant;
        // The staging name is the backup name of the same variant plus one $, for example
        // KELDRUN.NOD.OLD2$ for variant 2.
        EXPECT_EQ(names.staging, std::string(c.backup) + "$") << c.name << " " << c.variant;
    }
}

TEST_F(ReplaceTest, OnlyRegularFilesAreReadOrReplaced) {
    // Nobody opens the other end of this pipe, so an ordinary blocking open would hang here.
    // /dev/zero in the table would never reach an end of file.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    fs::create_directory(path("folder"));
    write("file", "text");
    struct Case {
        std::string name;
        // Zero for success, otherwise an errno value such as EISDIR or the separate code
        // NotRegularFile.
        int result;
    } cases[] = {
        {"/dev/zero", NotRegularFile}, {"/dev/null", NotRegularFile},
        {path("pipe"), NotRegularFile}, {path("folder"), EISDIR}, {path("file"), 0},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that a failed read empties the string rather than leaving old
        // text in it.
        std::string contents = "stale";
        EXPECT_EQ(readWholeFile(c.name, contents), c.result) << c.name;
        EXPECT_EQ(contents, c.result == 0 ? "text" : "") << c.name;
    }
    ReplaceError error;
    EXPECT_EQ(writeTemporary(replaceNames(path("pipe")), "new", error), -1);
    EXPECT_EQ(error.step, ReplaceStep::NotRegular);
    EXPECT_FALSE(exists("pipe$$$"));
}

// The previous backup stays until its file is replaced: a failed rename keeps
// it, and leaves no staging name behind.
TEST_F(ReplaceTest, FailedRenameKeepsThePreviousBackup) {
    write("KELDRUN.CFG", "current");
    write("KELDRUN.OLD", "previous");
    const ReplaceNames names = replaceNames(path("KELDRUN.CFG"));
    ReplaceError error;
    // No temporary file: the rename fails.
    EXPECT_EQ(installTemporary(names, error), -1);
    // The step tells how far the install got: it reached the rename, and the failure did not come
    // from handling the backup.
    EXPECT_EQ(error.step, ReplaceStep::Rename);
    EXPECT_EQ(read("KELDRUN.CFG"), "current");
    EXPECT_EQ(read("KELDRUN.OLD"), "previous");
    EXPECT_FALSE(exists("KELDRUN.OLD$"));
}

TEST_F(ReplaceTest, ReplacesKeepingBackupAndModeBits) {
    // Three generations are in play: the new text becomes current, "old" moves to SQUISH.OLD, and
    // "older" is lost.
    write("SQUISH.CFG", "old\r\n");
    write("SQUISH.OLD", "older\r\n");
    ::chmod(path("SQUISH.CFG").c_str(), 0640);
    const ReplaceNames names = replaceNames(path("SQUISH.CFG"));
    ReplaceError error;
    ASSERT_EQ(writeTemporary(names, "new\r\n", error), 0);
    EXPECT_EQ(read("SQUISH.CFG"), "old\r\n") << "nothing changes before the install";
    ASSERT_EQ(installTemporary(names, error), 0);
    EXPECT_EQ(read("SQUISH.CFG"), "new\r\n");
    EXPECT_EQ(read("SQUISH.OLD"), "old\r\n");
    EXPECT_FALSE(exists("SQUISH.$$$"));
    struct stat status {};
    ASSERT_EQ(::stat(path("SQUISH.CFG").c_str(), &status), 0);
    // st_mode also holds the file type, which the mask removes. The new file is a different one,
    // so the 0640 of the old file has to be carried over to it.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(ReplaceTest, FileThatDoesNotExistYetIsCreatedWithoutBackup) {
    const ReplaceNames names = replaceNames(path("OLDAREAS.CFG"));
    ReplaceError error;
    ASSERT_EQ(writeTemporary(names, "ECHOAREA X A \r\n", error), 0);
    ASSERT_EQ(installTemporary(names, error), 0);
    EXPECT_EQ(read("OLDAREAS.CFG"), "ECHOAREA X A \r\n");
    EXPECT_FALSE(exists("OLDAREAS.OLD"));
}

TEST_F(ReplaceTest, LeftoverTemporaryFileIsReused) {
    write("KELDRUN.CFG", "old");
    // Longer than the new text on purpose: without truncation its tail would remain behind "new".
    write("KELDRUN.$$$", "half written by a killed run, and longer than the new text");
    const ReplaceNames names = replaceNames(path("KELDRUN.CFG"));
    ReplaceError error;
    ASSERT_EQ(writeTemporary(names, "new", error), 0);
    ASSERT_EQ(installTemporary(names, error), 0);
    EXPECT_EQ(read("KELDRUN.CFG"), "new");
}

TEST_F(ReplaceTest, SymbolicLinkIsFollowedAndKept) {
    fs::create_directory(path("real"));
    write("real/squish.cfg", "old");
    fs::create_symlink(path("real/squish.cfg"), path("SQUISH.CFG"));
    // replaceNamesFor follows the link first, so the temporary file and the backup stand beside
    // real/squish.cfg. A rename onto the link's own name would put a plain file in place of the
    // link.
    const ReplaceNames names = replaceNamesFor(path("SQUISH.CFG"));
    ReplaceError error;
    ASSERT_EQ(writeTemporary(names, "new", error), 0);
    ASSERT_EQ(installTemporary(names, error), 0);
    EXPECT_TRUE(fs::is_symlink(path("SQUISH.CFG")));
    EXPECT_EQ(read("SQUISH.CFG"), "new");
    EXPECT_EQ(read("real/squish.OLD"), "old");
}

// Each failing step: the current file keeps its bytes and no temporary file is
// left behind.
TEST_F(ReplaceTest, FailedStepsLeaveCurrentFileUnchanged) {
    struct Case {
        const char* blocker;     // a folder put where a file must go
        ReplaceStep step;
    } cases[] = {
        {"KELDRUN.$$$", ReplaceStep::CreateTemporary},
        {"KELDRUN.OLD", ReplaceStep::RemoveBackup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocker);
        write("KELDRUN.CFG", "current");
        fs::create_directory(path(c.blocker));
        write(std::string(c.blocker) + "/keep", "x");   // a folder unlink refuses
        const ReplaceNames names = replaceNames(path("KELDRUN.CFG"));
        ReplaceError error;
        int result = writeTemporary(names, "new", error);
        // The install runs only after a successful write, so error.step names the first step that
        // failed.
        if (result == 0) result = installTemporary(names, error);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(error.step, c.step);
        EXPECT_EQ(read("KELDRUN.CFG"), "current");
        // In the first case KELDRUN.$$$ is the blocking folder itself and therefore still exists.
        if (c.step != ReplaceStep::CreateTemporary) {
            EXPECT_FALSE(exists("KELDRUN.$$$"));
        }
        fs::remove_all(path(c.blocker));
    }
}

// A file size limit makes the write fail halfway (SIGXFSZ ignored, as a mail
// system's batch file may run us under ulimit -f).
TEST_F(ReplaceTest, FileSizeLimitFailsTheWriteAndChangesNothing) {
    const std::string current(4096, 'o');
    write("SQUISH.CFG", current);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit and the ignored signal stay in the child. Its expectations would not reach the
    // parent's test result, so it reports through its exit code.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The text of 8192 bytes passes the limit of 1000, so the write has to fail after the
        // temporary file was created.
        struct rlimit limit {1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const ReplaceNames names = replaceNames(path("SQUISH.CFG"));
        ReplaceError error;
        const int result = writeTemporary(names, std::string(8192, 'n'), error);
        ::_exit(result == -1 && error.step == ReplaceStep::WriteTemporary ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read("SQUISH.CFG"), current);
    EXPECT_FALSE(exists("SQUISH.$$$"));
}

// A run killed at any moment leaves the file whole: the old version or the new
// one, never a mixture, never a short or missing file.
TEST_F(ReplaceTest, KilledAtAnyMomentLeavesWholeFile) {
    // The versions differ in letter and length, so any mixture shows: B written over A without
    // truncation would leave 200000 B followed by 100000 A.
    const std::string versionA(300000, 'A');
    const std::string versionB(200000, 'B');
    write("KELDRUN.CFG", versionA);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const ReplaceNames names = replaceNames(path("KELDRUN.CFG"));
            // The loop has no end; only the kill stops the child. It starts with version B, so the
            // very first replacement already changes the file.
            for (int i = 0;; ++i) {
                ReplaceError error;
                if (writeTemporary(names, i % 2 ? versionA : versionB, error) == 0)
                    installTemporary(names, error);
            }
        }
        // The delay grows from 700 microseconds in round 0 to 21600 in round 11, so the kills fall
        // at different points of the work. Files left by one round are still there in the next.
        std::this_thread::sleep_for(std::chrono::microseconds(700 + round * 1900));
        ::kill(child, SIGKILL);
        // The child is waited for before the file is read, so it can no longer change it.
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = read("KELDRUN.CFG");
        EXPECT_TRUE(now == versionA || now == versionB)
            << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST_F(ReplaceTest, DeleteFileCountsMissingAsDone) {
    write("1.msg", "x");
    EXPECT_EQ(deleteFile(path("1.msg")), 0);
    EXPECT_FALSE(exists("1.msg"));
    EXPECT_EQ(deleteFile(path("1.msg")), 0);
    // A missing folder counts as done too, since the file is not there either way. A folder under
    // the given name is an error.
    EXPECT_EQ(deleteFile(path("nofolder/1.msg")), 0);
    fs::create_directory(path("sub.msg"));
    EXPECT_NE(deleteFile(path("sub.msg")), 0);
}

}  // namespace
}  // namespace keldrun

namespace keldrun {
namespace {

// A batch replaces its files together: a file that cannot be prepared leaves
// every file as it was, and the journal of a batch killed halfway through its
// renames lets the next run finish them.
TEST_F(ReplaceTest, BatchChangesAllFilesOrNone) {
    write("A.CFG", "old a");
    write("B.CFG", "old b");
    fs::create_directories(path("B.OLD"));   // B's backup cannot be made
    {
        // The inner block destroys the failed batch before the folder is searched for leftovers.
        ReplaceBatch batch(path("A.$$J"));
        batch.add(replaceNames(path("A.CFG")), "new a");
        batch.add(replaceNames(path("B.CFG")), "new b");
        ReplaceError error;
        EXPECT_EQ(batch.prepare(error), -1);
        EXPECT_EQ(error.step, ReplaceStep::RemoveBackup);
    }
    EXPECT_EQ(read("A.CFG"), "old a");
    EXPECT_EQ(read("B.CFG"), "old b");
    // Covers temporary, staging, backup and journal names. B.OLD is left out because it is the
    // blocking folder.
    for (const char* left : {"A.$$$", "B.$$$", "A.OLD$", "B.OLD$", "A.OLD", "A.$$J"})
        EXPECT_FALSE(exists(left)) << left;

    fs::remove(path("B.OLD"));
    ReplaceBatch batch(path("A.$$J"));
    batch.add(replaceNames(path("A.CFG")), "new a");
    batch.add(replaceNames(path("B.CFG")), "new b");
    ReplaceError error;
    std::vector<ReplaceError> warnings;
    ASSERT_EQ(batch.prepare(error), 0);
    ASSERT_EQ(batch.install(error, warnings), 0);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(read("A.CFG"), "new a");
    EXPECT_EQ(read("B.OLD"), "old b");
    EXPECT_FALSE(exists("A.$$J"));
}

TEST_F(ReplaceTest, JournalOfAKilledBatchFinishesItsRenames) {
    // What a kill after A's rename and before B's leaves behind.
    write("A.CFG", "new a");
    write("A.OLD$", "old a");
    write("B.CFG", "old b");
    write("B.$$$", "new b");
    write("B.OLD$", "old b");
    // The journal holds four paths for each file, in the order temporary, current, staging and
    // backup, each ended by a zero byte, which no path can contain. END closes a complete journal.
    std::string journal;
    for (const char* file : {"A", "B"})
        for (const char* suffix : {".$$$", ".CFG", ".OLD$", ".OLD"}) {
            journal += path(std::string(file) + suffix);
            journal.push_back('\0');
        }
    write("A.$$J", journal + "END\n");
    // A has no temporary file any more, so only its staging file still has to become A.OLD. B
    // needs both its rename and its backup.
    EXPECT_EQ(finishInterruptedBatch(path("A.$$J")), 1);
    EXPECT_EQ(read("A.CFG"), "new a");
    EXPECT_EQ(read("B.CFG"), "new b");
    EXPECT_EQ(read("A.OLD"), "old a");
    EXPECT_EQ(read("B.OLD"), "old b");
    for (const char* left : {"B.$$$", "A.OLD$", "B.OLD$", "A.$$J"}) EXPECT_FALSE(exists(left)) << left;

    // A journal killed while it was written: no rename had begun.
    write("B.$$$", "newer b");
    // Without the END mark the journal is discarded and nothing is renamed, so B.CFG keeps "new b"
    // although a newer temporary file is waiting.
    write("A.$$J", journal);
    EXPECT_EQ(finishInterruptedBatch(path("A.$$J")), 0);
    EXPECT_EQ(read("B.CFG"), "new b");
    EXPECT_FALSE(exists("A.$$J"));
    EXPECT_EQ(finishInterruptedBatch(path("A.$$J")), 0);   // none there
}

}  // namespace
}  // namespace keldrun
