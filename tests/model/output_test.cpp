// Screen output and the log: the log line layout, which levels the two masks
// let through, and the pending log text of the lines before the log opens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/catalog.h"
#include "model/output.h"

namespace keldrun {
namespace {

namespace fs = std::filesystem;

// Exercises log line formatting directly, and output, trace and printScreen by capturing stdout
// and reading back a log file in a scratch directory. The masks, the open log and the pending
// lines are state shared by the whole process, so the fixture calls resetOutput on both sides of a
// test. A test closes the log before it reads the file, and compares it through normalizedLog,
// because the time stamps differ from run to run.
class OutputTest : public testing::Test {
protected:
    void SetUp() override {
        resetOutput();
        // Process id and test name keep test processes running side by side out of each other's
        // directory. The removal that follows clears what an earlier process with the same id may
        // have left.
        dir_ = fs::temp_directory_path() /
               ("keldrun-output-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        resetOutput();
        fs::remove_all(dir_);
    }
    std::string logPath() const { return (dir_ / "KELDRUN.LOG").string(); }
    std::string readLog() const {
        // Binary mode keeps the \r\n line ends visible to the comparisons on every platform.
        std::ifstream in(logPath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The log with each line's date and time replaced by "DD Mon hh:mm:ss".
    std::string normalizedLog() const {
        std::string log = readLog();
        // A line starts with mark, blank, 15 characters of date and time, blank and "KELD ": 1 + 1
        // + 15 + 1 + 5 = 23. Lines without "KELD " at offset 18, such as "old line", stay as they
        // are. The replacement is also 15 characters long, so offsets into the log remain right.
        for (std::size_t at = 0; at + 23 <= log.size();) {
            if (log.compare(at + 18, 5, "KELD ") == 0) log.replace(at + 2, 15, "DD Mon hh:mm:ss");
            const std::size_t end = log.find('\n', at);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return log;
    }

    fs::path dir_;
};

TEST(LogLine, LayoutWithMarkDayEnglishMonthAndTime) {
    const LocalTime march5{2026, 3, 5, 9, 7, 3};
    // The month counts from 1, the year is left out of the line, and day and time fields are
    // padded to two digits.
    EXPECT_EQ(formatLogLine(LevelProgress, march5, catalogText(Text::Reading, "KELDRUN.CFG")),
              "+ 05 Mar 09:07:03 KELD Lese: KELDRUN.CFG\r\n");
    const LocalTime dec31{2025, 12, 31, 23, 59, 58};
    // Indexed by level; level 1 has a blank as its mark, so its lines begin with two blanks.
    const char marks[] = {'#', ' ', '+', '*', '~'};
    for (int level = 0; level <= 4; ++level) {
        EXPECT_EQ(formatLogLine(level, dec31, "x"),
                  std::string(1, marks[level]) + " 31 Dec 23:59:58 KELD x\r\n");
    }
    // Code page 437 bytes stay as they are in the log.
    EXPECT_EQ(formatLogLine(LevelError, dec31, "\x94\x81"),
              "* 31 Dec 23:59:58 KELD \x94\x81\r\n");
}

TEST(LogLine, OverlongTextIsCutAndTheLineStillEnds) {
    const LocalTime t{2026, 1, 2, 3, 4, 5};
    const std::string line = formatLogLine(LevelChange, t, std::string(400, 'a'));
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(line.substr(253), "\r\n");
    EXPECT_EQ(line.substr(0, 23), "  02 Jan 03:04:05 KELD ");
    // 230 is the longest text that fits uncut: 23 bytes of prefix + 230 + 2 for the line end =
    // 255.
    EXPECT_EQ(formatLogLine(LevelChange, t, std::string(230, 'a')).size(), 255u);
}

TEST_F(OutputTest, ScreenShowsTheLevelsOfTheScreenMaskAsUtf8) {
    // Bit n of the mask lets level n through; 9 = 1 + 8 leaves levels 0 and 3.
    setScreenMask(9);  // /Q1: warnings and errors
    testing::internal::CaptureStdout();
    for (int level = 0; level <= 4; ++level) output(level, "L" + std::to_string(level));
    // 32 and -1 are no bit numbers of a 32-bit mask, and shifting a 32-bit value by them is
    // undefined in C++; the expected result is no output at all.
    output(32, "never");
    output(-1, "never");
    // The literal is split because a hex escape takes in all hex digits that follow, and the f of
    // "ffnen" is one.
    output(LevelError, "Fehler: Kann Datei nicht \x94" "ffnen, x");
    // printScreen takes no level and adds no line end, so the text brings its own; output adds one
    // itself.
    printScreen("direct \x81\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "L0\nL3\nFehler: Kann Datei nicht öffnen, x\ndirect ü\n");
}

TEST_F(OutputTest, LogRecordsTheLevelsOfTheLogMaskAndTraceAlways) {
    ASSERT_EQ(openLog(logPath()), 0);
    // 15 covers bits 0 to 3, so L4 is missing from the log.
    setLogMask(15);
    testing::internal::CaptureStdout();
    for (int level = 0; level <= 4; ++level) output(level, "L" + std::to_string(level));
    setLogMask(9);  // LOGLEVEL 1: warnings and errors
    for (int level = 0; level <= 4; ++level) output(level, "M" + std::to_string(level));
    trace("T");     // logged though the mask lacks bit 4
    setLogMask(std::nullopt);  // unset while the configuration is read
    output(LevelTrace, "U4");
    testing::internal::GetCapturedStdout();
    closeLog();
    EXPECT_EQ(normalizedLog(),
              "# DD Mon hh:mm:ss KELD L0\r\n"
              "  DD Mon hh:mm:ss KELD L1\r\n"
              "+ DD Mon hh:mm:ss KELD L2\r\n"
              "* DD Mon hh:mm:ss KELD L3\r\n"
              "# DD Mon hh:mm:ss KELD M0\r\n"
              "* DD Mon hh:mm:ss KELD M3\r\n"
              "~ DD Mon hh:mm:ss KELD T\r\n"
              "~ DD Mon hh:mm:ss KELD U4\r\n");
}

TEST_F(OutputTest, PendingLinesAreWrittenWhenTheLogOpensAndAppended) {
    {
        // Existing content must survive, since opening the log appends to it.
        std::ofstream old(logPath(), std::ios::binary);
        old << "old line\r\n";
    }
    testing::internal::CaptureStdout();
    output(LevelError, "banner");         // before any open: pending
    setLogMask(std::nullopt);
    output(LevelTrace, "while reading");  // not on screen, but pending
    ASSERT_EQ(openLog(logPath()), 0);
    output(LevelError, "after");
    // Opening while a log is open reports success but changes nothing: "still" lands in the first
    // file and the second is not even created.
    ASSERT_EQ(openLog((dir_ / "OTHER.LOG").string()), 0);  // keeps the open file
    output(LevelError, "still");
    closeLog();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "banner\nafter\nstill\n");
    EXPECT_EQ(normalizedLog(),
              "old line\r\n"
              "* DD Mon hh:mm:ss KELD banner\r\n"
              "~ DD Mon hh:mm:ss KELD while reading\r\n"
              "* DD Mon hh:mm:ss KELD after\r\n"
              "* DD Mon hh:mm:ss KELD still\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "OTHER.LOG"));
}

TEST_F(OutputTest, FailedOpenKeepsEarlierLinesAndDropsLaterOnes) {
    testing::internal::CaptureStdout();
    output(LevelError, "before");
    // The failed open keeps "before" pending but ends the collecting, so "dropped" is lost even
    // though a later open succeeds.
    EXPECT_NE(openLog((dir_ / "missing" / "X.LOG").string()), 0);
    EXPECT_FALSE(logIsOpen());
    output(LevelError, "dropped");
    ASSERT_EQ(openLog(logPath()), 0);  // a later LOGFILE line
    output(LevelError, "after");
    closeLog();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(normalizedLog(),
              "* DD Mon hh:mm:ss KELD before\r\n"
              "* DD Mon hh:mm:ss KELD after\r\n");
}

TEST_F(OutputTest, ClosingWithoutALogDiscardsThePendingText) {
    testing::internal::CaptureStdout();
    output(LevelError, "help run");
    // Without an open log, closing throws the pending text away, so the log opened next starts
    // empty.
    closeLog();
    // The success check matters here, as readLog also gives an empty string for a file that does
    // not exist.
    ASSERT_EQ(openLog(logPath()), 0);
    closeLog();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readLog(), "");
}

}  // namespace
}  // namespace keldrun
