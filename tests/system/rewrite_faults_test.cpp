// Configuration rewrites under faults: a write that fails at any one of its
// calls, and a run killed at any moment of a long rewrite. Either way every
// configuration file is whole afterwards, in its old or its new text, and the
// next run works.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
// gets through. The run's files change as one: every file keeps its bytes and
// its backup, no temporary file stays, and the run ends with errorlevel 6.
TEST(RewriteFaults, EveryWriteOfEveryRewriteFailingInTurnLeavesItsFileAsItWas) {
    MailSystem reference;
    writeFiles(reference, hubFiles);
    // A new link of an active node, and /W: all three files are rewritten.
    const std::vector<std::string> command = {"LINK", "LINUX.GER", "2:240/11", "-W"};
    ASSERT_EQ(reference.run(command).exitCode, 0);
    const auto written = readFiles(reference);
    ASSERT_NE(written.at("SQUISH.CFG"), hubFiles.at("SQUISH.CFG"));

    MailSystem original;
    writeFiles(original, hubFiles);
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
        EXPECT_EQ(readFiles(system), readFiles(original))
            << "after call " << n << " failed (" << failed << ")";
        for (const std::string& file : system.listFiles())
            EXPECT_FALSE(contains(file, "$$") || file.ends_with("$"))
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


// --- killed at any moment -----------------------------------------------------------

// A hub of areas areas with 20 links each, 50 downlinks and requests from ten
// of them in the Squish net area NETMAIL: answering them rewrites both
// configuration files and writes replies into that base.
void writeBigHub(const MailSystem& system, int areas) {
    std::string main = crlf("ADDRESS 2:240/1\n"
                            "LOGFILE KELDRUN.LOG\n"
                            "OLDAREASCFG OLDAREAS.CFG\n"
                            "NETAREA NETMAIL\n"
                            "DEFAULTAREADESCR \"Keine Beschreibung\"\n"
                            "DEFAULTAREAFLAGS +R\n"
                            "DEFAULTNODEFLAGS +R\n"
                            "DEFAULTNODEGROUPS A\n"
                            "NEWAREAPATH msgbase/\n"
                            "NEWAREAFLAGS -$\n"
                            "NEWAREAGROUP A\n"
                            "SERIAL 00000100\n"
                            "NODEDEF 2:240/5\nPassword: UP\nGroups: A\nEND\n");
    std::string squish = crlf("NETAREA NETMAIL netmail -$\n");
    for (int n = 1; n <= 50; ++n)
        main += "NODEDEF 2:241/" + std::to_string(n) + "\r\nPassword: PW" + std::to_string(n) +
                "\r\nGroups: A\r\nEND\r\n";
    for (int a = 0; a < areas; ++a) {
        const std::string tag = "BIG.AREA." + std::to_string(100000 + a);
        main += "ECHOAREA " + tag + " A \"Area " + std::to_string(a) + "\" +R #2:240/5\r\n";
        squish += "ECHOAREA " + tag + " msgbase/big" + std::to_string(a) + " -$ 2:240/5";
        for (int l = 0; l < 20; ++l) squish += " 2:241/" + std::to_string(1 + (a + l) % 50);
        squish += "\r\n";
    }
    system.writeFile("KELDRUN.CFG", main);
    system.writeFile("SQUISH.CFG", squish);
    system.writeFile("OLDAREAS.CFG", "");
    system.makeDir("msgbase");
    for (int n = 1; n <= 10; ++n) {
        // Node n is linked to the areas n-20 .. n-1 (modulo 50) of every fifty.
        const std::string far = "BIG.AREA." + std::to_string(100000 + areas - 1 - n);
        const std::string near = "BIG.AREA." + std::to_string(100000 + n - 1);
        Outgoing request{.subject = "PW" + std::to_string(n),
                         .orig = {2, 241, n, 0},
                         .text = "+" + far + "\r-" + near + "\r"};
        writeMail(system, "netmail", request, AreaTypeSquish);
    }
}

// Opens the Squish base and reads every message in it; the count read, or -1
// when the base does not open or a message cannot be read.
int readableMessages(const MailSystem& system, const std::string& base) {
    MsgLibrary api;
    if (api.openApi(2, false) != 0) return -1;
    std::unique_ptr<MsgArea> area = api.openArea(system.path(base).string(), AreaExisting,
                                                 AreaTypeSquish);
    if (!area) return -1;
    int read = 0;
    for (std::uint32_t n = 1; n <= area->numMsg(); ++n) {
        std::unique_ptr<MsgMessage> message = area->openMsg(MsgReadOnly, n);
        MsgHeader header;
        std::string text, control;
        if (!message || message->readAll(header, text, control) < 0) return -1;
        ++read;
    }
    return read;
}

// A run killed with SIGKILL at a random moment, again and again, never leaves a
// configuration file missing or cut: each holds its old text or the new one.
// The net area it answers in stays readable, and no killed run keeps the next
// one waiting. The moments are random but seeded, so a failure repeats.
TEST(RewriteFaults, RunsKilledAtRandomMomentsLeaveEveryFileOldOrNewAndTheBaseReadable) {
#if defined(__SANITIZE_ADDRESS__)
    const int rounds = 40;   // each run takes several times as long
#else
    const int rounds = 200;
#endif
    const int areas = 2000;
    // SIGKILL is no power failure: what reaches the disk does not matter, only
    // what the files hold. A memory file system spares the runs their waits
    // for the disk, so the kills land in the program's own work.
    std::error_code noMemory;
    const bool memory = std::filesystem::is_directory("/dev/shm", noMemory) &&
                        ::access("/dev/shm", W_OK) == 0;
    MailSystem system(memory ? std::filesystem::path("/dev/shm")
                             : std::filesystem::temp_directory_path());
    writeBigHub(system, areas);
    const std::map<std::string, std::string> old = {
        {"KELDRUN.CFG", system.readFile("KELDRUN.CFG")},
        {"SQUISH.CFG", system.readFile("SQUISH.CFG")},
        {"OLDAREAS.CFG", system.readFile("OLDAREAS.CFG")},
        {"netmail.sqd", system.readFile("netmail.sqd")},
        {"netmail.sqi", system.readFile("netmail.sqi")},
    };
    const auto restore = [&] {
        for (const auto& [name, content] : old) system.writeFile(name, content);
    };
    // The undisturbed run, three times: its result, and its median time.
    std::vector<std::chrono::steady_clock::duration> times;
    for (int i = 0; i < 3; ++i) {
        restore();
        const auto started = std::chrono::steady_clock::now();
        const RunResult undisturbed = system.run({"SCAN"});
        times.push_back(std::chrono::steady_clock::now() - started);
        ASSERT_EQ(undisturbed.exitCode, 16) << undisturbed.out;
    }
    std::sort(times.begin(), times.end());
    const auto runTime = times[1];
    std::map<std::string, std::string> fresh;
    for (const char* name : {"KELDRUN.CFG", "SQUISH.CFG", "OLDAREAS.CFG"})
        fresh[name] = system.readFile(name);
    ASSERT_NE(fresh["SQUISH.CFG"], old.at("SQUISH.CFG"));
    ASSERT_NE(fresh["KELDRUN.CFG"], old.at("KELDRUN.CFG"));
    const int messagesBefore = 10, messagesAfter = readableMessages(system, "netmail");
    ASSERT_EQ(messagesAfter, 10) << "each request deleted, each reply written";

    const unsigned seed = 20240613;
    std::mt19937 random(seed);
    // Every other kill falls anywhere in the run, the others in its last
    // part, where the answers are written and the files rewritten.
    const long runMicros = std::chrono::duration_cast<std::chrono::microseconds>(runTime).count();
    std::uniform_int_distribution<long> anywhere(0, runMicros * 11 / 10);
    std::uniform_int_distribution<long> late(runMicros * 6 / 10, runMicros * 11 / 10);
    int killed = 0, finished = 0, newFiles = 0, temporaryLeft = 0;
    for (int round = 0; round < rounds; ++round) {
        // Only the current files go back to the old text: whatever a killed
        // run left beside them (a temporary file, a staged backup) stays for
        // the next run to deal with.
        restore();
        Process run = system.start({"SCAN"});
        const long delay = round % 2 ? late(random) : anywhere(random);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(run.pid(), SIGKILL);
        const RunResult r = run.wait();
        if (r.exitCode == 128 + SIGKILL) ++killed;
        else {
            ++finished;
            EXPECT_EQ(r.exitCode, 16) << "round " << round << "\n" << r.out;
        }
        EXPECT_FALSE(contains(r.out, "Warte auf anderen Prozess")) << "round " << round;
        for (const auto& [name, now] : fresh) {
            ASSERT_TRUE(system.exists(name)) << name << " missing after round " << round
                                             << " (seed " << seed << ", " << delay << " us)";
            const std::string content = system.readFile(name);
            EXPECT_TRUE(content == old.at(name) || content == now)
                << name << " cut after round " << round << ": " << content.size() << " of "
                << old.at(name).size() << " or " << now.size() << " bytes (seed " << seed
                << ", " << delay << " us)";
            newFiles += content == now && now != old.at(name);
        }
        temporaryLeft += system.exists("SQUISH.$$$") || system.exists("KELDRUN.$$$");
        const int messages = readableMessages(system, "netmail");
        EXPECT_TRUE(messages >= messagesBefore - 10 && messages <= messagesAfter + 10)
            << "net area unreadable after round " << round << " (seed " << seed << ", "
            << delay << " us): " << messages;
    }
    std::printf("%d rounds of %.0f ms runs: %d killed (%d leaving a temporary file), %d finished; "
                "%d new files seen\n",
                rounds, std::chrono::duration<double, std::milli>(runTime).count(), killed,
                temporaryLeft, finished, newFiles);
    // How many runs the kills reach depends on the machine's load; some must.
    EXPECT_GT(killed, 0);

    // From whatever the last kill left, a run starts at once and ends normally.
    const RunResult last = system.run({"SCAN"});
    EXPECT_TRUE(last.exitCode == 0 || last.exitCode == 16) << last.out;
    EXPECT_FALSE(contains(last.out, "Warte auf anderen Prozess")) << last.out;
    EXPECT_GE(readableMessages(system, "netmail"), 0);
}

}  // namespace
}  // namespace keldrun::systest
