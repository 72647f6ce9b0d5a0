// The Debian package as a sysop gets it: cpack makes it from this build tree,
// dpkg-deb unpacks it into a scratch root, and the installed program answers
// HELP and runs SCAN on the installed example hub. Skipped where cpack or
// dpkg-deb is missing. One test, so that the package is made once.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

extern char** environ;

namespace keldrun::systest {
namespace {
namespace fs = std::filesystem;

// The program's full name when it is in PATH.
std::optional<fs::path> findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

struct ToolRun {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

// Runs a tool with its output (or only its errors, when it writes a page that
// is of no interest) in the log file.
ToolRun runTool(const std::vector<std::string>& args, const fs::path& log,
                bool errorsOnly = false) {
    std::vector<char*> argv;
    std::vector<std::string> copies(args);
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errorsOnly) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    ToolRun run;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.output = readBytes(log);
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Package, DebianPackageInstallsAProgramThatRunsTheInstalledExample) {
    const fs::path cpack = KELDRUN_CPACK;
    const auto dpkgDeb = findInPath("dpkg-deb");
    if (::access(cpack.c_str(), X_OK) != 0 || !dpkgDeb)
        GTEST_SKIP() << "cpack or dpkg-deb is missing";

    const TempFolder scratch;
    const fs::path out = scratch.path() / "out", root = scratch.path() / "root";
    const ToolRun made = runTool({cpack.string(), "-G", "DEB", "--config",
                                  KELDRUN_BUILD_DIR "/CPackConfig.cmake", "-B", out.string()},
                                 scratch.path() / "cpack.log");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::vector<fs::path> packages;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".deb") packages.push_back(entry.path());
    ASSERT_EQ(packages.size(), 1u) << made.output;
    const std::string deb = packages.front().string();

    // The libraries the program needs are declared, so dpkg refuses a system
    // that lacks them instead of installing a program that cannot start.
    const ToolRun depends = runTool({dpkgDeb->string(), "--field", deb, "Depends"},
                                    scratch.path() / "depends.log");
    ASSERT_EQ(depends.exitCode, 0) << depends.output;
    EXPECT_TRUE(contains(depends.output, "libc6")) << depends.output;
    EXPECT_TRUE(contains(depends.output, "libstdc++6")) << depends.output;

    const ToolRun unpacked = runTool({dpkgDeb->string(), "-x", deb, root.string()},
                                     scratch.path() / "unpack.log");
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    const fs::path doc = root / "usr/share/doc/keldrun";
    for (const fs::path& file :
         {root / "usr/bin/keldrun", root / "usr/bin/keldrun-toss",
          root / "usr/share/man/man1/keldrun.1.gz", doc / "README.md", doc / "KELDRUN.USE",
          doc / "example/KELDRUN.CFG", doc / "example/SQUISH.CFG", doc / "example/netmail",
          doc / "systemd/keldrun-toss.service", doc / "systemd/keldrun-toss.timer"})
        EXPECT_TRUE(fs::exists(file)) << file << " is not in the package";

    // The manual page renders without a warning of the formatter.
    if (const auto man = findInPath("man")) {
        const ToolRun page = runTool({man->string(), "--warnings", "-l",
                                     (root / "usr/share/man/man1/keldrun.1.gz").string()},
                                    scratch.path() / "man.log", true);
        EXPECT_EQ(page.exitCode, 0);
        EXPECT_EQ(page.output, "") << "warnings of the manual page";
    }

    // The help text goes out to nodes byte for byte: code page 437 with CR LF,
    // as an editor set to UTF-8 would not leave it.
    const std::string help = readBytes(doc / "KELDRUN.USE");
    EXPECT_TRUE(contains(help, "\x84")) << "no code page 437 umlaut";
    EXPECT_FALSE(contains(help, "\xC3")) << "UTF-8 bytes in the help text";
    for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && help[at - 1] == '\r') << "a line of the help text without CR LF";

    MailSystem system;
    RunOptions installed;
    installed.program = (root / "usr/bin/keldrun").string();
    const RunResult helpRun = system.run({"HELP"}, installed);
    EXPECT_EQ(helpRun.exitCode, 0) << helpRun.out;
    EXPECT_TRUE(contains(helpRun.out, "Aufruf : KELDRUN Kommando Parameter")) << helpRun.out;

    fs::copy(doc / "example", system.dir(), fs::copy_options::recursive);
    const RunResult scan = system.run({"SCAN"}, installed);
    EXPECT_TRUE(scan.exitCode == 0 || scan.exitCode == 16) << scan.exitCode << "\n" << scan.out;
    EXPECT_TRUE(contains(scan.out, "Errorlevel " + std::to_string(scan.exitCode) +
                                       " : Abbruch ohne Fehler"))
        << scan.out;
    EXPECT_TRUE(contains(system.readFile("KELDRUN.LOG"), "Errorlevel ")) << "no log of the run";
}

}  // namespace
}  // namespace keldrun::systest
