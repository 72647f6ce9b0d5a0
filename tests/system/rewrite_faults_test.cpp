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
#include "platform/replace.h"

namespace keldrun::systest {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The environment entries that put the failing-write library before the C
// library. A sanitizer runtime wants to come first; it is told not to mind.
// names: the parts of file names whose writes count (default "$$$", the
// temporary configuration files).
std::vector<std::string> failingWrites(int failAt, const std::string& log,
                                       const std::string& names = "$$$") {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer = asan && *asan ? std::string(asan) + ":" : std::string();
    return {"LD_PRELOAD=" KELDRUN_FAIL_WRITES,
            "ASAN_OPTIONS=" + sanitizer + "verify_asan_link_order=0",
            "KELDRUN_FAIL_AT=" + std::to_string(failAt),
            "KELDRUN_FAIL_CHUNK=64",
            "KELDRUN_FAIL_LOG=" + log,
            "KELDRUN_FAIL_NAMES=" + names};
}

// --- one write fails --------------------------------------------------------------

// Each configuration file with the backup a previous run left, so that a failed
// rewrite shows whether it touched the backup too.
const std::map<std::string, std::string> hubFiles = {
    {"KELDRUN.CFG", crlf(HubSettings()
                             .without("LOGLEVEL")
                             .without("NETMAIL")
                             .add("NETMAIL", "netmail/", "OLDAREASCFG")
                             .without("DEFAULTAREAFLAGS")
                             .without("DEFAULTNODEFLAGS")
                             .set("SERIAL", "00000100")
                             .text(0) +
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
    system.writeFiles(files, {"netmail", "msgbase"});
}

// The same hub with another tosser: its setting first in KELDRUN.CFG, its
// file (named stem + extension) and that file's backup instead of SQUISH.CFG.
std::map<std::string, std::string> hubWithTosser(const std::string& setting,
                                                 const std::string& stem,
                                                 const std::string& extension,
                                                 const std::string& contents,
                                                 const std::string& comment) {
    std::map<std::string, std::string> files = hubFiles;
    files.erase("SQUISH.CFG");
    files.erase("SQUISH.OLD");
    files["KELDRUN.CFG"] = crlf(setting + " " + stem + extension + "\n") + files["KELDRUN.CFG"];
    files[stem + extension] = contents;
    files[stem + ".OLD"] = comment + " " + stem + extension + " as it was before\n";
    return files;
}

const std::map<std::string, std::string> crashmailHubFiles =
    hubWithTosser("CRASHMAILCFG", "crashmail", ".prefs",
                  "AKA 2:240/1.0\n"
                  "NODE 2:240/5.0 \"\" \"\"\n"
                  "NODE 2:240/10.0 \"\" \"\"\n"
                  "NODE 2:240/11.0 \"\" \"\"\n\n"
                  "NETMAIL \"NETMAIL\" 2:240/1.0 MSG \"/m/netmail\"\n\n"
                  "AREA \"OS2.GER\" 2:240/1.0 MSG \"/m/os2ger\"\n"
                  "EXPORT %2:240/5.0\n\n"
                  "AREA \"LINUX.GER\" 2:240/1.0 MSG \"/m/linuxger\"\n"
                  "EXPORT %2:240/5.0 2:240/10.0\n",
                  ";");

// hpt's lock file is named.
const std::map<std::string, std::string> huskyHubFiles =
    hubWithTosser("FIDOCONFIG", "fidoconfig", ".cfg",
                  "Address 2:240/1\n"
                  "LockFile hpt.lock\n"
                  "Link A\nAka 2:240/5\nLink B\nAka 2:240/10\nLink C\nAka 2:240/11\n"
                  "NetmailArea NETMAIL /m/netmail -b Msg\n"
                  "EchoArea OS2.GER /m/os2ger -b Squish 2:240/5 -def\n"
                  "EchoArea LINUX.GER /m/linuxger -b Squish 2:240/5 -def 2:240/10\n",
                  "#");

std::map<std::string, std::string> readFiles(const MailSystem& system,
                                             const std::map<std::string, std::string>& hub = hubFiles) {
    std::map<std::string, std::string> files;
    for (const auto& entry : hub)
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
            failed = stem == "SQUISH."      ? "SQUISH.CFG"
                     : stem == "crashmail." ? "crashmail.prefs"
                     : stem == "fidoconfig." ? "fidoconfig.cfg"
                     : stem == "OLDAREAS."  ? "OLDAREAS.CFG"
                                            : "KELDRUN.CFG";
        }
    }
    return failed;
}

// The n-th call that writes a temporary file fails, for every n until a run
// gets through. The run's files change as one: every file keeps its bytes and
// its backup, no temporary file stays, and the run ends with errorlevel 6.
void failEveryWriteInTurn(const std::map<std::string, std::string>& hub,
                          const std::string& tosserFile) {
    MailSystem reference;
    writeFiles(reference, hub);
    // A new link of an active node, and /W: all three files are rewritten.
    const std::vector<std::string> command = {"LINK", "LINUX.GER", "2:240/11", "-W"};
    ASSERT_EQ(reference.run(command).exitCode, 0);
    const auto written = readFiles(reference, hub);
    ASSERT_NE(written.at(tosserFile), hub.at(tosserFile));

    MailSystem original;
    writeFiles(original, hub);
    MailSystem system;
    const std::string log = (system.tmpDir() / "calls").string();
    std::map<std::string, int> failures;
    int n = 1;
    for (;; ++n) {
        writeFiles(system, hub);
        std::remove(log.c_str());
        const RunResult r = system.run(command, {.environment = failingWrites(n, log)});
        int calls = 0;
        const std::string failed = failedFile(readBytes(log), calls);
        if (failed.empty()) {
            // Past the last call: the run is undisturbed.
            EXPECT_EQ(calls, n - 1);
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(readFiles(system, hub), written);
            break;
        }
        ++failures[failed];
        EXPECT_EQ(r.exitCode, 6) << "call " << n << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, "Errorlevel 6 : Fehler beim Sichern der Konfiguration !"))
            << r.out;
        EXPECT_EQ(readFiles(system, hub), readFiles(original, hub))
            << "after call " << n << " failed (" << failed << ")";
        for (const std::string& file : system.listFiles())
            EXPECT_FALSE(contains(file, "$$") || file.ends_with("$") || file.ends_with(".busy") ||
                         file.ends_with(".lock"))
                << file << " left after call " << n << " failed";
        ASSERT_LT(n, 200) << "the calls never end";
    }
    std::printf("%d runs, each failing one call: %s %d, OLDAREAS.CFG %d, KELDRUN.CFG %d\n", n,
                tosserFile.c_str(), failures[tosserFile], failures["OLDAREAS.CFG"],
                failures["KELDRUN.CFG"]);
    // Each file's rewrite was hit: creating, writing, flushing, closing and
    // renaming its temporary file.
    EXPECT_GE(failures[tosserFile], 5);
    EXPECT_GE(failures["OLDAREAS.CFG"], 5);
    EXPECT_GE(failures["KELDRUN.CFG"], 5);
}

TEST(RewriteFaults, EveryWriteOfEveryRewriteFailingInTurnLeavesItsFileAsItWas) {
    failEveryWriteInTurn(hubFiles, "SQUISH.CFG");
}

TEST(RewriteFaults, TheSameWithCrashmailsPrefs) {
    failEveryWriteInTurn(crashmailHubFiles, "crashmail.prefs");
}

TEST(RewriteFaults, TheSameWithHptsFidoconfig) {
    failEveryWriteInTurn(huskyHubFiles, "fidoconfig.cfg");
}


// --- a failing write anywhere in a run that answers, removes or kills --------------------

// The bundled example system with its four requests, and messages in the base
// of TEST.GER, the area DELETE and KILL remove.
void writeExample(const MailSystem& system) {
    copyExample(system);
    system.writeFile("msgbase/testger/2.msg", std::string(300, 'x'));
}

std::map<std::string, std::string> filesBelow(const MailSystem& system, const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : system.listFiles(folder))
        files[name] = system.readFile(folder + "/" + name);
    return files;
}

// The n-th write of a temporary configuration file, the journal or a new
// message fails, for every n until a run gets through. The configuration
// files are then all old or all new. All old: not one mail was written, every
// request and the removed area's messages are as they were. All new: every
// request that is gone was answered, every request still there is untouched.
TEST(RewriteFaults, AFailingWriteAnywhereNeverAnnouncesWhatTheFilesDoNotKeep) {
    const std::vector<std::vector<std::string>> commands = {
        {"SCAN"}, {"DELETE"}, {"KILL", "TEST.GER"}};
    const std::vector<std::string> configuration = {"KELDRUN.CFG", "SQUISH.CFG", "OLDAREAS.CFG"};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        MailSystem reference;
        writeExample(reference);
        const auto oldNetmail = filesBelow(reference, "netmail");
        const auto oldBase = filesBelow(reference, "msgbase/testger");
        std::map<std::string, std::string> oldFiles, newFiles;
        for (const std::string& name : configuration) oldFiles[name] = reference.readFile(name);
        ASSERT_EQ(reference.run(command).exitCode, 16);
        for (const std::string& name : configuration) newFiles[name] = reference.readFile(name);

        MailSystem system;
        const std::string log = (system.tmpDir() / "calls").string();
        int failedOld = 0, failedNew = 0;
        for (int n = 1;; ++n) {
            system.clear();
            writeExample(system);
            std::remove(log.c_str());
            const RunResult r =
                system.run(command, {.environment = failingWrites(n, log, "$$$:$$J:.tmp")});
            int calls = 0;
            if (failedFile(readBytes(log), calls).empty()) {
                EXPECT_EQ(r.exitCode, 16) << r.out;
                break;
            }
            EXPECT_EQ(r.exitCode, 6) << "call " << n << "\n" << r.out;
            std::map<std::string, std::string> now;
            for (const std::string& name : configuration) now[name] = system.readFile(name);
            const bool old = now == oldFiles;
            EXPECT_TRUE(old || now == newFiles) << "call " << n << " left a mix";
            if (old) {
                ++failedOld;
                EXPECT_EQ(filesBelow(system, "netmail"), oldNetmail) << "call " << n;
                EXPECT_EQ(filesBelow(system, "msgbase/testger"), oldBase) << "call " << n;
            } else {
                ++failedNew;
                // A request is gone only with its reply written; one whose
                // reply failed stays as it was, for the next run.
                const auto netmail = filesBelow(system, "netmail");
                int untouched = 0;
                for (const auto& [name, bytes] : oldNetmail) {
                    const auto kept = netmail.find(name);
                    untouched += kept != netmail.end() && kept->second == bytes;
                }
                const int gone = static_cast<int>(oldNetmail.size()) - untouched;
                const std::string kept = "Fehler: Antwort nicht geschrieben, Anfrage bleibt liegen";
                EXPECT_EQ(contains(r.out, kept), command[0] == "SCAN" && untouched > 0)
                    << "call " << n << "\n" << r.out;
                if (command[0] == "SCAN") {
                    int replies = 0;
                    for (const auto& [name, bytes] : netmail) replies += !oldNetmail.contains(name) ||
                                                                         oldNetmail.at(name) != bytes;
                    EXPECT_GE(replies, gone) << "call " << n;
                }
            }
            for (const std::string& file : system.listFiles())
                EXPECT_FALSE(contains(file, "$$") || contains(file, ".tmp"))
                    << file << " left after call " << n;
            ASSERT_LT(n, 400) << "the calls never end";
        }
        std::printf("%s: %d failures before the files were in place, %d after\n",
                    command[0].c_str(), failedOld, failedNew);
        EXPECT_GT(failedOld, 10);
        EXPECT_GT(failedNew, 0);
    }
}

// A run of SCAN, DELETE or KILL killed at a random moment: once the journal of
// its commit is finished (as the next run's start does), the configuration
// files are all old or all new, and all old means no mail went out, no request
// is gone and the removed area's messages are there.
TEST(RewriteFaults, KilledRunsLeaveAllFilesOldOrNewAndAnnounceNothingUnkept) {
    std::error_code noMemory;
    const bool memory = std::filesystem::is_directory("/dev/shm", noMemory) &&
                        ::access("/dev/shm", W_OK) == 0;
    const std::vector<std::vector<std::string>> commands = {
        {"SCAN"}, {"DELETE"}, {"KILL", "TEST.GER"}};
    const std::vector<std::string> configuration = {"KELDRUN.CFG", "SQUISH.CFG", "OLDAREAS.CFG"};
#if defined(__SANITIZE_ADDRESS__)
    const int rounds = 15;
#else
    const int rounds = 50;
#endif
    std::mt19937 random(20261216);
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        MailSystem system(memory ? std::filesystem::path("/dev/shm")
                                 : std::filesystem::temp_directory_path());
        writeExample(system);
        const auto oldNetmail = filesBelow(system, "netmail");
        const auto oldBase = filesBelow(system, "msgbase/testger");
        std::map<std::string, std::string> oldFiles, newFiles;
        for (const std::string& name : configuration) oldFiles[name] = system.readFile(name);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(system.run(command).exitCode, 16);
        const long micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - started).count();
        for (const std::string& name : configuration) newFiles[name] = system.readFile(name);
        // Every other kill falls into the run's last part: the commit, the mail.
        std::uniform_int_distribution<long> anywhere(0, micros * 12 / 10);
        std::uniform_int_distribution<long> late(micros * 5 / 10, micros * 12 / 10);
        int killed = 0, old = 0;
        for (int round = 0; round < rounds; ++round) {
            system.clear();
            writeExample(system);
            Process run = system.start(command);
            std::this_thread::sleep_for(
                std::chrono::microseconds(round % 2 ? late(random) : anywhere(random)));
            ::kill(run.pid(), SIGKILL);
            killed += run.wait().exitCode == 128 + SIGKILL;
            finishInterruptedBatch(system.path("KELDRUN.$$J").string());
            std::map<std::string, std::string> now;
            for (const std::string& name : configuration) now[name] = system.readFile(name);
            std::string states;
            for (const std::string& name : configuration)
                states += " " + name + (now[name] == oldFiles[name]   ? " old"
                                        : now[name] == newFiles[name] ? " new"
                                                                      : " neither");
            ASSERT_TRUE(now == oldFiles || now == newFiles)
                << "round " << round << " left a mix:" << states;
            if (now == oldFiles) {
                ++old;
                // The mail the run was writing ahead may be left under its
                // temporary names, which are no messages (the next run
                // removes them): nothing with a message's name is new.
                auto netmail = filesBelow(system, "netmail");
                std::erase_if(netmail, [](const auto& file) {
                    return file.first.starts_with(".keldrun-") && file.first.ends_with(".tmp");
                });
                EXPECT_EQ(netmail, oldNetmail) << "round " << round;
                EXPECT_EQ(filesBelow(system, "msgbase/testger"), oldBase) << "round " << round;
            }
        }
        std::printf("%s: %d rounds, %d killed, %d left the old files\n", command[0].c_str(),
                    rounds, killed, old);
    }
}

// The example hub with crashmail as its tosser (examples/crashmail), paths
// filled in for the copy.
void writeCrashmailExample(const MailSystem& system) {
    std::filesystem::copy(std::filesystem::path(KELDRUN_SOURCE_DIR) / "examples/crashmail",
                          system.dir(), std::filesystem::copy_options::recursive);
    std::string prefs = system.readFile("crashmail.prefs.in");
    for (std::size_t at; (at = prefs.find("@HUB@")) != std::string::npos;)
        prefs.replace(at, 5, system.dir().string());
    system.writeFile("crashmail.prefs", prefs);
    system.makeDir("msgbase");
}

// A crashmail hub's SCAN killed at random moments: its files are all old or
// all new once the journal is finished, and crashmail's lock file a killed
// run held keeps neither the next run nor crashmail waiting (the next run
// takes it away; crashmail's own lock file it never touches).
TEST(RewriteFaults, KilledCrashmailRunsLeaveOldOrNewFilesAndNoLockBehind) {
    const std::vector<std::string> configuration = {"KELDRUN.CFG", "crashmail.prefs",
                                                    "OLDAREAS.CFG"};
    const int rounds = 40;
    std::mt19937 random(21);
    MailSystem system;
    writeCrashmailExample(system);
    std::map<std::string, std::string> oldFiles, newFiles;
    for (const std::string& name : configuration) oldFiles[name] = system.readFile(name);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(system.run({"SCAN"}).exitCode, 16);
    const long micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started).count();
    for (const std::string& name : configuration) newFiles[name] = system.readFile(name);
    ASSERT_NE(oldFiles, newFiles);
    std::uniform_int_distribution<long> anywhere(0, micros * 12 / 10);
    std::uniform_int_distribution<long> late(micros * 6 / 10, micros * 11 / 10);
    int lockLeft = 0;
    for (int round = 0; round < rounds; ++round) {
        system.clear();
        writeCrashmailExample(system);
        Process run = system.start({"SCAN"});
        std::this_thread::sleep_for(
            std::chrono::microseconds(round % 2 ? late(random) : anywhere(random)));
        ::kill(run.pid(), SIGKILL);
        run.wait();
        finishInterruptedBatch(system.path("KELDRUN.$$J").string());
        std::map<std::string, std::string> now;
        for (const std::string& name : configuration) now[name] = system.readFile(name);
        ASSERT_TRUE(now == oldFiles || now == newFiles) << "round " << round << " left a mix";
        if (!system.exists("crashmail.prefs.busy")) continue;
        ++lockLeft;
        const RunResult next = system.run({"LIST", "2:240/10"});
        EXPECT_EQ(next.exitCode, 16) << next.out;
        EXPECT_FALSE(system.exists("crashmail.prefs.busy"));
    }
    std::printf("%d rounds, %d left crashmail's lock file\n", rounds, lockLeft);

    // crashmail's own lock file (empty) is never taken away.
    system.writeFile("crashmail.prefs.busy", "");
    Process waiting = system.start({"LIST", "2:240/10"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(system.exists("crashmail.prefs.busy"));
    std::filesystem::remove(system.path("crashmail.prefs.busy"));
    EXPECT_EQ(waiting.wait().exitCode, 16);
}

// The commit a killed run left half done is finished by the next run under
// crashmail's lock: crashmail, running meanwhile, would drop at its own
// rewrite the areas it finds new in its prefs.
TEST(RewriteFaults, AKilledCommitIsFinishedUnderCrashmailsLock) {
    MailSystem system;
    writeCrashmailExample(system);
    const std::string old = system.readFile("crashmail.prefs");
    const std::string renewed = old + "; written by the killed run\n";
    system.writeFile("crashmail.$$$", renewed);
    std::string journal;
    for (const std::string& field : {system.path("crashmail.$$$").string(),
                                     system.path("crashmail.prefs").string(), std::string(),
                                     std::string()})
        journal += field + std::string(1, '\0');
    system.writeFile("KELDRUN.$$J", journal + "END\n");
    system.writeFile("crashmail.prefs.busy", "");

    Process run = system.start({"LIST", "2:240/10"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(system.readFile("crashmail.prefs"), old);
    EXPECT_TRUE(system.exists("KELDRUN.$$J"));
    std::filesystem::remove(system.path("crashmail.prefs.busy"));
    const RunResult r = run.wait();
    EXPECT_EQ(r.exitCode, 16) << r.out;
    EXPECT_EQ(system.readFile("crashmail.prefs"), renewed);
    EXPECT_FALSE(system.exists("KELDRUN.$$J"));
    EXPECT_FALSE(system.exists("crashmail.prefs.busy"));
}

// --- killed at any moment -----------------------------------------------------------

// A hub of areas areas with 20 links each, 50 downlinks and requests from ten
// of them in the Squish net area NETMAIL: answering them rewrites both
// configuration files and writes replies into that base.
void writeBigHub(const MailSystem& system, int areas) {
    std::string main = crlf(HubSettings()
                                .without("LOGLEVEL")
                                .without("NETMAIL")
                                .add("NETAREA", "NETMAIL", "OLDAREASCFG")
                                .set("DEFAULTNODEFLAGS", "+R")
                                .set("SERIAL", "00000100")
                                .text(0) +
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
    system.writeFiles({{"KELDRUN.CFG", main}, {"SQUISH.CFG", squish}, {"OLDAREAS.CFG", ""}},
                      {"msgbase"});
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
    // Putting the old files back by hand also throws away the journal of a
    // commit the killed run had begun: the next run would otherwise finish
    // that commit over them, as it must after a kill.
    const auto restore = [&] {
        for (const auto& [name, content] : old) system.writeFile(name, content);
        std::filesystem::remove(system.path("KELDRUN.$$J"));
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
