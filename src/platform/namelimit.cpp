/*
 * Asks the system for the name limit of a folder, climbing to its parent each time the query
 * fails.
 */
#include "platform/namelimit.h"

#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace keldrun {

long maxNameLength(const std::string& folder) {
    std::string path = resolveExistingPath(folder.empty() ? std::string(".") : folder);
    for (;;) {
        // A result of -1 means failure or no limit; only errno, cleared beforehand, tells which.
        errno = 0;
        const long limit = ::pathconf(path.c_str(), _PC_NAME_MAX);
        if (limit > 0) return limit;
        // No limit given although the folder exists: names are not limited.
        if (limit < 0 && errno == 0) return 255;
        while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
        const std::size_t cut = path.find_last_of("/\\");
        if (path.empty() || path == ".") return 0;
        // "/new/area" is retried as "/new", then "/"; "new" as ".".
        if (cut == std::string::npos) path = ".";
        else path = cut == 0 ? std::string("/") : path.substr(0, cut);
    }
}

}  // namespace keldrun
