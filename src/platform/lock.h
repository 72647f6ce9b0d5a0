// The two system-wide locks: the own-instance lock and the tosser's lock. Each is
// an exclusive flock on a file under the temporary folder ($TMPDIR, else /tmp):
// $TMPDIR/SEM32/KELDRUN and $TMPDIR/SEM/SQUISH/DEFAULT (folders created when
// missing, lock files never deleted). The kernel releases a lock when its
// process dies. A tosser honours the same lock by running under
// "flock $TMPDIR/SEM/SQUISH/DEFAULT ...".
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace keldrun {

class SystemLock {
public:
    // name: backslash-separated, as "\SEM32\KELDRUN".
    explicit SystemLock(std::string name);
    // The lock of a program that marks its run by a file of its own (a
    // tosser's "<file>.busy"): held while the file exists. Taken by creating
    // the file exclusively, waited for by looking again every second, given
    // back by deleting it. The file names this process; one that a killed run
    // of this program left is deleted by the next, a file of another program
    // blocks until removed.
    // recordLock: the file also carries an fcntl write lock on its byte 0
    // while held (hpt's LockFile: hpt with AdvisoryLock takes over a file
    // nobody locks).
    static std::unique_ptr<SystemLock> busyFile(std::string path, bool recordLock = false);
    ~SystemLock();
    SystemLock(const SystemLock&) = delete;
    SystemLock& operator=(const SystemLock&) = delete;

    // Tries without waiting; when the lock is held elsewhere calls onWait once,
    // then waits without limit. 0 when held, else an errno value.
    int acquire(const std::function<void()>& onWait);
    // 0 when released, 1 when not held.
    int release();
    bool held() const { return fd_ >= 0; }
    // A lock made by busyFile.
    bool isBusyFile() const { return busyFile_; }
    // The lock file's path.
    std::string path() const;

private:
    std::string name_;
    int fd_ = -1;
    bool busyFile_ = false;
    bool recordLock_ = false;
};

}  // namespace keldrun
