// A library the whole-program tests put before the C library (LD_PRELOAD) to
// make the writing of a configuration file's temporary file fail at one chosen
// call, the way a full disk or a failing disk would, without the program
// knowing anything about it.
//
// Counted calls: creating a temporary file (a name whose last component holds
// "$$$", or one of the parts KELDRUN_FAIL_NAMES lists, separated by ':', such as
// ".tmp" for the files new messages are written to), every write, fsync,
// fdatasync, ftruncate and close on such a file, and renaming it. With KELDRUN_FAIL_AT=n the n-th counted call of the process
// fails (ENOSPC for creating and writing, EIO for the others; a failing close
// still closes). KELDRUN_FAIL_CHUNK=k lets each write to a temporary file take
// at most k bytes, as a write may. KELDRUN_FAIL_LOG names a file that gets one
// line per counted call: "<n> <call> <file> ok|failed".
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr int maxTracked = 4096;
bool tracked[maxTracked];
char trackedName[maxTracked][64];
// The outbox writes mail ahead on a thread of its own: the count is shared.
std::atomic<unsigned long> counted{0};

template <typename F>
F real(F& slot, const char* name) {
    if (slot == nullptr) slot = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
    return slot;
}

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using WritevFn = ssize_t (*)(int, const struct iovec*, int);
using FdFn = int (*)(int);
using TruncFn = int (*)(int, off_t);
using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using RenameFn = int (*)(const char*, const char*);
using RenameatFn = int (*)(int, const char*, int, const char*);

WriteFn realWrite;
PwriteFn realPwrite;
WritevFn realWritev;
FdFn realFsync, realFdatasync, realClose;
TruncFn realFtruncate;
OpenFn realOpen, realOpen64;
OpenatFn realOpenat, realOpenat64;
RenameFn realRename;
RenameatFn realRenameat;

// A name whose last component holds one of the KELDRUN_FAIL_NAMES parts
// (separated by ':'; "$$$" when not set).
bool isTemporary(const char* path) {
    if (path == nullptr) return false;
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* parts = getenv("KELDRUN_FAIL_NAMES");
    if (parts == nullptr || *parts == '\0') return strstr(name, "$$$") != nullptr;
    while (*parts) {
        const char* end = strchr(parts, ':');
        const size_t length = end ? static_cast<size_t>(end - parts) : strlen(parts);
        char part[64];
        if (length > 0 && length < sizeof part) {
            memcpy(part, parts, length);
            part[length] = '\0';
            if (strstr(name, part) != nullptr) return true;
        }
        if (end == nullptr) break;
        parts = end + 1;
    }
    return false;
}

bool isTracked(int fd) { return fd >= 0 && fd < maxTracked && tracked[fd]; }

void note(unsigned long n, const char* call, const char* file, bool failed) {
    const char* log = getenv("KELDRUN_FAIL_LOG");
    if (log == nullptr) return;
    const int saved = errno;
    const int fd = real(realOpen, "open")(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[256];
        const int length =
            snprintf(line, sizeof line, "%lu %s %s %s\n", n, call, file, failed ? "failed" : "ok");
        if (length > 0) real(realWrite, "write")(fd, line, static_cast<size_t>(length));
        real(realClose, "close")(fd);
    }
    errno = saved;
}

// Counts one call; true when this is the call that must fail.
bool failNow(const char* call, const char* file) {
    const unsigned long n = ++counted;
    const char* at = getenv("KELDRUN_FAIL_AT");
    const bool fail = at != nullptr && strtoul(at, nullptr, 10) == n;
    note(n, call, file, fail);
    return fail;
}

size_t chunk(size_t count) {
    const char* limit = getenv("KELDRUN_FAIL_CHUNK");
    const size_t most = limit ? strtoul(limit, nullptr, 10) : 0;
    return most > 0 && count > most ? most : count;
}

void track(int fd, const char* path) {
    if (fd < 0 || fd >= maxTracked) return;
    tracked[fd] = true;
    const char* slash = strrchr(path, '/');
    snprintf(trackedName[fd], sizeof trackedName[fd], "%s", slash ? slash + 1 : path);
}

int opened(int fd, const char* path, int flags) {
    if (fd >= 0 && (flags & O_CREAT) && isTemporary(path)) track(fd, path);
    return fd;
}

// Creating a temporary file is a counted call; the failure comes before the
// file exists, as a full disk refuses it.
bool refuseCreate(const char* path, int flags) {
    if (!(flags & O_CREAT) || !isTemporary(path)) return false;
    const char* slash = strrchr(path, '/');
    if (!failNow("create", slash ? slash + 1 : path)) return false;
    errno = ENOSPC;
    return true;
}

mode_t modeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refuseCreate(path, flags)) return -1;
    return opened(real(realOpen, "open")(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refuseCreate(path, flags)) return -1;
    return opened(real(realOpen64, "open64")(path, flags, mode), path, flags);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refuseCreate(path, flags)) return -1;
    return opened(real(realOpenat, "openat")(dir, path, flags, mode), path, flags);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refuseCreate(path, flags)) return -1;
    return opened(real(realOpenat64, "openat64")(dir, path, flags, mode), path, flags);
}

ssize_t write(int fd, const void* data, size_t count) {
    if (isTracked(fd)) {
        if (failNow("write", trackedName[fd])) {
            errno = ENOSPC;
            return -1;
        }
        count = chunk(count);
    }
    return real(realWrite, "write")(fd, data, count);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    if (isTracked(fd)) {
        if (failNow("pwrite", trackedName[fd])) {
            errno = ENOSPC;
            return -1;
        }
        count = chunk(count);
    }
    return real(realPwrite, "pwrite")(fd, data, count, offset);
}

ssize_t writev(int fd, const struct iovec* pieces, int n) {
    if (isTracked(fd) && failNow("writev", trackedName[fd])) {
        errno = ENOSPC;
        return -1;
    }
    return real(realWritev, "writev")(fd, pieces, n);
}

int fsync(int fd) {
    if (isTracked(fd) && failNow("fsync", trackedName[fd])) {
        errno = EIO;
        return -1;
    }
    return real(realFsync, "fsync")(fd);
}

int fdatasync(int fd) {
    if (isTracked(fd) && failNow("fdatasync", trackedName[fd])) {
        errno = EIO;
        return -1;
    }
    return real(realFdatasync, "fdatasync")(fd);
}

int ftruncate(int fd, off_t length) {
    if (isTracked(fd) && failNow("ftruncate", trackedName[fd])) {
        errno = EIO;
        return -1;
    }
    return real(realFtruncate, "ftruncate")(fd, length);
}

int close(int fd) {
    if (!isTracked(fd)) return real(realClose, "close")(fd);
    tracked[fd] = false;
    const bool fail = failNow("close", trackedName[fd]);
    const int result = real(realClose, "close")(fd);
    if (fail) {
        errno = EIO;
        return -1;
    }
    return result;
}

int rename(const char* from, const char* to) {
    if (isTemporary(from)) {
        const char* slash = strrchr(from, '/');
        if (failNow("rename", slash ? slash + 1 : from)) {
            errno = EIO;
            return -1;
        }
    }
    return real(realRename, "rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (isTemporary(from)) {
        const char* slash = strrchr(from, '/');
        if (failNow("rename", slash ? slash + 1 : from)) {
            errno = EIO;
            return -1;
        }
    }
    return real(realRenameat, "renameat")(fromDir, from, toDir, to);
}

}  // extern "C"
