// What a rewrite does to the files around it, seen as a sysop sees them:
// files of one stem keep their own texts and backups, a read-only included file
// is never emptied, a FIFO named as a configuration file neither holds the run
// nor is replaced, a file size limit ends the run with errorlevel 6 instead of
// killing it, a tosser's change to SQUISH.CFG while the run worked is never
// overwritten, and an ECHOAREA line without a tag stays where the sysop parked
// it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "mailbox.h"

namespace keldrun::systest {
namespace {

using Files = std::map<std::string, std::string>;

// A small hub: node definitions and some areas in included files.
Files hubFiles() {
    return {
        {"KELDRUN.CFG", crlf("ADDRESS           2:240/1\n"
                             "LOGFILE           KELDRUN.LOG\n"
                             "NETMAIL           netmail/\n"
                             "OLDAREASCFG       OLDAREAS.CFG\n"
                             "DEFAULTAREADESCR  \"Keine Beschreibung\"\n"
                             "DEFAULTAREAFLAGS  +R\n"
                             "DEFAULTNODEFLAGS  +K\n"
                             "DEFAULTNODEGROUPS A\n"
                             "NEWAREAPATH       msgbase/\n"
                             "NEWAREAFLAGS      -$\n"
                             "NEWAREAGROUP      A\n"
                             "RESCANCOMMAND     echo rescan\n"
                             "INCLUDE           nodes.inc\n"
                             "ECHOAREA OS2.GER   A \"OS/2 deutsch\"  #2:240/5\n"
                             "ECHOAREA LINUX.GER A \"Linux deutsch\" #2:240/5\n")},
        {"nodes.inc", crlf("NODEDEF 2:240/5\n"
                           "  Password: UPLINKPW\n"
                           "  Groups:   A\n"
                           "  AreasBbs: uplink.lst\n"
                           "END\n"
                           "NODE 2:240/10 GEHEIM A +I \"Dora\"\n")},
        {"SQUISH.CFG", crlf("Address 2:240/1\n"
                            "NETAREA NETMAIL netmail\n"
                            "ECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5 10\n"
                            "Include echo.inc\n")},
        {"echo.inc", crlf("ECHOAREA LINUX.GER msgbase/linuxger -$ 2:240/5\n")},
        {"OLDAREAS.CFG", crlf("ECHOAREA OLD.AREA A \"Alte Area\" \n")},
        {"uplink.lst", crlf("NEW.GER \"Neue Area\"\n")},
    };
}

const std::vector<std::string> configNames = {"KELDRUN.CFG", "nodes.inc", "SQUISH.CFG",
                                              "echo.inc", "OLDAREAS.CFG"};

std::string replaced(std::string text, const std::string& what, const std::string& by) {
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.replace(at, what.size(), by);
    return text;
}

// Moves an included file to another name, and its INCLUDE line with it.
void moveInclude(Files& files, const std::string& parent, const std::string& from,
                 const std::string& to) {
    files[parent] = replaced(files[parent], from + "\r\n", to + "\r\n");
    files[to] = files[from];
    files.erase(from);
}

void writeFiles(const MailSystem& system, const Files& files) {
    system.writeFiles(files, {"netmail", "msgbase"});
}

Files snapshot(const MailSystem& system, const std::vector<std::string>& names) {
    Files files;
    for (const std::string& name : names)
        if (system.exists(name)) files[name] = system.readFile(name);
    return files;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void expectNoTemporaryFile(const MailSystem& system) {
    for (const std::string& file : system.listFiles()) {
        EXPECT_EQ(file.find("$$"), std::string::npos) << file << " left behind";
        EXPECT_FALSE(file.ends_with("$")) << file << " left behind";
    }
}

bool isFifo(const MailSystem& system, const std::string& name) {
    struct stat status {};
    return ::lstat(system.path(name).c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// --- files of one stem -------------------------------------------------------------

TEST(RewriteFilesRun, FilesOfOneStemKeepTheirTextsAndGetBackupsOfTheirOwn) {
    struct Case {
        const char* name;
        std::function<void(Files&)> arrange;
        Files holds;      // file -> a line it must still hold after each run
        Files backups;    // backup -> the file whose previous text it must hold
    } cases[] = {
        {"node lines in KELDRUN.NOD",
         [](Files& f) { moveInclude(f, "KELDRUN.CFG", "nodes.inc", "KELDRUN.NOD"); },
         {{"KELDRUN.NOD", "NODE 2:240/10.0 GEHEIM A +I "},
          {"KELDRUN.CFG", "ECHOAREA OS2.GER              A \"OS/2 deutsch\" #2:240/5 \r\n"}},
         {{"KELDRUN.OLD", "KELDRUN.CFG"}, {"KELDRUN.NOD.OLD", "KELDRUN.NOD"}}},
        {"area lines in SQUISH.ARE",
         [](Files& f) { moveInclude(f, "SQUISH.CFG", "echo.inc", "SQUISH.ARE"); },
         {{"SQUISH.ARE", "ECHOAREA LINUX.GER            msgbase/linuxger     -$ 2:240/5 \r\n"},
          {"SQUISH.CFG", "ECHOAREA OS2.GER              msgbase/os2ger       -$ 2:240/5 10 \r\n"}},
         {{"SQUISH.OLD", "SQUISH.CFG"}, {"SQUISH.ARE.OLD", "SQUISH.ARE"}}},
        {"old areas file named like the main file's backup",
         [](Files& f) {
             f["KELDRUN.CFG"] = replaced(f["KELDRUN.CFG"], "OLDAREAS.CFG", "KELDRUN.OLD");
             f["KELDRUN.OLD"] = f["OLDAREAS.CFG"];
             f.erase("OLDAREAS.CFG");
         },
         {{"KELDRUN.OLD", "ECHOAREA OLD.AREA             A \"Alte Area\" \r\n"},
          {"KELDRUN.CFG", "OLDAREASCFG       KELDRUN.OLD\r\n"}},
         {{"KELDRUN.CFG.OLD", "KELDRUN.CFG"}, {"KELDRUN.OLD.OLD", "KELDRUN.OLD"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailSystem system;
        Files files = hubFiles();
        c.arrange(files);
        writeFiles(system, files);
        std::vector<std::string> names;
        for (const auto& [name, text] : files) names.push_back(name);

        Files before = snapshot(system, names);
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const RunResult r = system.run({"SCAN", "-w"});
            EXPECT_EQ(r.exitCode, 0) << r.out;
            for (const auto& [name, line] : c.holds)
                EXPECT_TRUE(contains(system.readFile(name), line)) << name << ":\n"
                                                                   << system.readFile(name);
            for (const auto& [backup, of] : c.backups)
                EXPECT_EQ(system.readFile(backup), before[of]) << backup;
            expectNoTemporaryFile(system);
            const Files after = snapshot(system, names);
            // The second run reads back what the first wrote, and writes it
            // again unchanged.
            if (run == 2) {
                EXPECT_EQ(after, before);
            }
            before = after;
        }
    }
}

// --- read-only and unreadable files --------------------------------------------------

// A user who is not root, for runs in which file modes must count.
std::optional<std::pair<uid_t, gid_t>> ordinaryUser() {
    if (::geteuid() != 0) return std::pair{::geteuid(), ::getegid()};
    if (const passwd* nobody = ::getpwnam("nobody")) return std::pair{nobody->pw_uid, nobody->pw_gid};
    return std::nullopt;
}

TEST(RewriteFilesRun, ReadOnlyIncludedFileIsReadAndNeverEmptied) {
    const auto user = ordinaryUser();
    if (!user) GTEST_SKIP() << "no user besides root to run as";
    struct Case {
        const char* file;              // made read-only
        bool inProgramLayout;          // written by an earlier run first
        int exitCode;
        std::string report;
    } cases[] = {
        {"nodes.inc", false, 6, "Fehler: Datei ist schreibgeschützt, nicht gesichert, nodes.inc\n"},
        {"echo.inc", false, 6, "Fehler: Datei ist schreibgeschützt, nicht gesichert, echo.inc\n"},
        // Nothing to change in it: no reason to complain.
        {"nodes.inc", true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.inProgramLayout ? " in program layout" : ""));
        MailSystem system;
        writeFiles(system, hubFiles());
        if (c.inProgramLayout) {
            ASSERT_EQ(system.run({"SCAN", "-w"}).exitCode, 0);
        }
        ::chmod(system.path(c.file).c_str(), 0444);
        if (::geteuid() == 0) system.giveTo(user->first, user->second);
        const Files before = snapshot(system, configNames);

        RunOptions options;
        if (::geteuid() == 0) options.user = user;
        // LIST needs the nodes of nodes.inc: the run has read them.
        const RunResult r = system.run({"LIST", "2:240/10", "-w"}, options);
        EXPECT_EQ(r.exitCode, c.exitCode == 0 ? 16 : c.exitCode) << r.out;
        EXPECT_EQ(system.readFile(c.file), before.at(c.file));
        if (!c.report.empty()) {
            // The files change together or not at all, and the list mail
            // waits for a run that can keep its serial.
            EXPECT_TRUE(contains(r.out, c.report)) << r.out;
            EXPECT_FALSE(contains(r.out, "Netmail gesendet")) << r.out;
            EXPECT_EQ(snapshot(system, configNames), before);
            EXPECT_FALSE(system.exists("KELDRUN.OLD"));
        } else {
            EXPECT_FALSE(contains(r.out, "Fehler:")) << r.out;
            EXPECT_TRUE(contains(r.out, "Netmail gesendet: 2:240/10.0\n")) << r.out;
            EXPECT_TRUE(system.exists("KELDRUN.OLD"));
            EXPECT_TRUE(system.exists("SQUISH.OLD"));
        }
        expectNoTemporaryFile(system);
    }
}

// --- devices and FIFOs ---------------------------------------------------------------------

TEST(RewriteFilesRun, FifoNamedAsAConfigurationFileIsReportedAndLeftAlone) {
    struct Case {
        const char* fifo;
        std::function<void(Files&)> arrange;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> reports;
    } cases[] = {
        {"pipe.inc",
         [](Files& f) { f["KELDRUN.CFG"] += crlf("INCLUDE pipe.inc\n"); },
         {"SCAN", "-w"}, 0,
         {"Fehler: Keine normale Datei, nicht gelesen, pipe.inc (KELDRUN.CFG:16)\n"}},
        {"pipe.inc",
         [](Files& f) { f["SQUISH.CFG"] += crlf("Include pipe.inc\n"); },
         {"SCAN", "-w"}, 0,
         {"Fehler: Keine normale Datei, nicht gelesen, pipe.inc (SQUISH.CFG:5)\n"}},
        {"OLDAREAS.CFG", [](Files& f) { f.erase("OLDAREAS.CFG"); }, {"SCAN", "-w"}, 6,
         {"Fehler: Keine normale Datei, nicht gelesen, OLDAREAS.CFG\n",
          "Fehler: Keine normale Datei, nicht gesichert, OLDAREAS.CFG\n"}},
        // The uplink's area list, read for the AVAIL list.
        {"uplink.lst", [](Files& f) { f.erase("uplink.lst"); }, {"AVAIL", "2:240/10"}, 16,
         {"Fehler: Keine normale Datei, nicht gelesen, uplink.lst\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fifo) + " in " + c.args[0]);
        MailSystem system;
        Files files = hubFiles();
        c.arrange(files);
        writeFiles(system, files);
        ASSERT_EQ(::mkfifo(system.path(c.fifo).c_str(), 0644), 0);
        RunOptions options;
        options.timeoutSeconds = 10;
        const RunResult r = system.run(c.args, options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        for (const std::string& report : c.reports) EXPECT_TRUE(contains(r.out, report)) << r.out;
        EXPECT_TRUE(isFifo(system, c.fifo));
        expectNoTemporaryFile(system);
    }
}

// --- file size limit ---------------------------------------------------------------------

TEST(RewriteFilesRun, FileSizeLimitEndsTheRunWithErrorlevel6AndChangesNoFile) {
    std::string padding;
    for (int i = 0; padding.size() < 3000; ++i)
        padding += "; padding line " + std::to_string(i) + " of a sysop's long comment block\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> padded;     // files made longer than the limit
        unsigned long limit;
        const char* stopped;                 // the first file the limit stops
    } cases[] = {
        {"every file too big", {"KELDRUN.CFG", "SQUISH.CFG", "echo.inc", "nodes.inc"}, 1500,
         "SQUISH"},
        {"only the main file too big", {"KELDRUN.CFG"}, 2500, "KELDRUN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailSystem system;
        Files files = hubFiles();
        for (const std::string& name : c.padded) files[name] = padding + files[name];
        writeFiles(system, files);
        const Files before = snapshot(system, configNames);

        RunOptions options;
        options.fileSizeLimit = c.limit;
        const RunResult r = system.run({"SCAN", "-w"}, options);
        EXPECT_EQ(r.exitCode, 6) << r.out;
        EXPECT_TRUE(contains(r.out, "\nErrorlevel 6 : Fehler beim Sichern der Konfiguration !\n"))
            << r.out;
        // The first file the limit stops stops them all.
        EXPECT_TRUE(contains(r.out, "ERROR: " + std::string(c.stopped) + ".$$$: File too large\n"))
            << r.out;
        EXPECT_EQ(snapshot(system, configNames), before);
        for (const char* stem : {"SQUISH", "KELDRUN", "OLDAREAS"})
            EXPECT_FALSE(system.exists(std::string(stem) + ".OLD")) << stem;
        expectNoTemporaryFile(system);
    }
}

// --- a tosser working while the run does --------------------------------------------------

// Holds a lock the way a tosser does: the flock of "flock FILE squish ...", or
// the record lock on byte 0 of a Squish base's .sqd file.
class TosserLock {
public:
    TosserLock(const std::filesystem::path& file, bool recordLock) {
        std::filesystem::create_directories(file.parent_path());
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        EXPECT_GE(fd_, 0) << file;
        if (recordLock) {
            struct flock range {};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            range.l_len = 1;
            EXPECT_EQ(::fcntl(fd_, F_SETLK, &range), 0);
        } else {
            EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
        }
    }
    ~TosserLock() { release(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

TEST(RewriteFilesRun, TossersChangeDuringTheRunIsNeverOverwritten) {
    const std::string newArea = "ECHOAREA NEW.GER msgbase/newger -$ 2:240/5\r\n";
    struct Case {
        const char* name;
        std::function<void(const MailSystem&)> tosser;   // in the command phase
        int exitCode;
        std::string report;
    } cases[] = {
        {"appends an area to SQUISH.CFG",
         [&](const MailSystem& s) { s.writeFile("SQUISH.CFG", s.readFile("SQUISH.CFG") + newArea); },
         6, "Fehler: Datei wurde seit dem Lesen geändert, nichts gesichert, SQUISH.CFG\n"},
        {"links a node in the included file",
         [](const MailSystem& s) {
             s.writeFile("echo.inc", replaced(s.readFile("echo.inc"), "2:240/5", "2:240/5 10"));
         },
         6, "Fehler: Datei wurde seit dem Lesen geändert, nichts gesichert, echo.inc\n"},
        {"moves a link to another node in the included file, keeping its length",
         [](const MailSystem& s) {
             s.writeFile("echo.inc", replaced(s.readFile("echo.inc"), "2:240/5", "2:240/6"));
         },
         6, "Fehler: Datei wurde seit dem Lesen geändert, nichts gesichert, echo.inc\n"},
        {"writes SQUISH.CFG anew with the same bytes",
         [](const MailSystem& s) {
             s.writeFile("SQUISH.new", s.readFile("SQUISH.CFG"));
             std::filesystem::rename(s.path("SQUISH.new"), s.path("SQUISH.CFG"));
         },
         16, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailSystem system;
        Files files = hubFiles();
        // The rescan command holds the run in its command phase, after it read
        // SQUISH.CFG and let the tosser's lock go, until the test says go.
        files["KELDRUN.CFG"] = replaced(files["KELDRUN.CFG"], "RESCANCOMMAND     echo rescan",
                                        "RESCANCOMMAND     sh pause.sh");
        files["pause.sh"] = "touch started; while [ ! -e go ]; do sleep 0.01; done\n";
        files["nodes.inc"] = replaced(files["nodes.inc"], "GEHEIM A +I", "GEHEIM A +I +R");
        writeFiles(system, files);
        // Dora links LINUX.GER and asks for a rescan of it.
        writeMail(system, "netmail",
                  Outgoing{.subject = "GEHEIM -R", .orig = {2, 240, 10, 0}, .text = "+LINUX.GER\r"});
        const std::string request = system.readFile("netmail/2.msg");

        Process run = system.start({"SCAN"});
        for (int i = 0; i < 2000 && !system.exists("started"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!system.exists("started")) {
            system.writeFile("go", "");
            FAIL() << "the rescan command never ran\n" << run.wait().out;
        }
        // The tosser takes its lock and changes its files before the run may
        // write them; the run then waits for that lock.
        TosserLock tosser(system.tmpDir() / "SEM/SQUISH/DEFAULT", false);
        c.tosser(system);
        const Files tossers = snapshot(system, configNames);
        system.writeFile("go", "");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        tosser.release();

        const RunResult r = run.wait();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        if (c.report.empty()) {
            EXPECT_FALSE(contains(r.out, "Fehler:")) << r.out;
            EXPECT_EQ(system.readFile("SQUISH.OLD"), tossers.at("SQUISH.CFG"));
            EXPECT_TRUE(contains(r.out, "Netmail gesendet: 2:240/10.0\n")) << r.out;
        } else {
            // Nothing written: neither the tosser's files nor ours, and the
            // node hears nothing of a run whose files were not kept.
            EXPECT_TRUE(contains(r.out, c.report)) << r.out;
            EXPECT_EQ(snapshot(system, configNames), tossers);
            EXPECT_FALSE(system.exists("SQUISH.OLD"));
            EXPECT_FALSE(system.exists("echo.OLD"));
            EXPECT_FALSE(system.exists("KELDRUN.OLD"));
            EXPECT_TRUE(contains(r.out, "Fehler: Konfiguration nicht gesichert, keine Mail "
                                        "geschrieben, Anfragen bleiben liegen\n"))
                << r.out;
            EXPECT_FALSE(contains(r.out, "Netmail gesendet")) << r.out;
            EXPECT_EQ(system.listFiles("netmail"), std::vector<std::string>{"2.msg"});
            EXPECT_EQ(system.readFile("netmail/2.msg"), request);
        }
        expectNoTemporaryFile(system);
    }
}

// --- lines without a tag ----------------------------------------------------------------------

TEST(RewriteFilesRun, AreaLineWithoutTagStaysAsWritten) {
    struct Case {
        const char* file;
        const char* line;
    } cases[] = {
        {"SQUISH.CFG", "EchoArea ; parked\r\n"},
        {"SQUISH.CFG", "ECHOAREA\r\n"},
        {"echo.inc", "echoarea\t% parked too\r\n"},
        {"KELDRUN.CFG", "EchoArea ; parked\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.line);
        MailSystem system;
        Files files = hubFiles();
        files[c.file] = c.line + files[c.file];
        writeFiles(system, files);
        ASSERT_EQ(system.run({"SCAN", "-w"}).exitCode, 0);
        const std::string written = system.readFile(c.file);
        EXPECT_TRUE(written.starts_with(c.line)) << written;
        ASSERT_EQ(system.run({"SCAN", "-w"}).exitCode, 0);
        EXPECT_EQ(system.readFile(c.file), written);
    }
}

}  // namespace
}  // namespace keldrun::systest
