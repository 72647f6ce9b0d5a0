// The end of a run that writes the configuration back (/W, or any change): what
// SQUISH.CFG, its included file, the main configuration file, its included file
// and the old areas file hold afterwards, byte for byte; that a second run
// changes nothing more; that a rewrite failing midway changes no file and ends
// with errorlevel 6; that a run killed at any moment leaves every file whole;
// and that writing a big system back grows linearly with its size.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace keldrun::systest {
namespace {

// --- a small realistic hub -------------------------------------------------------

const std::string mainFile = crlf(
    "; KELDRUN.CFG of the test hub 2:240/1\n"
    ";\n"
    "ADDRESS           2:240/1\n"
    "SQUISHCFG         SQUISH.CFG\n"
    "OLDAREASCFG       OLDAREAS.CFG      ; areas that left SQUISH.CFG\n"
    "LOGFILE           KELDRUN.LOG\n"
    "NETMAIL           netmail/\n"
    "DEFAULTAREADESCR  \"Keine Beschreibung\"\n"
    "DEFAULTAREAFLAGS  +R\n"
    "DEFAULTNODEFLAGS  +K\n"
    "DEFAULTNODEGROUPS A\n"
    "NEWAREAPATH       msgbase/\n"
    "NEWAREAFLAGS      -$ -$m500\n"
    "NEWAREAGROUP      A\n"
    "RESCANCOMMAND     echo rescan\n"
    "SERIAL            0000002a          ; next MSGID\n"
    "\n"
    "; The uplink\n"
    "NODEDEF 2:240/5\n"
    "  Password: UPLINKPW\n"
    "  Groups:   ABC\n"
    "  Nodeflags: +A +R\n"
    "END\n"
    "\n"
    "INCLUDE nodes.inc\n"
    "\n"
    "; Areas: tag, group, description, flags, uplink\n"
    "ECHOAREA OS2.GER      A \"OS/2 deutsch\"   #2:240/5   ; keep this comment\n"
    "ECHOAREA LINUX.GER    A \"Linux deutsch\"  #2:240/5 -R\n"
    "NEWAREAPLACE\n");

const std::string mainIncluded = crlf(
    "; downlinks\n"
    "NODEDEF 2:240/10\n"
    "  Password: GEHEIM\n"
    "  Groups:   Ab\n"
    "END\n");

const std::string squishFile = crlf(
    "; SQUISH.CFG of the test hub\n"
    "Address      2:240/1\n"
    "Address      2:240/1.1\n"
    "NetFile      inbound/\n"
    "Outbound     outbound/\n"
    "Compress     compress.cfg\n"
    "Origin       Keldrun Testhub \x84\x94\x81\n"
    "Statistics\n"
    "\n"
    "NETAREA   NETMAIL     netmail\n"
    "BADAREA   BAD_MSGS    msgbase/bad      -$\n"
    "DUPEAREA  DUPES       msgbase/dupes    -$\n"
    "ECHOAREA  OS2.GER     msgbase/os2ger   -$ -$m500 2:240/5 10  ; OS/2\n"
    "Include   echo.inc    ; more echo areas\n");

const std::string squishIncluded = crlf(
    "ECHOAREA  LINUX.GER   msgbase/linuxger -$ 2:240/5 -x10\n");

// What the first /W run makes of them.
const std::string mainWritten = crlf(
    "; KELDRUN.CFG of the test hub 2:240/1\n"
    ";\n"
    "ADDRESS           2:240/1\n"
    "SQUISHCFG         SQUISH.CFG\n"
    "OLDAREASCFG       OLDAREAS.CFG      ; areas that left SQUISH.CFG\n"
    "LOGFILE           KELDRUN.LOG\n"
    "NETMAIL           netmail/\n"
    "DEFAULTAREADESCR  \"Keine Beschreibung\"\n"
    "DEFAULTAREAFLAGS  +R\n"
    "DEFAULTNODEFLAGS  +K\n"
    "DEFAULTNODEGROUPS A\n"
    "NEWAREAPATH       msgbase/\n"
    "NEWAREAFLAGS      -$ -$m500\n"
    "NEWAREAGROUP      A\n"
    "RESCANCOMMAND     echo rescan\n"
    "SERIAL 0000002a; next MSGID\n"
    "\n"
    "; The uplink\n"
    "NODEDEF 2:240/5.0 \n"
    "Groups: ABC\n"
    "Password: UPLINKPW\n"
    "Nodeflags: +A +R \n"
    "END\n"
    "\n"
    "INCLUDE nodes.inc\n"
    "\n"
    "; Areas: tag, group, description, flags, uplink\n"
    "ECHOAREA OS2.GER              A \"OS/2 deutsch\" #2:240/5 ; keep this comment\n"
    "ECHOAREA LINUX.GER            A \"Linux deutsch\" -R #2:240/5 \n"
    "NEWAREAPLACE\n"
    "ADDRESS 2:240/1.1\n"
    "LOGLEVEL 15\n");

const std::string mainIncludedWritten = crlf(
    "; downlinks\n"
    "NODEDEF 2:240/10.0 \n"
    "Groups: Ab\n"
    "Password: GEHEIM\n"
    "END\n");

const std::string squishWritten = crlf(
    "; SQUISH.CFG of the test hub\n"
    "Address      2:240/1\n"
    "Address      2:240/1.1\n"
    "NetFile      inbound/\n"
    "Outbound     outbound/\n"
    "Compress     compress.cfg\n"
    "Origin       Keldrun Testhub \x84\x94\x81\n"
    "Statistics\n"
    "\n"
    "NETAREA   NETMAIL     netmail\n"
    "BADAREA   BAD_MSGS    msgbase/bad      -$\n"
    "DUPEAREA  DUPES       msgbase/dupes    -$\n"
    "ECHOAREA OS2.GER              msgbase/os2ger       -$ -$m500 2:240/5 10 ; OS/2\n"
    "Include   echo.inc    ; more echo areas\n");

const std::string squishIncludedWritten = crlf(
    "ECHOAREA LINUX.GER            msgbase/linuxger     -$ -x2:240/10 2:240/5 \n");

const std::vector<std::string> configFiles = {"KELDRUN.CFG", "nodes.inc", "SQUISH.CFG",
                                              "echo.inc", "OLDAREAS.CFG"};

void writeHub(const MailSystem& system) {
    system.writeFiles({{"KELDRUN.CFG", mainFile},
                       {"nodes.inc", mainIncluded},
                       {"SQUISH.CFG", squishFile},
                       {"echo.inc", squishIncluded}},
                      {"netmail", "msgbase"});
}

std::map<std::string, std::string> snapshot(const MailSystem& system,
                                            const std::vector<std::string>& names) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names)
        if (system.exists(name)) files[name] = system.readFile(name);
    return files;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(WriteBackRun, UnchangedSystemIsRewrittenInTheProgramsLayoutsAndOnlyOnce) {
    MailSystem system;
    writeHub(system);
    // OLDAREASCFG names a file that does not exist yet: the first write-back
    // creates it and ends normally.
    const RunResult first = system.run({"SCAN", "-w"});
    EXPECT_EQ(first.exitCode, 0) << first.out;
    EXPECT_TRUE(contains(first.out, "Sichere: SQUISH.CFG\n")) << first.out;
    EXPECT_TRUE(contains(first.out, "Sichere: KELDRUN.CFG\n")) << first.out;

    EXPECT_EQ(system.readFile("SQUISH.CFG"), squishWritten);
    EXPECT_EQ(system.readFile("echo.inc"), squishIncludedWritten);
    EXPECT_EQ(system.readFile("KELDRUN.CFG"), mainWritten);
    EXPECT_EQ(system.readFile("nodes.inc"), mainIncludedWritten);
    EXPECT_EQ(system.readFile("OLDAREAS.CFG"), "");
    // The previous versions stay as backups.
    EXPECT_EQ(system.readFile("SQUISH.OLD"), squishFile);
    EXPECT_EQ(system.readFile("echo.OLD"), squishIncluded);
    EXPECT_EQ(system.readFile("KELDRUN.OLD"), mainFile);
    EXPECT_EQ(system.readFile("nodes.OLD"), mainIncluded);
    EXPECT_FALSE(system.exists("OLDAREAS.OLD"));
    for (const std::string& file : system.listFiles())
        EXPECT_EQ(file.find("$$$"), std::string::npos) << file;

    // The rewrite is idempotent: a second run writes the same bytes.
    const auto written = snapshot(system, configFiles);
    const RunResult second = system.run({"SCAN", "-w"});
    EXPECT_EQ(second.exitCode, 0) << second.out;
    EXPECT_EQ(snapshot(system, configFiles), written);
    EXPECT_EQ(system.readFile("SQUISH.OLD"), squishWritten);
    EXPECT_EQ(system.readFile("KELDRUN.OLD"), mainWritten);
}

TEST(WriteBackRun, RunWithoutChangesAndWithoutSlashWWritesNothing) {
    MailSystem system;
    writeHub(system);
    const RunResult r = system.run({"SCAN"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "Sichere: ")) << r.out;
    EXPECT_EQ(system.readFile("SQUISH.CFG"), squishFile);
    EXPECT_EQ(system.readFile("KELDRUN.CFG"), mainFile);
    EXPECT_FALSE(system.exists("SQUISH.OLD"));
}

// --- failures and kills -------------------------------------------------------------

// Runs build/keldrun in the mail system's folder in a child of our own, so the
// child can be given a file size limit or be killed. Output goes to out.
pid_t startKeldrun(const MailSystem& system, const std::vector<std::string>& args,
                   const std::string& out, rlim_t fileSizeLimit = RLIM_INFINITY) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::chdir(system.dir().c_str()) != 0) ::_exit(120);
    ::setenv("TMPDIR", system.tmpDir().c_str(), 1);
    ::setenv("LC_ALL", "C", 1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = ::open("/dev/null", O_RDONLY);
    if (fd < 0 || none < 0) ::_exit(121);
    ::dup2(none, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    if (fileSizeLimit != RLIM_INFINITY) {
        // A batch file under "ulimit -f": writes beyond the limit fail with
        // EFBIG instead of killing the process.
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    std::string binary = KELDRUN_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
}

int waitExitCode(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

std::string readText(const std::string& name) {
    std::string text;
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Every configuration file above 2,000 bytes, so that a file size limit of
// 1,500 bytes stops each of their rewrites; the log and the screen output of a
// run stay below it.
void writePaddedHub(const MailSystem& system) {
    std::string padding;
    for (int i = 0; padding.size() < 2000; ++i)
        padding += "; padding line " + std::to_string(i) + " of a sysop's long comment block\r\n";
    std::string oldAreas;
    for (int i = 0; oldAreas.size() < 2000; ++i)
        oldAreas += "ECHOAREA OLD.AREA." + std::to_string(100 + i) +
                    "         A \"Alte Area\" +R \r\n";
    system.writeFiles({{"KELDRUN.CFG", padding + mainFile},
                       {"nodes.inc", padding + mainIncluded},
                       {"SQUISH.CFG", padding + squishFile},
                       {"echo.inc", padding + squishIncluded},
                       {"OLDAREAS.CFG", oldAreas}},
                      {"netmail", "msgbase"});
}

void expectNoFileChanged(const MailSystem& system,
                         const std::map<std::string, std::string>& before) {
    EXPECT_EQ(snapshot(system, configFiles), before);
    for (const std::string& file : system.listFiles()) {
        EXPECT_EQ(file.find("$$"), std::string::npos) << file << " left behind";
        EXPECT_FALSE(file.ends_with("OLD")) << file << " made";
    }
}

TEST(WriteBackRun, FileSizeLimitChangesNoFileAndEndsWithErrorlevel6) {
    MailSystem system;
    writePaddedHub(system);
    const auto before = snapshot(system, configFiles);
    const std::string out = (system.dir().parent_path() / "limited.out").string();
    const int exitCode = waitExitCode(startKeldrun(system, {"SCAN", "-w"}, out, 1500));
    const std::string screen = readText(out);
    EXPECT_EQ(exitCode, 6) << screen;
    // SQUISH.CFG is written first, and stops the whole write-back.
    EXPECT_TRUE(contains(screen, "ERROR: SQUISH.$$$: File too large")) << screen;
    EXPECT_FALSE(contains(screen, "ERROR: OLDAREAS.$$$")) << screen;
    EXPECT_FALSE(contains(screen, "ERROR: KELDRUN.$$$")) << screen;
    EXPECT_TRUE(contains(screen, "Errorlevel 6 : Fehler beim Sichern der Konfiguration !"))
        << screen;
    expectNoFileChanged(system, before);
}

TEST(WriteBackRun, UnwritableFolderChangesNoFileAndEndsWithErrorlevel6) {
    MailSystem system;
    writePaddedHub(system);
    const auto before = snapshot(system, configFiles);
    if (::geteuid() == 0) {
        // chmod does not stop root: a folder where each temporary file must go
        // fails the same way a read-only folder does.
        for (const char* temporary : {"KELDRUN.$$$", "SQUISH.$$$", "OLDAREAS.$$$"})
            system.makeDir(std::string(temporary) + "/blocked");
    } else {
        std::filesystem::permissions(system.dir(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    }
    const RunResult r = system.run({"SCAN", "-w"});
    std::filesystem::permissions(system.dir(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    for (const char* temporary : {"KELDRUN.$$$", "SQUISH.$$$", "OLDAREAS.$$$"})
        std::filesystem::remove_all(system.path(temporary));
    EXPECT_EQ(r.exitCode, 6) << r.out;
    EXPECT_TRUE(contains(r.out, "Fehler: Kann Datei nicht öffnen, ")) << r.out;
    EXPECT_TRUE(contains(r.out, "Errorlevel 6 : Fehler beim Sichern der Konfiguration !"))
        << r.out;
    expectNoFileChanged(system, before);
}

// --- big systems ----------------------------------------------------------------------

// A hub with areas areas of 20 links each and 50 nodes, in both files.
void writeBigHub(const MailSystem& system, int areas) {
    std::string main = mainFile;
    std::string squish = squishFile;
    for (int n = 0; n < 50; ++n)
        main += "NODEDEF 2:241/" + std::to_string(n + 1) + "\r\nPassword: PW" +
                std::to_string(n) + "\r\nGroups: A\r\nEND\r\n";
    for (int a = 0; a < areas; ++a) {
        const std::string tag = "BIG.AREA." + std::to_string(100000 + a);
        main += "ECHOAREA " + tag + " A \"Area number " + std::to_string(a) +
                "\" #2:240/5 2:241/" + std::to_string(a % 50 + 1) + "\r\n";
        squish += "ECHOAREA " + tag + " msgbase/big" + std::to_string(a) + " -$ -$m500 2:240/5";
        for (int l = 0; l < 20; ++l) squish += " " + std::to_string(1000 + (a + l * 7) % 400);
        squish += "\r\n";
    }
    system.writeFiles({{"KELDRUN.CFG", main},
                       {"nodes.inc", mainIncluded},
                       {"SQUISH.CFG", squish},
                       {"echo.inc", squishIncluded}},
                      {"netmail", "msgbase"});
}

// A run killed at any moment of its write-back leaves every configuration file
// either as it was or as the finished run writes it: never missing, never short.
TEST(WriteBackRun, KilledAtAnyMomentLeavesEveryFileWhole) {
    MailSystem reference;
    writeBigHub(reference, 3000);
    const auto before = snapshot(reference, configFiles);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(reference.run({"SCAN", "-w"}).exitCode, 0);
    const auto runTime = std::chrono::steady_clock::now() - started;
    const auto after = snapshot(reference, configFiles);

    MailSystem system;
    const std::string out = (system.dir().parent_path() / "killed.out").string();
    const int rounds = 10;
    for (int round = 0; round < rounds; ++round) {
        writeBigHub(system, 3000);
        system.writeFile("OLDAREAS.CFG", "");
        const pid_t child = startKeldrun(system, {"SCAN", "-w"}, out);
        // Spread the kills over the whole run, the later half most densely,
        // where the files are written.
        std::this_thread::sleep_for(runTime * (round + 3) / (rounds + 2));
        ::kill(child, SIGKILL);
        waitExitCode(child);
        for (const char* name : {"KELDRUN.CFG", "nodes.inc", "SQUISH.CFG", "echo.inc"}) {
            ASSERT_TRUE(system.exists(name)) << name << " missing after kill " << round;
            const std::string now = system.readFile(name);
            EXPECT_TRUE(now == before.at(name) || now == after.at(name))
                << name << " damaged by kill " << round << " (" << now.size() << " bytes)";
        }
    }
}

TEST(WriteBackRun, WritingBackGrowsLinearlyWithTheSystem) {
    auto timeRun = [](int areas) {
        MailSystem system;
        writeBigHub(system, areas);
        const auto started = std::chrono::steady_clock::now();
        const RunResult r = system.run({"SCAN", "-w"});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
        const std::string last = "ECHOAREA BIG.AREA." + std::to_string(100000 + areas - 1) + " ";
        EXPECT_TRUE(contains(system.readFile("SQUISH.CFG"), last));
        return seconds;
    };
    const double small = timeRun(2500);
    const double big = timeRun(20000);
    std::printf("whole /W run: 2,500 areas %.3f s, 20,000 areas %.3f s\n", small, big);
    // Eight times the areas: linear work takes about eight times as long,
    // quadratic work sixty-four times.
    EXPECT_LT(big, small * 24 + 0.5);
}

// Many node definitions, and a SQUISH.CFG line whose links come in descending
// order: eight times as many take about eight times as long, not sixty-four.
TEST(WriteBackRun, WritingBackGrowsLinearlyWithNodesAndDescendingLinks) {
    struct Case {
        const char* name;
        int small, big;
        std::function<void(const MailSystem&, int)> build;
    } cases[] = {
        {"node definitions", 10000, 80000,
         [](const MailSystem& system, int count) {
             std::string main = mainFile;
             for (int n = 0; n < count; ++n)
                 main += "NODEDEF 2:" + std::to_string(300 + n / 1000) + "/" +
                         std::to_string(n % 1000) +
                         "\r\nPassword: P\r\nGroups: A\r\nNodeflags: +K\r\nEND\r\n";
             system.writeFile("KELDRUN.CFG", main);
         }},
        {"links in descending order", 20000, 160000,
         [](const MailSystem& system, int count) {
             system.writeFile("KELDRUN.CFG",
                              mainFile + "ECHOAREA WIDE.AREA A \"wide\" #2:240/5\r\n");
             std::string line = "ECHOAREA WIDE.AREA msgbase/wide -$";
             for (int n = count - 1; n >= 0; --n)
                 line += " 2:" + std::to_string(300 + n / 1000) + "/" + std::to_string(n % 1000);
             system.writeFile("SQUISH.CFG", squishFile + line + "\r\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto timeRun = [&](int count) {
            MailSystem system;
            writeHub(system);
            c.build(system, count);
            const auto started = std::chrono::steady_clock::now();
            const RunResult r = system.run({"SCAN", "-w"});
            EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                .count();
        };
        const double small = timeRun(c.small);
        const double big = timeRun(c.big);
        std::printf("%s: %d %.3f s, %d %.3f s\n", c.name, c.small, small, c.big, big);
        EXPECT_LT(big, small * 12 + 0.3);
    }
}

}  // namespace
}  // namespace keldrun::systest
