// Runs side by side with each other, with a tosser holding its lock, and with
// a tosser appending to the net area being scanned: nothing is lost, and no
// run reads or rewrites SQUISH.CFG while the tosser holds its lock.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "mailbox.h"
#include "robot_hub.h"

namespace keldrun::systest {
namespace {

const std::string waiting = "Warte auf anderen Prozess...";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Twenty nodes with passive links to OS2.GER: linking one moves it from the
// main configuration to SQUISH.CFG, so each run rewrites both files.
void writeTwentyNodes(const MailSystem& system) {
    std::string main = crlf(HubSettings()
                                .without("LOGLEVEL")
                                .without("NETMAIL")
                                .add("NETMAIL", "netmail/", "OLDAREASCFG")
                                .set("DEFAULTNODEFLAGS", "+R")
                                .text(0) +
                            "NODEDEF 2:240/5\nPassword: UP\nGroups: A\nEND\n");
    std::string passive;
    for (int n = 1; n <= 20; ++n) {
        main += "NODEDEF 2:241/" + std::to_string(n) + "\r\nPassword: P" + std::to_string(n) +
                "\r\nGroups: A\r\nEND\r\n";
        passive += " 2:241/" + std::to_string(n);
    }
    main += "ECHOAREA OS2.GER A \"OS/2\" +R #2:240/5" + passive + "\r\n";
    system.writeFiles({{"KELDRUN.CFG", main},
                       {"SQUISH.CFG", crlf("NETAREA NETMAIL netmail\n"
                                           "ECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5\n")},
                       {"OLDAREAS.CFG", ""}},
                      {"netmail", "msgbase"});
}

// Twenty runs started at once end as twenty runs one after the other do: the
// own-instance lock lets one at a time read, change and write the files.
TEST(Concurrency, TwentyLinkRunsStartedAtOnceKeepEveryLink) {
    MailSystem oneByOne;
    writeTwentyNodes(oneByOne);
    for (int n = 1; n <= 20; ++n)
        ASSERT_EQ(oneByOne.run({"LINK", "OS2.GER", "2:241/" + std::to_string(n)}).exitCode, 0);

    MailSystem system;
    writeTwentyNodes(system);
    std::vector<Process> runs;
    for (int n = 1; n <= 20; ++n)
        runs.push_back(system.start({"LINK", "OS2.GER", "2:241/" + std::to_string(n)}));
    int waited = 0;
    for (Process& run : runs) {
        const RunResult r = run.wait();
        EXPECT_EQ(r.exitCode, 0) << r.out;
        waited += contains(r.out, waiting);
    }
    std::printf("20 runs at once, %d of them waited for another\n", waited);
    EXPECT_EQ(system.readFile("SQUISH.CFG"), oneByOne.readFile("SQUISH.CFG"));
    EXPECT_EQ(system.readFile("KELDRUN.CFG"), oneByOne.readFile("KELDRUN.CFG"));
    for (int n = 1; n <= 20; ++n)
        EXPECT_TRUE(contains(areaLineOf(system, "SQUISH.CFG", "OS2.GER"),
                             n == 1 ? " 241/1 " : " " + std::to_string(n) + " "))
            << n << ": " << areaLineOf(system, "SQUISH.CFG", "OS2.GER");
    EXPECT_EQ(areaLineOf(system, "KELDRUN.CFG", "OS2.GER").find("2:241/"), std::string::npos);
}

// Waits up to ten seconds for the condition.
template <typename Condition>
bool waitFor(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The tosser holds its lock when the run starts, and again when the run is
// about to rewrite SQUISH.CFG (taken while the run's rescan command, which
// runs between the two, waits for the test). Each time the run waits, and
// reads and writes SQUISH.CFG only once the lock is free.
TEST(Concurrency, TossersLockMakesTheRunWaitBeforeReadingAndBeforeRewritingSquishCfg) {
    MailSystem system;
    writeRobotHub(system);
    replaceInFile(system, "KELDRUN.CFG", "RESCANCOMMAND     true",
                  "RESCANCOMMAND     sh rescan.sh");
    system.writeFile("rescan.sh",
                     ": > rescan.started\n"
                     "i=0\n"
                     "while [ ! -e rescan.go ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n");
    writeRequest(system, dora, "geheim", "+LINUX.GER R\n");
    const std::string squishBefore = system.readFile("SQUISH.CFG");
    const std::filesystem::path lockFile = system.tmpDir() / "SEM/SQUISH/DEFAULT";
    const auto log = [&] { return system.exists("KELDRUN.LOG") ? readBytes(system.path("KELDRUN.LOG")) : ""; };

    auto tosser = std::make_unique<HeldLock>(lockFile);
    Process run = system.start({"SCAN"});
    ASSERT_TRUE(waitFor([&] { return contains(log(), "Lese: OLDAREAS.CFG"); })) << log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(contains(log(), "Lese: SQUISH.CFG")) << log();
    tosser.reset();

    ASSERT_TRUE(waitFor([&] { return system.exists("rescan.started"); })) << log();
    tosser = std::make_unique<HeldLock>(lockFile);
    system.writeFile("rescan.go", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(contains(log(), "Sichere: SQUISH.CFG")) << log();
    EXPECT_EQ(system.readFile("SQUISH.CFG"), squishBefore);
    EXPECT_FALSE(system.exists("SQUISH.$$$"));
    tosser.reset();

    const RunResult r = run.wait();
    EXPECT_EQ(r.exitCode, 16) << r.out;
    // Once before reading, once before rewriting.
    const std::size_t first = r.out.find(waiting);
    ASSERT_NE(first, std::string::npos) << r.out;
    const std::size_t second = r.out.find(waiting, first + 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_LT(first, r.out.find("Lese: SQUISH.CFG")) << r.out;
    EXPECT_LT(r.out.find("Kommando: +LINUX.GER R"), second) << r.out;
    EXPECT_LT(second, r.out.find("Sichere: SQUISH.CFG")) << r.out;
    EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "LINUX.GER"),
              "ECHOAREA LINUX.GER            msgbase/linuxger     -$ 2:240/5 10 ");
}

// A request to the robot whose one line names it: the reply quotes it.
Outgoing numberedRequest(int number) {
    return {.subject = "geheim",
            .orig = dora,
            .text = "+GIBTS.NICHT." + std::to_string(number) + "\r"};
}

// The tosser appends requests and other mail to the Squish net area, under the
// base's lock, while SCAN answers the requests there: every request is
// answered exactly once (this run or the next) and every other message stays.
TEST(Concurrency, ScanWhileTheTosserAppendsToTheNetAreaLosesNoMessage) {
    MailSystem system;
    writeRobotHub(system);
    useSquishNetmail(system);
    const int before = 20, appended = 60;
    for (int i = 0; i < before; ++i) writeMail(system, "netmail", numberedRequest(i), AreaTypeSquish);

    Process scan = system.start({"SCAN"});
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Every other message is a request, the rest mail for the sysop.
        for (int i = before; i < before + appended; ++i) {
            if (i % 2 == 0) {
                writeMail(system, "netmail", numberedRequest(i), AreaTypeSquish);
            } else {
                writeMail(system, "netmail",
                          {.to = "Sysop", .orig = dora, .text = "Hallo " + std::to_string(i) + "\r"},
                          AreaTypeSquish);
            }
            ::usleep(1000);
        }
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const RunResult first = scan.wait();
    EXPECT_EQ(first.exitCode, 16) << first.out;
    // The requests that came after the scan began are answered by the next.
    const RunResult second = system.run({"SCAN"});
    EXPECT_TRUE(second.exitCode == 0 || second.exitCode == 16) << second.out;
    EXPECT_FALSE(contains(first.out + second.out, "Fehler:")) << first.out << second.out;

    std::map<int, int> answers, greetings;
    int requestsLeft = 0, total = 0;
    for (const Mail& mail : readMails(system, "netmail", AreaTypeSquish)) {
        ++total;
        if (mail.header.toName() == "KELDRUN") ++requestsLeft;
        const std::size_t tag = mail.text.find("Kommando: +GIBTS.NICHT.");
        if (tag != std::string::npos) ++answers[std::stoi(mail.text.substr(tag + 23))];
        if (mail.text.starts_with("Hallo ")) ++greetings[std::stoi(mail.text.substr(6))];
    }
    EXPECT_EQ(requestsLeft, 0);
    for (int i = 0; i < before + appended; ++i) {
        if (i >= before && i % 2 == 1) EXPECT_EQ(greetings[i], 1) << "mail " << i;
        else EXPECT_EQ(answers[i], 1) << "request " << i;
    }
    const int requests = before + appended / 2;
    EXPECT_EQ(total, requests + appended / 2);   // each request replaced by its reply
    std::size_t firstRun = 0;
    for (std::size_t at = first.out.find("Message 2:240/10"); at != std::string::npos;
         at = first.out.find("Message 2:240/10", at + 1))
        ++firstRun;
    std::printf("%d requests answered (%zu by the scan the appends ran beside), %d messages "
                "appended\n", requests, firstRun, appended);
}

}  // namespace
}  // namespace keldrun::systest
