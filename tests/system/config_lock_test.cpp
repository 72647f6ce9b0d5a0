// The two system-wide locks seen from outside: a tosser holding
// $TMPDIR/SEM/SQUISH/DEFAULT makes a run wait after its main configuration and
// before SQUISH.CFG; a run holding $TMPDIR/SEM32/KELDRUN makes the next one
// wait for its end. The wait is announced once with text 365.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "harness.h"

namespace keldrun::systest {
namespace {

const std::string waiting = "Warte auf anderen Prozess...";

void writeSystem(const MailSystem& system, bool withSquish = true) {
    std::map<std::string, std::string> files = {{"KELDRUN.CFG", crlf("ADDRESS 2:240/1\n"
                                                                     "LOGFILE keldrun.log\n"
                                                                     "DEFAULTAREADESCR Standard\n"
                                                                     "OLDAREASCFG OldAreas.Cfg\n"
                                                                     "NEWAREAPATH msgbase\n"
                                                                     "NEWAREAFLAGS -$\n"
                                                                     "NEWAREAGROUP A\n"
                                                                     "DEFAULTNODEGROUPS A\n"
                                                                     "ECHOAREA OS2.GER A +R\n")},
                                                {"OldAreas.Cfg", ""}};
    if (withSquish) files["SQUISH.CFG"] = crlf("ECHOAREA OS2.GER msgbase/os2ger 2:240/5\n");
    system.writeFiles(files);
}

// Waits until the log holds text (the run got that far), at most 20 seconds.
bool logReaches(const MailSystem& system, const std::string& text) {
    for (int i = 0; i < 400; ++i) {
        if (system.exists("keldrun.log") &&
            system.readFile("keldrun.log").find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(ConfigLocks, TossersLockHeldMakesTheRunWaitBeforeSquishCfg) {
    MailSystem system;
    // SQUISH.CFG does not exist yet: a run that read it before the lock is
    // free would end with exit code 2.
    writeSystem(system, false);
    HeldLock tosser(system.tmpDir() / "SEM/SQUISH/DEFAULT");
    Process run = system.start({"DELETE"});
    ASSERT_TRUE(logReaches(system, "Lese: OldAreas.Cfg"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(system.readFile("keldrun.log").find("SQUISH.CFG"), std::string::npos);

    system.writeFile("SQUISH.CFG", crlf("ECHOAREA OS2.GER msgbase/os2ger 2:240/5\n"));
    tosser.release();
    RunResult r = run.wait();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(count(r.out, waiting), 1u) << r.out;
    std::size_t at = r.out.find(waiting);
    EXPECT_LT(r.out.find("Lese: OldAreas.Cfg"), at) << r.out;
    EXPECT_GT(r.out.find("Lese: SQUISH.CFG"), at) << r.out;
    // The message is for the screen only.
    EXPECT_EQ(system.readFile("keldrun.log").find("Warte"), std::string::npos);
}

// crashmail's lock is the file "<prefs>.busy": a run waits while it exists,
// naming it, then holds it while it reads (and rewrites) the prefs and
// removes it at once; nothing of the run is left behind.
TEST(ConfigLocks, CrashmailsBusyFileMakesTheRunWait) {
    MailSystem system;
    system.writeFile("KELDRUN.CFG", crlf(
        "ADDRESS 2:240/1\n"
        "LOGFILE keldrun.log\n"
        "CRASHMAILCFG crashmail.prefs\n"
        "DEFAULTAREADESCR Standard\n"
        "OLDAREASCFG OldAreas.Cfg\n"
        "NEWAREAPATH msgbase\n"
        "NEWAREAGROUP A\n"
        "DEFAULTNODEGROUPS A\n"
        "ECHOAREA OS2.GER A +R\n"));
    system.writeFile("OldAreas.Cfg", "");
    system.writeFile("crashmail.prefs.busy", "");
    Process run = system.start({"/W", "DELETE"});
    ASSERT_TRUE(logReaches(system, "Lese: OldAreas.Cfg"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    system.writeFile("crashmail.prefs",
                     "AKA 2:240/1.0\nAREA OS2.GER 2:240/1.0 MSG /m/os2ger\nEXPORT 2:240/1.0\n");
    std::filesystem::remove(system.path("crashmail.prefs.busy"));
    RunResult r = run.wait();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(count(r.out, waiting + " crashmail.prefs.busy"), 1u) << r.out;
    EXPECT_GT(r.out.find("Lese: crashmail.prefs"), r.out.find(waiting)) << r.out;
    EXPECT_FALSE(system.exists("crashmail.prefs.busy"));
    EXPECT_EQ(system.readFile("crashmail.prefs"),
              "AKA 2:240/1.0\nAREA OS2.GER 2:240/1.0 MSG /m/os2ger\nEXPORT 2:240/1.0\n");
}

TEST(ConfigLocks, FreeLocksAreTakenWithoutAMessage) {
    MailSystem system;
    writeSystem(system);
    RunResult r = system.run({"DELETE"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find(waiting), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(system.tmpDir() / "SEM32/KELDRUN"));
    EXPECT_TRUE(std::filesystem::exists(system.tmpDir() / "SEM/SQUISH/DEFAULT"));
}

TEST(ConfigLocks, TwoRunsStartedTogetherRunOneAfterTheOther) {
    MailSystem system;
    writeSystem(system);
    // The tosser holds its lock, so the first run stops inside its instance
    // lock; the second must then wait for the first one's end.
    HeldLock tosser(system.tmpDir() / "SEM/SQUISH/DEFAULT");
    Process first = system.start({"DELETE"});
    ASSERT_TRUE(logReaches(system, "Lese: OldAreas.Cfg"));
    Process second = system.start({"DELETE"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(count(system.readFile("keldrun.log"), "KELDRUN Version"), 1u);

    tosser.release();
    RunResult a = first.wait();
    RunResult b = second.wait();
    EXPECT_EQ(a.exitCode, 0) << a.out;
    EXPECT_EQ(b.exitCode, 0) << b.out;
    EXPECT_EQ(count(a.out, waiting), 1u) << a.out;   // waited for the tosser
    EXPECT_EQ(count(b.out, waiting), 1u) << b.out;   // waited for the first run
    EXPECT_LT(b.out.find(waiting), b.out.find("Lese: KELDRUN.CFG")) << b.out;
    // In the log the second run begins after the first one's last line.
    std::string log = system.readFile("keldrun.log");
    std::size_t firstEnd = log.find("Errorlevel 0");
    std::size_t secondStart = log.find("KELDRUN Version", log.find("KELDRUN Version") + 1);
    ASSERT_NE(firstEnd, std::string::npos) << log;
    ASSERT_NE(secondStart, std::string::npos) << log;
    EXPECT_LT(firstEnd, secondStart) << log;
}

}  // namespace
}  // namespace keldrun::systest
