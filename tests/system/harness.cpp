/*
 * Runs the program as a child process in a throwaway folder and hands back its exit code and
 * output. MailSystem::start writes the input file, builds arguments and environment, forks and
 * returns a Process; Process::wait collects the child and then reads the output files. Those files
 * lie in the MailSystem's own folder, so a Process has to be collected before its MailSystem goes.
 * A failed mkdtemp or fork throws, while a missing file or a second wait() is recorded as a test
 * failure and the test goes on. The remaining helpers build settings text and bring logs and line
 * ends into a form that compares.
 */
#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace keldrun::systest {
namespace fs = std::filesystem;

namespace {


// True when line[at..] is a log line head "m dd Mon hh:mm:ss KELD ".
bool isLogHead(std::string_view text, std::size_t at) {
    // A pattern with one character per position: m is a marker, 0 a digit, A and a an upper or
    // lower case letter, anything else stands for itself. Only the form counts, so "99 Xyz
    // 99:99:99" passes too.
    static constexpr std::string_view shape = "m 00 Aaa 00:00:00 KELD ";
    // at must not lie past the end, or the unsigned difference wraps round; the loop in
    // logWithoutTimes keeps it below the size.
    if (text.size() - at < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[at + i], s = shape[i];
        const bool ok = s == 'm'   ? std::string_view("#~*+ ").find(c) != std::string_view::npos
                        : s == '0' ? (c >= '0' && c <= '9')
                        : s == 'A' ? (c >= 'A' && c <= 'Z')
                        : s == 'a' ? (c >= 'a' && c <= 'z')
                                   : c == s;
        if (!ok) return false;
    }
    return true;
}

}  // namespace

Process::Process(Process&& other) noexcept
    : pid_(other.pid_), out_(std::move(other.out_)), err_(std::move(other.err_)) {
    // The source gives up the child; otherwise both destructors would wait for it.
    other.pid_ = -1;
}

Process::~Process() {
    if (pid_ > 0) wait();
}

RunResult Process::wait() {
    RunResult result;
    if (pid_ <= 0) {
        ADD_FAILURE() << "process already collected";
        return result;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared once the child is collected: the system may reuse the number, and a second wait()
    // must report a failure instead of waiting for another process.
    pid_ = -1;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    result.out = readBytes(out_);
    result.err = readBytes(err_);
    return result;
}

TempFolder::TempFolder(const fs::path& base, std::string name) {
    if (name.empty()) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name = info ? std::string(info->test_suite_name()) + "." + info->name() : "run";
    }
    // Names of parameterized tests contain "/", which would point into a folder that does not
    // exist: "Suite/0" becomes "Suite_0".
    std::replace(name.begin(), name.end(), '/', '_');
    std::string pattern = (base / ("keldrun-" + name + "-XXXXXX")).string();
    // mkdtemp overwrites the six X in pattern itself, so the real path is known only after the
    // call. The folder gets mode 0700, which giveTo has to widen.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

MailSystem::MailSystem() : MailSystem(fs::temp_directory_path()) {}

// root_ has to stay declared before the other paths, as they are derived from it.
MailSystem::MailSystem(const fs::path& base)
    : root_(base), dir_(root_.path() / "sys"), tmp_(root_.path() / "tmp"),
      capture_(root_.path() / "capture") {
    fs::create_directories(dir_);
    fs::create_directories(tmp_);
    fs::create_directories(capture_);
}

MailSystem::~MailSystem() = default;

void MailSystem::writeFile(const std::string& relative, std::string_view content) const {
    const fs::path file = dir_ / relative;
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    if (!out) ADD_FAILURE() << "cannot write " << file;
}

std::string MailSystem::readFile(const std::string& relative) const {
    const fs::path file = dir_ / relative;
    if (!fs::exists(file)) {
        ADD_FAILURE() << "missing file " << relative;
        return {};
    }
    return readBytes(file);
}

bool MailSystem::exists(const std::string& relative) const {
    return fs::exists(dir_ / relative);
}

void MailSystem::makeDir(const std::string& relative) const {
    fs::create_directories(dir_ / relative);
}

void MailSystem::writeFiles(const std::map<std::string, std::string>& files,
                            const std::vector<std::string>& folders) const {
    for (const auto& [name, content] : files) writeFile(name, content);
    for (const std::string& folder : folders) makeDir(folder);
}

// The TMPDIR with any lock files and the captured output of earlier runs stay.
void MailSystem::clear() const {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

// Call it after the files are set up: what writeFile creates later belongs to the test's user
// again.
void MailSystem::giveTo(uid_t uid, gid_t gid) const {
    fs::permissions(root_.path(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    for (const fs::path& top : {dir_, tmp_, capture_}) {
        if (::lchown(top.c_str(), uid, gid) != 0) ADD_FAILURE() << "cannot chown " << top;
        for (const auto& entry : fs::recursive_directory_iterator(top))
            if (::lchown(entry.path().c_str(), uid, gid) != 0)
                ADD_FAILURE() << "cannot chown " << entry.path();
    }
}

std::vector<std::string> MailSystem::listFiles(const std::string& relative) const {
    std::vector<std::string> files;
    const fs::path base = dir_ / relative;
    if (!fs::exists(base)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), base).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

Process MailSystem::start(const std::vector<std::string>& args, const RunOptions& options) const {
    // A number per run keeps runs side by side from writing into each other's capture files.
    const int n = ++runs_;
    const fs::path out = capture_ / ("out-" + std::to_string(n));
    const fs::path err = capture_ / ("err-" + std::to_string(n));
    const fs::path in = capture_ / ("in-" + std::to_string(n));
    {
        // The block closes the file, so the input is written out before the child opens it.
        std::ofstream input(in, std::ios::binary);
        input << options.input;
    }

    // Everything the child needs is prepared before fork.
    const std::string binary = options.program.value_or(KELDRUN_BINARY);
    std::vector<std::string> argStrings{binary};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("TMPDIR=") || entry.starts_with("LC_ALL=")) continue;
        // The name keeps its "=", so a given "LANG=de" replaces LANG but leaves LANGUAGE alone.
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        if (std::any_of(options.environment.begin(), options.environment.end(),
                        [&](const std::string& given) { return given.starts_with(name); }))
            continue;
        envStrings.emplace_back(entry);
    }
    envStrings.push_back("TMPDIR=" + options.tmpDir.value_or(tmp_.string()));
    envStrings.push_back("LC_ALL=C");
    envStrings.insert(envStrings.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string dirText = dir_.string(), outText = out.string(), errText = err.string(),
                      inText = in.string();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child leaves only through execve or _exit, which skips the exit handlers and buffered
    // output copied from the test process. Code 127 means that the redirection, the change of
    // folder or execve failed, 126 the file size limit or the change of user. The alarm survives
    // execve, so it also ends the program itself.
    if (pid == 0) {
        // Opened before the change of user, while the test's own rights still apply.
        const int inFd = ::open(inText.c_str(), O_RDONLY);
        const int outFd = ::open(outText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(errText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (inFd < 0 || outFd < 0 || errFd < 0 || ::chdir(dirText.c_str()) != 0) ::_exit(127);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (options.fileSizeLimit) {
            ::signal(SIGXFSZ, SIG_DFL);
            // The limit applies to the captured output as well, since that goes to regular files.
            const struct rlimit limit {*options.fileSizeLimit, *options.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (options.user && (::setgroups(0, nullptr) != 0 ||
                             ::setgid(options.user->second) != 0 ||
                             ::setuid(options.user->first) != 0))
            ::_exit(126);
        // A hanging run ends the test instead of the test suite's patience.
        ::alarm(options.timeoutSeconds);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return Process(pid, out, err);
}

RunResult MailSystem::run(const std::vector<std::string>& args, const RunOptions& options) const {
    return start(args, options).wait();
}

HeldLock::HeldLock(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // Without O_CLOEXEC a program started meanwhile would inherit the descriptor and keep the lock
    // held after release().
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    EXPECT_GE(fd_, 0) << file;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << file;
}

void HeldLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string crlf(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        // An existing "\r\n" would become "\r\r\n", so pass text with bare "\n" only.
        if (c == '\n') result.push_back('\r');
        result.push_back(c);
    }
    return result;
}

std::string logWithoutTimes(std::string_view log) {
    std::string result(log);
    for (std::size_t at = 0; at < result.size();) {
        // Skips the marker and its space, then swaps the 15 characters of "05 Mar 09:07:03" for 15
        // others, so later positions do not shift.
        if (isLogHead(result, at)) result.replace(at + 2, 15, "DD Mon hh:mm:ss");
        const std::size_t end = result.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return result;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty lines inside the text are kept: "a\n\nb\n" gives "a", "" and "b". A "\r" stays at the
    // end of its line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

HubSettings::HubSettings()
    : lines_{{"ADDRESS", "2:240/1"},
             {"LOGFILE", "KELDRUN.LOG"},
             {"LOGLEVEL", "15"},
             {"NETMAIL", "netmail/"},
             {"OLDAREASCFG", "OLDAREAS.CFG"},
             {"DEFAULTAREADESCR", "\"Keine Beschreibung\""},
             {"DEFAULTAREAFLAGS", "+R"},
             {"DEFAULTNODEFLAGS", "+K"},
             {"DEFAULTNODEGROUPS", "A"},
             {"NEWAREAPATH", "msgbase/"},
             {"NEWAREAFLAGS", "-$"},
             {"NEWAREAGROUP", "A"}} {}

HubSettings& HubSettings::set(const std::string& keyword, const std::string& value) {
    const auto at = std::find_if(lines_.begin(), lines_.end(),
                                 [&](const Line& l) { return l.keyword == keyword; });
    // The new entry has asIs off, so set() turns a line made by line() back into keyword and
    // value.
    if (at == lines_.end()) lines_.push_back({keyword, value});
    else *at = {keyword, value};
    return *this;
}

HubSettings& HubSettings::line(const std::string& keyword, const std::string& text) {
    set(keyword, text);
    std::find_if(lines_.begin(), lines_.end(),
                 [&](const Line& l) { return l.keyword == keyword; })->asIs = true;
    return *this;
}

HubSettings& HubSettings::add(const std::string& keyword, const std::string& value,
                              const std::string& after) {
    // Searching backwards finds the last such line, and base() is the position right behind it.
    auto at = std::find_if(lines_.rbegin(), lines_.rend(),
                           [&](const Line& l) { return l.keyword == after; });
    // With no match, base() is the beginning: the failure is recorded and the new line goes first.
    if (at == lines_.rend()) ADD_FAILURE() << "no " << after << " line to add " << keyword << " after";
    lines_.insert(at.base(), {keyword, value});
    return *this;
}

HubSettings& HubSettings::without(const std::string& keyword) {
    std::erase_if(lines_, [&](const Line& l) { return l.keyword == keyword; });
    return *this;
}

std::string HubSettings::text(std::size_t column) const {
    std::string text;
    for (const Line& line : lines_) {
        if (line.asIs) {
            text += line.value;
            continue;
        }
        text += line.keyword;
        // ADDRESS (7 characters) gets 11 spaces to fill 18 columns; a keyword of 18 or more still
        // gets one, without which it would run into its value.
        text.append(line.keyword.size() < column ? column - line.keyword.size() : 1, ' ');
        text += line.value + "\n";
    }
    return text;
}

void copyExample(const MailSystem& system) {
    const fs::path examples = fs::path(KELDRUN_SOURCE_DIR) / "examples";
    for (const auto& entry : fs::recursive_directory_iterator(examples)) {
        const fs::path relative = fs::relative(entry.path(), examples);
        // Folders are made as well, so that empty ones exist in the copy; a file named run is
        // skipped at any depth.
        if (entry.is_directory()) system.makeDir(relative.string());
        else if (entry.path().filename() != "run")
            system.writeFile(relative.string(), readBytes(entry.path()));
    }
}

}  // namespace keldrun::systest
