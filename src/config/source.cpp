// Reading configuration files whole.
#include "config/source.h"

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/replace.h"

namespace keldrun {

// Reads configuration files from disk for the readers; both methods resolve the name first, so
// loading and identifying agree on the file.
int FileSource::load(const std::string& name, bool forUpdate, std::string& contents) {
    const int error = readWholeFile(resolveExistingPath(name), contents, forUpdate);
    return error == NotRegularFile ? NotRegularConfigFile : error;
}

std::string FileSource::identity(const std::string& name) {
    struct stat st;
    // A failed stat gives an empty text, whereas canonicalFileName returns the name.
    if (::stat(resolveExistingPath(name).c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

ConfigSource& fileSource() {
    static FileSource source;
    return source;
}

}  // namespace keldrun
