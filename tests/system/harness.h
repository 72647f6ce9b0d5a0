// Whole-program test harness: a temporary mail system folder and the program
// run in it, the way a batch file runs it.
//
//   MailSystem system;                        // fresh folder, removed afterwards
//   system.writeFile("KELDRUN.CFG", crlf("ADDRESS 2:240/1\n..."));
//   RunResult r = system.run({"SCAN"});       // cwd = system.dir()
//   EXPECT_EQ(r.exitCode, 0);
//   EXPECT_EQ(system.readFile("KELDRUN.LOG"), ...);
//
// Layout of one MailSystem under the system's temporary folder:
//   <root>/sys      the mail system folder: the program's working directory
//   <root>/tmp      the default TMPDIR of a run, so the locks of parallel tests
//                   never meet ($TMPDIR/SEM32/KELDRUN, $TMPDIR/SEM/SQUISH/DEFAULT)
//   <root>/capture  standard output, error and input of the runs
//
// A run gets LC_ALL=C and TMPDIR; standard input is empty unless given. A run
// that takes longer than its timeout is killed (SIGALRM) and reports 128 + 14.
// A run may get a file size limit, as "ulimit -f" in a batch file gives it
// (SIGXFSZ stays at its default action: what the program does about it is its
// own business), and may run as another user (the test must then be root and
// hand the mail system to that user with giveTo).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace keldrun::systest {

struct RunResult {
    int exitCode = -1;   // the process exit code; 128 + signal when killed
    std::string out;     // standard output as written (UTF-8 on the screen)
    std::string err;     // standard error
};

struct RunOptions {
    // TMPDIR of the run; default <root>/tmp.
    std::optional<std::string> tmpDir;
    // Bytes on standard input (the confirmation key of CHANGE); default none.
    std::string input;
    unsigned timeoutSeconds = 60;
    // RLIMIT_FSIZE of the run in bytes; default none.
    std::optional<unsigned long> fileSizeLimit;
    // User and group the run has; default the test's own.
    std::optional<std::pair<uid_t, gid_t>> user;
    // The program run instead of build/keldrun (an installed copy, a script).
    std::optional<std::string> program;
    // Further "NAME=value" entries of the run's environment.
    std::vector<std::string> environment;
};

// A run started with MailSystem::start; wait() collects it (once).
class Process {
public:
    Process(pid_t pid, std::filesystem::path out, std::filesystem::path err)
        : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
    Process(Process&& other) noexcept;
    Process(const Process&) = delete;
    ~Process();  // waits for a process not yet collected
    RunResult wait();
    // The running process (to signal it); -1 once collected.
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
    std::filesystem::path out_, err_;
};

// A fresh folder "<base>/keldrun-<name>-XXXXXX", removed with all it holds
// when the object goes. name: the running test's name when empty.
class TempFolder {
public:
    explicit TempFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path(),
                        std::string name = {});
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class MailSystem {
public:
    MailSystem();
    // Under base instead of the system's temporary folder (a memory file
    // system for tests that run the program hundreds of times).
    explicit MailSystem(const std::filesystem::path& base);
    ~MailSystem();
    MailSystem(const MailSystem&) = delete;
    MailSystem& operator=(const MailSystem&) = delete;

    // The mail system folder (the program's working directory).
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path path(const std::string& relative) const { return dir_ / relative; }
    // The default TMPDIR of runs.
    const std::filesystem::path& tmpDir() const { return tmp_; }

    // Writes the bytes as they stand, creating parent folders. Configuration
    // files want CR LF: see crlf().
    void writeFile(const std::string& relative, std::string_view content) const;
    // The file's bytes; adds a test failure and returns "" when it is missing.
    std::string readFile(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    void makeDir(const std::string& relative) const;
    // Writes every file (name -> bytes as they stand) and makes the folders.
    void writeFiles(const std::map<std::string, std::string>& files,
                    const std::vector<std::string>& folders = {}) const;
    // Empties the mail system folder, for a test that sets it up anew.
    void clear() const;
    // Makes user the owner of the mail system, its TMPDIR and the capture
    // folder, and lets every user pass through the test's own folder, so that
    // runs with RunOptions::user can work there. Needs root.
    void giveTo(uid_t uid, gid_t gid) const;
    // Every file below the folder (default: the whole mail system), as sorted
    // relative paths with "/".
    std::vector<std::string> listFiles(const std::string& relative = "") const;

    // Runs build/keldrun (or RunOptions::program) in dir() with the arguments
    // and waits for it.
    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const;
    // Starts it without waiting (runs side by side, lock tests).
    Process start(const std::vector<std::string>& args, const RunOptions& options = {}) const;

private:
    TempFolder root_;
    std::filesystem::path dir_, tmp_, capture_;
    mutable int runs_ = 0;
};

// Holds a lock file as a tosser under "flock FILE ..." would, until released
// or destroyed.
class HeldLock {
public:
    explicit HeldLock(const std::filesystem::path& file);
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void release();

private:
    int fd_ = -1;
};

// The settings block of the test hub 2:240/1 that the whole-program tests
// start their main configuration file from, one line per keyword:
//
//   ADDRESS           2:240/1
//   LOGFILE           KELDRUN.LOG
//   LOGLEVEL          15
//   NETMAIL           netmail/
//   OLDAREASCFG       OLDAREAS.CFG
//   DEFAULTAREADESCR  "Keine Beschreibung"
//   DEFAULTAREAFLAGS  +R
//   DEFAULTNODEFLAGS  +K
//   DEFAULTNODEGROUPS A
//   NEWAREAPATH       msgbase/
//   NEWAREAFLAGS      -$
//   NEWAREAGROUP      A
//
// A test changes what its case needs; node definitions and areas follow:
//
//   const std::string main = crlf(HubSettings().set("SERIAL", "00000010").text() +
//                                 "NODEDEF 2:240/5\n...");
class HubSettings {
public:
    HubSettings();
    // The value of keyword's (first) line; a new last line when it has none.
    HubSettings& set(const std::string& keyword, const std::string& value);
    // One more line of keyword, after the last line of after.
    HubSettings& add(const std::string& keyword, const std::string& value,
                     const std::string& after);
    // keyword's line as it stands (text with its "\n"; several lines or none
    // as well), where keyword's line is, else last.
    HubSettings& line(const std::string& keyword, const std::string& text);
    // Leaves every line of keyword out.
    HubSettings& without(const std::string& keyword);
    // The lines with "\n" ends; the values begin in column 19, as above, or
    // with column 0 one space after the keyword.
    std::string text(std::size_t column = 18) const;

private:
    struct Line {
        std::string keyword, value;
        bool asIs = false;   // value is the whole line
    };
    std::vector<Line> lines_;
};

// Copies the bundled example system (examples/, its netmail requests and
// message bases included, its run script not) into the mail system.
void copyExample(const MailSystem& system);

// The bytes of any file; "" when it cannot be read.
std::string readBytes(const std::filesystem::path& file);
// "\n" line ends become "\r\n", as the mail system's files have them.
std::string crlf(std::string_view text);
// A log with each line's date and time replaced by "DD Mon hh:mm:ss", so that
// whole logs compare: "* DD Mon hh:mm:ss KELD KELDRUN Version 2.03\r\n".
std::string logWithoutTimes(std::string_view log);
// The lines of a text split at "\n" (a final line end makes no empty line).
std::vector<std::string> splitLines(std::string_view text);

}  // namespace keldrun::systest
