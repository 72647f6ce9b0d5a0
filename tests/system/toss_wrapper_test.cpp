// keldrun-toss, the batch step beside the tosser: the tosser runs under the
// tosser's lock, keldrun outside it (it takes the lock itself and would wait
// for the wrapper for ever), and the packing step follows only errorlevel 16.
// A pass that went well prints nothing, so that cron mails nobody; a failed
// step's output and exit code go to standard error; -v shows everything.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace keldrun::systest {
namespace {
namespace fs = std::filesystem;

// A tosser stand-in that notes whether the tosser's lock was held around it,
// talks as a tosser does on both channels, and ends with the code given
// after the note's file name (default 0).
constexpr const char* stepScript =
    "if flock -n \"$TMPDIR/SEM/SQUISH/DEFAULT\" true; then echo free; else echo held; fi >> \"$1\"\n"
    "echo \"Tosser 1.7 started ($1)\"\n"
    "echo \"Scanning for new files ($1)\" >&2\n"
    "exit \"${2:-0}\"\n";

// What the stand-in prints for the note file name.
std::string stepOutput(const std::string& note) {
    return "Tosser 1.7 started (" + note + ")\nScanning for new files (" + note + ")\n";
}

// The wrapper's line about a failed step.
std::string failedLine(const std::string& step, int code) {
    return "keldrun-toss: " + step + " ended with exit code " + std::to_string(code) + "\n";
}

struct WrapperCase {
    std::vector<std::string> arguments;
    std::string toss = "sh step.sh tossed", pack = "sh step.sh packed";
    int exitCode;
    bool packed;
    // Standard output and error; for keldrun's own lines, "KELDRUN" stands
    // for everything from its banner to its errorlevel line.
    std::string out, err;
};

// The text with keldrun's lines, from "KELDRUN Version" to the line after
// "Errorlevel n", replaced by "KELDRUN\n" (each time they occur).
std::string withoutKeldrunLines(std::string text) {
    for (std::size_t at; (at = text.find("KELDRUN Version")) != std::string::npos;) {
        const std::size_t level = text.find("Errorlevel ", at);
        if (level == std::string::npos) break;
        text.replace(at, text.find('\n', level) + 1 - at, "KELDRUN\n");
    }
    return text;
}

TEST(TossWrapper, TosserRunsUnderTheLockPacksAfterMailAndSpeaksOnlyOfFailures) {
    const WrapperCase cases[] = {
        // An idle pass (no requests) and one that answers a request: silent.
        {.arguments = {"SCAN"}, .exitCode = 0, .packed = false},
        {.arguments = {"LIST", "2:240/10"}, .exitCode = 0, .packed = true},
        // A failed step: its output and exit code, and no other step's lines.
        {.arguments = {"NOSUCH"}, .exitCode = 4, .packed = false,
         .err = "KELDRUN\n" + failedLine("keldrun NOSUCH", 4)},
        {.arguments = {"SCAN"}, .toss = "sh step.sh tossed 3", .exitCode = 3, .packed = false,
         .err = stepOutput("tossed") + failedLine("sh step.sh tossed 3", 3)},
        {.arguments = {"LIST", "2:240/10"}, .pack = "sh step.sh packed 5", .exitCode = 5,
         .packed = true, .err = stepOutput("packed") + failedLine("sh step.sh packed 5", 5)},
        // -v: every step as it runs, the failure line as well.
        {.arguments = {"-v", "LIST", "2:240/10"}, .exitCode = 0, .packed = true,
         .out = "Tosser 1.7 started (tossed)\nKELDRUN\nTosser 1.7 started (packed)\n",
         .err = "Scanning for new files (tossed)\nScanning for new files (packed)\n"},
        {.arguments = {"-v", "NOSUCH"}, .exitCode = 4, .packed = false,
         .out = "Tosser 1.7 started (tossed)\nKELDRUN\n",
         .err = "Scanning for new files (tossed)\n" + failedLine("keldrun NOSUCH", 4)},
    };
    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back() + ", " + c.toss + ", " +
                     c.pack);
        MailSystem system;
        fs::copy(fs::path(KELDRUN_SOURCE_DIR) / "examples", system.dir(),
                 fs::copy_options::recursive);
        fs::remove(system.path("run"));
        // No requests: SCAN finds nothing to do.
        for (const std::string& file : system.listFiles("netmail"))
            fs::remove(system.path("netmail/" + file));
        system.writeFile("step.sh", stepScript);
        RunOptions options;
        options.program = std::string(KELDRUN_SOURCE_DIR) + "/contrib/keldrun-toss";
        options.environment = {std::string("KELDRUN=") + KELDRUN_BINARY, "KELDRUN_TOSS=" + c.toss,
                               "KELDRUN_PACK=" + c.pack};
        const RunResult run = system.run(c.arguments, options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_EQ(withoutKeldrunLines(run.out), c.out);
        EXPECT_EQ(withoutKeldrunLines(run.err), c.err);
        EXPECT_EQ(system.readFile("tossed"), "held\n");
        if (c.packed) EXPECT_EQ(system.readFile("packed"), "held\n");
        else EXPECT_FALSE(system.exists("packed"));
        // The kept output goes with the pass.
        for (const auto& entry : fs::directory_iterator(system.tmpDir())) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.starts_with("keldrun-toss")) << name;
        }
    }
}

// With crashmail the tosser takes its own lock (the prefs file's .busy), which
// keldrun honours: no flock around crashmail.
TEST(TossWrapper, CrashmailRunsWithoutTheFlock) {
    MailSystem system;
    fs::copy(fs::path(KELDRUN_SOURCE_DIR) / "examples/crashmail", system.dir(),
             fs::copy_options::recursive);
    std::string prefs = system.readFile("crashmail.prefs.in");
    for (std::size_t at; (at = prefs.find("@HUB@")) != std::string::npos;)
        prefs.replace(at, 5, system.dir().string());
    system.writeFile("crashmail.prefs", prefs);
    system.writeFile("step.sh", stepScript);
    RunOptions options;
    options.program = std::string(KELDRUN_SOURCE_DIR) + "/contrib/keldrun-toss";
    options.environment = {std::string("KELDRUN=") + KELDRUN_BINARY,
                           "KELDRUN_TOSS=sh step.sh tossed", "KELDRUN_PACK=sh step.sh packed"};
    const RunResult run = system.run({"LIST", "2:240/10"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(system.readFile("tossed"), "free\n");
    EXPECT_EQ(system.readFile("packed"), "free\n");
}

}  // namespace
}  // namespace keldrun::systest
