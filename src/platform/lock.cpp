// The system-wide locks as exclusive flocks on files under the temporary folder.
#include "platform/lock.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keldrun {
namespace {

// Creates every missing folder on the way to the lock file. A folder that
// another process creates at the same moment is no error.
int makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

constexpr std::string_view busyOwner = "keldrun ";

// Whether a busy file is one a run of this program made and that run is gone
// (killed): such a file would hold every later run, and the tosser, for ever.
// The tosser's own file (empty) is never taken for one.
bool leftByDeadRun(const std::string& path) {
    char text[64] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= static_cast<ssize_t>(busyOwner.size())) return false;
    const std::string_view content(text, static_cast<std::size_t>(length));
    if (!content.starts_with(busyOwner) || !content.ends_with('\n')) return false;
    long pid = 0;
    for (char c : content.substr(busyOwner.size(), content.size() - busyOwner.size() - 1)) {
        if (c < '0' || c > '9' || pid > 100000000) return false;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

SystemLock::SystemLock(std::string name) : name_(std::move(name)) {}

SystemLock::~SystemLock() { release(); }

std::unique_ptr<SystemLock> SystemLock::busyFile(std::string path, bool recordLock) {
    auto lock = std::make_unique<SystemLock>(std::move(path));
    lock->busyFile_ = true;
    lock->recordLock_ = recordLock;
    return lock;
}

std::string SystemLock::path() const {
    if (busyFile_) return name_;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string relative;
    for (char c : name_) relative.push_back(c == '\\' ? '/' : c);
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    return base + "/" + relative;
}

int SystemLock::acquire(const std::function<void()>& onWait) {
    if (fd_ >= 0) return 0;
    if (busyFile_) {
        bool waiting = false;
        for (;;) {
            const int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                // The file names its owner, so that the file of a run that
                // was killed can be told from the tosser's own.
                const std::string owner = std::string(busyOwner) + std::to_string(::getpid()) + "\n";
                // A file left empty still locks; only its recovery is lost.
                [[maybe_unused]] const ssize_t written = ::write(fd, owner.data(), owner.size());
                if (recordLock_) {
                    struct flock byte0 {};
                    byte0.l_type = F_WRLCK;
                    byte0.l_whence = SEEK_SET;
                    byte0.l_start = 0;
                    byte0.l_len = 1;
                    // The file is new and ours: nobody else can hold its byte.
                    [[maybe_unused]] const int locked = ::fcntl(fd, F_SETLK, &byte0);
                }
                fd_ = fd;
                return 0;
            }
            if (errno == EINTR) continue;
            if (errno != EEXIST) return errno;
            if (leftByDeadRun(name_)) {
                ::unlink(name_.c_str());
                continue;
            }
            if (!waiting && onWait) onWait();
            waiting = true;
            ::sleep(1);
        }
    }
    std::string file = path();
    if (int error = makeFolders(file)) return error;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file made by another user may be read-only for us; a shared
    // descriptor locks it all the same.
    if (fd < 0 && errno == EACCES) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            int error = errno;
            ::close(fd);
            return error;
        }
        if (onWait) onWait();
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return error;
        }
    }
    fd_ = fd;
    return 0;
}

int SystemLock::release() {
    if (fd_ < 0) return 1;
    if (busyFile_) {
        // Gone before its record lock: nobody takes over a file about to go.
        ::unlink(name_.c_str());
        ::close(fd_);
        fd_ = -1;
        return 0;
    }
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    return 0;
}

}  // namespace keldrun
