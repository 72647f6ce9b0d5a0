// keldrun-toss, the batch step beside the tosser: the tosser runs under the
// tosser's lock, keldrun outside it (it takes the lock itself and would wait
// for the wrapper for ever), and the packing step follows only errorlevel 16.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace keldrun::systest {
namespace {
namespace fs = std::filesystem;

// A tosser stand-in that notes whether the tosser's lock was held around it.
constexpr const char* stepScript =
    "if flock -n \"$TMPDIR/SEM/SQUISH/DEFAULT\" true; then echo free; else echo held; fi >> \"$1\"\n";

struct WrapperCase {
    std::vector<std::string> command;
    int exitCode;
    bool packed;
};

TEST(TossWrapper, TosserRunsUnderTheLockAndPacksOnlyAfterMailWasWritten) {
    const WrapperCase cases[] = {
        {{"AREA", "AREAS.BBS"}, 0, false},  // errorlevel 0: nothing to pack
        {{"LIST", "2:240/10"}, 0, true},    // errorlevel 16: the list mail is packed
        {{"NOSUCH"}, 4, false},             // keldrun's error is the wrapper's
    };
    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.command.front());
        MailSystem system;
        fs::copy(fs::path(KELDRUN_SOURCE_DIR) / "examples", system.dir(),
                 fs::copy_options::recursive);
        fs::remove(system.path("run"));
        system.writeFile("step.sh", stepScript);
        RunOptions options;
        options.program = std::string(KELDRUN_SOURCE_DIR) + "/contrib/keldrun-toss";
        options.environment = {std::string("KELDRUN=") + KELDRUN_BINARY,
                               "KELDRUN_TOSS=sh step.sh tossed", "KELDRUN_PACK=sh step.sh packed"};
        const RunResult run = system.run(c.command, options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_EQ(system.readFile("tossed"), "held\n");
        if (c.packed) EXPECT_EQ(system.readFile("packed"), "held\n");
        else EXPECT_FALSE(system.exists("packed"));
        // keldrun ran to its end beside the wrapper instead of waiting for it.
        EXPECT_NE(run.out.find("Errorlevel "), std::string::npos) << run.out;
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
