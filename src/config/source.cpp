// Reading configuration files whole.
#include "config/source.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace keldrun {

int FileSource::load(const std::string& name, bool forUpdate, std::string& contents) {
    contents.clear();
    std::string path = resolveExistingPath(name);
    int fd = ::open(path.c_str(), (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return errno ? errno : EIO;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            return EISDIR;
        }
        if (st.st_size > 0) contents.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            contents.clear();
            return error;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

std::string FileSource::identity(const std::string& name) {
    struct stat st;
    if (::stat(resolveExistingPath(name).c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

ConfigSource& fileSource() {
    static FileSource source;
    return source;
}

}  // namespace keldrun
