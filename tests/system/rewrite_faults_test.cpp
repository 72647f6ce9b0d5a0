// Configuration rewrites under faults: a write that fails at any one of its
// calls, and a run killed at any moment of a long rewrite. Either way every
// configuration file is whole afterwards, in its old or its new text, and the
// next run works.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "mailbox.h"

namespace keldrun::systest {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The environment entries that put the failing-write library before the C
// library. A sanitizer runtime wants to come first; it is told not to mind.
std::vector<std::string> failingWrites(int failAt, const std::string& log) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer = asan && *asan ? std::string(asan) + ":" : std::string();
    return {"LD_PRELOAD=" KELDRUN_FAIL_WRITES,
            "ASAN_OPTIONS=" + sanitizer + "verify_asan_link_order=0",
            "KELDRUN_FAIL_AT=" + std::to_string(failAt),
            "KELDRUN_FAIL_CHUNK=64",
            "KELDRUN_FAIL_LOG=" + log};
}

// --- one write fails --------------------------------------------------------------

// Each configuration file with the backup a previous run left, so that a failed
// rewrite shows whether it touched the backup too.
const std::map<std::string, std::string> hubFiles = {
    {"KELDRUN.CFG", crlf("ADDRESS 2:240/1\n"
                         "LOGFILE KELDRUN.LOG\n"
                         "OLDAREASCFG OLDAREAS.CFG\n"
                         "NETMAIL netmail/\n"
                         "DEFAULTAREADESCR \"Keine Beschreibung\"\n"
                         "DEFAULTNODEGROUPS A\n"
                         "NEWAREAPATH msgbase/\n"
                         "NEWAREAFLAGS -$\n"
                         "NEWAREAGROUP A\n"
                         "SERIAL 00000100\n"
                         "NODEDEF 2:240/5\nPassword: UP\nGroups: A\nEND\n"
                         "NODEDEF 2:240/10\nPassword: PW10\nGroups: A\nEND\n"
                         "NODEDEF 2:240/11\nPassword: PW11\nGroups: A\nEND\n"
                         "ECHOAREA OS2.GER A \"OS/2\" #2:240/5 2:240/11\n"
                         "ECHOAREA LINUX.GER A \"Linux\" #2:240/5\n")},
    {"KELDRUN.OLD", crlf("; KELDRUN.CFG as it was before\n")},
    {"SQUISH.CFG", crlf("NETAREA NETMAIL netmail\n"
                        "ECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5\n"
                        "ECHOAREA LINUX.GER msgbase/linuxger -$ 2:240/5 2:240/10\n")},
    {"SQUISH.OLD", crlf("; SQUISH.CFG as it was before\n")},
    {"OLDAREAS.CFG", crlf("ECHOAREA GONE.GER A \"Alt\" +R \n")},
    {"OLDAREAS.OLD", crlf("; OLDAREAS.CFG as it was before\n")},
};

void writeFiles(const MailSystem& system, const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files) system.writeFile(name, content);
    system.makeDir("netmail");
    system.makeDir("msgbase");
}

std::map<std::string, std::string> readFiles(const MailSystem& system) {
    std::map<std::string, std::string> files;
    for (const auto& entry : hubFiles)
        files[entry.first] = system.exists(entry.first) ? system.readFile(entry.first) : "(none)";
    return files;
}

// The configuration file whose temporary file a failed call worked on
// ("SQUISH.$$$" is SQUISH.CFG's), from the library's log; "" when no call failed.
std::string failedFile(const std::string& log, int& calls) {
    calls = 0;
    std::string failed;
    for (const std::string& line : splitLines(log)) {
        ++calls;
        if (line.ends_with(" failed")) {
            const std::size_t name = line.find(' ', line.find(' ') + 1) + 1;
            const std::string stem = line.substr(name, line.find("$$$", name) - name);
            failed = stem == "SQUISH." ? "SQUISH.CFG" : stem == "OLDAREAS." ? "OLDAREAS.CFG"
                                                                         : "KELDRUN.CFG";
        }
    }
    return failed;
}

// The n-th call that writes a temporary file fails, for every n until a run
// gets through. The file that call was for keeps its bytes and its backup, no
// temporary file stays, and the run ends with errorlevel 6; the other
// rewrites of the run are whole, as an undisturbed run writes them.
TEST(RewriteFaults, EveryWriteOfEveryRewriteFailingInTurnLeavesItsFileAsItWas) {
    MailSystem reference;
    writeFiles(reference, hubFiles);
    // A new link of an active node, and /W: all three files are rewritten.
    const std::vector<std::string> command = {"LINK", "LINUX.GER", "2:240/11", "-W"};
    ASSERT_EQ(reference.run(command).exitCode, 0);
    const auto written = readFiles(reference);
    ASSERT_NE(written.at("SQUISH.CFG"), hubFiles.at("SQUISH.CFG"));

    MailSystem system;
    const std::string log = (system.tmpDir() / "calls").string();
    std::map<std::string, int> failures;
    int n = 1;
    for (;; ++n) {
        writeFiles(system, hubFiles);
        std::remove(log.c_str());
        const RunResult r = system.run(command, {.environment = failingWrites(n, log)});
        int calls = 0;
        const std::string failed = failedFile(readBytes(log), calls);
        if (failed.empty()) {
            // Past the last call: the run is undisturbed.
            EXPECT_EQ(calls, n - 1);
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(readFiles(system), written);
            break;
        }
        ++failures[failed];
        EXPECT_EQ(r.exitCode, 6) << "call " << n << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, "Errorlevel 6 : Fehler beim Sichern der Konfiguration !"))
            << r.out;
        const auto now = readFiles(system);
        for (const auto& [name, content] : now) {
            const std::string file = name.substr(0, name.find('.'));
            const bool hit = file == failed.substr(0, failed.find('.'));
            EXPECT_EQ(content, hit ? hubFiles.at(name) : written.at(name))
                << name << " after call " << n << " failed (" << failed << ")";
        }
        for (const std::string& file : system.listFiles())
            EXPECT_FALSE(contains(file, "$$$") || file.ends_with("$"))
                << file << " left after call " << n << " failed";
        ASSERT_LT(n, 200) << "the calls never end";
    }
    std::printf("%d runs, each failing one call: SQUISH.CFG %d, OLDAREAS.CFG %d, KELDRUN.CFG %d\n",
                n, failures["SQUISH.CFG"], failures["OLDAREAS.CFG"], failures["KELDRUN.CFG"]);
    // Each file's rewrite was hit: creating, writing, flushing, closing and
    // renaming its temporary file.
    EXPECT_GE(failures["SQUISH.CFG"], 5);
    EXPECT_GE(failures["OLDAREAS.CFG"], 5);
    EXPECT_GE(failures["KELDRUN.CFG"], 5);
}

}  // namespace
}  // namespace keldrun::systest
