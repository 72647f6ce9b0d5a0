// An open file descriptor with exactly one owner, and the one way the program
// writes a buffer to a descriptor.
//
//   FileDescriptor fd(::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
//   if (!fd) return errno;
//   int error = writeAll(fd.get(), content);     // every byte, or the errno value
//   if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
//   if (const int closed = fd.close(); error == 0) error = closed;
//
// The destructor closes a descriptor still owned and ignores the result: fine
// for a file that was only read, or one already given up on. A file that must
// be known written is closed with close(), whose result reports a write the
// kernel could only fail at the close (a full disk on a network file system).
// release() hands the descriptor to a new owner and closes nothing.
//
// writeAll retries a write interrupted by a signal and goes on after a short
// write. A write that takes no byte of a nonzero count would never get further:
// it ends the loop as the error EIO. The result is 0 or the errno value, which
// errno also holds afterwards, for callers that report errno.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace keldrun {

class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes over fd (-1: owns nothing, as a failed open gives it).
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes the descriptor owned (result ignored) and takes over fd.
    void reset(int fd = -1) noexcept;
    // Gives up ownership without closing: the descriptor, -1 when none.
    [[nodiscard]] int release() noexcept;
    // Closes the descriptor owned: 0, or the errno value of the failed close
    // (the descriptor is gone either way). 0 when nothing is owned.
    int close() noexcept;

private:
    int fd_ = -1;
};

// Writes every byte of data at the descriptor's position. 0 or the errno value.
int writeAll(int fd, std::string_view data);
int writeAll(int fd, std::span<const std::uint8_t> data);
// The same at the file offset at, leaving the descriptor's position alone.
int writeAllAt(int fd, std::span<const std::uint8_t> data, off_t at);

}  // namespace keldrun
