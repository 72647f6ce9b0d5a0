// Descriptor ownership and the write loop (see descriptor.h).
#include "platform/descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

namespace keldrun {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // release() empties other before reset() closes the descriptor held here, so the two objects
    // never own the same number.
    if (this != &other) reset(other.release());
    return *this;
}

void FileDescriptor::reset(int fd) noexcept {
    if (fd_ >= 0) {
        // The destructor also comes through here, so a close during scope exit must not overwrite
        // the errno of an earlier failure that the caller still reads.
        const int saved = errno;
        ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

int FileDescriptor::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int FileDescriptor::close() noexcept {
    // Ownership ends before the close, so even after a failure the destructor cannot close a
    // number the system may have reused.
    const int fd = release();
    if (fd < 0 || ::close(fd) == 0) return 0;
    return errno;
}

namespace {

// write or pwrite until every byte is taken.
int writeLoop(int fd, const char* data, std::size_t size, std::optional<off_t> at) {
    while (size > 0) {
        const ssize_t written = at ? ::pwrite(fd, data, size, *at) : ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return errno = EIO;
        // If 6 of 10 bytes at offset 100 are taken, the next pass writes the remaining 4 at 106.
        data += written;
        size -= static_cast<std::size_t>(written);
        if (at) *at += written;
    }
    return 0;
}

}  // namespace

int writeAll(int fd, std::string_view data) {
    return writeLoop(fd, data.data(), data.size(), std::nullopt);
}

int writeAll(int fd, std::span<const std::uint8_t> data) {
    return writeLoop(fd, reinterpret_cast<const char*>(data.data()), data.size(), std::nullopt);
}

int writeAllAt(int fd, std::span<const std::uint8_t> data, off_t at) {
    return writeLoop(fd, reinterpret_cast<const char*>(data.data()), data.size(), at);
}

}  // namespace keldrun
