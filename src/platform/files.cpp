/*
 * Finds files on disk by names whose ASCII case may differ. A path is tried as it stands first; if
 * that fails it is walked from left to right, and a component that is missing is looked up in the
 * folder resolved so far. FolderCache resolves the folder part the same way but matches the last
 * component in a listing it keeps, keyed by the resolved folder, so both its methods split paths
 * through splitLast to reach the same listing. The suffix listings resolve their folder, then
 * filter its entries in one pass.
 */
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace keldrun {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Unlike tolower this does not depend on the locale, and a byte above 127 falls outside the range
// whether char is signed or not.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Letters A to Z match a to z; other bytes (code page 437 umlauts among them)
// only match themselves, as the mail system's other programs compare names.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool endsWithNoCase(std::string_view name, std::string_view suffix) {
    // For a name shorter than the suffix the subtraction below would wrap round and substr would
    // throw.
    if (name.size() < suffix.size()) return false;
    return equalNoCase(name.substr(name.size() - suffix.size()), suffix);
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string joinPath(const std::string& folder, const std::string& name) {
    // Empty stands for the current folder; a slash put in front would make the name absolute.
    if (folder.empty()) return name;
    if (folder == "/") return "/" + name;
    return folder + "/" + name;
}

// The entry of folder whose name matches name without regard to case; when
// several do (a case-sensitive file system allows it), the first in byte order
// so that every run picks the same one. Empty when none matches.
std::string findNoCase(const std::string& folder, const std::string& name) {
    DirHandle dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return {};
    std::string best;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string candidate = entry->d_name;
        if (!equalNoCase(candidate, name)) continue;
        // readdir promises no order, so the whole folder is read and the smallest name kept:
        // AREA.MSG wins over area.msg.
        if (best.empty() || candidate < best) best = candidate;
    }
    return best;
}

}  // namespace

std::string resolveExistingPath(const std::string& path) {
    if (path.empty() || exists(path)) return path;

    // With /mail/netmail on disk, "/Mail\NetMail/" goes from "/" to "/mail" to "/mail/netmail" and
    // ends as "/mail/netmail/".
    std::string resolved = isSeparator(path.front()) ? "/" : "";
    std::size_t pos = 0;
    while (pos < path.size()) {
        while (pos < path.size() && isSeparator(path[pos])) ++pos;
        std::size_t end = pos;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (end == pos) break;
        const std::string component = path.substr(pos, end - pos);
        pos = end;

        std::string candidate = joinPath(resolved, component);
        if (!exists(candidate)) {
            if (component == "." || component == "..") return path;
            const std::string match = findNoCase(resolved, component);
            // One component without a match gives back the whole path untouched, never a
            // half-resolved one.
            if (match.empty()) return path;
            candidate = joinPath(resolved, match);
        }
        resolved = std::move(candidate);
    }
    // A folder name written with a closing separator keeps one.
    if (isSeparator(path.back()) && resolved != "/") resolved += '/';
    return resolved;
}

namespace {

std::string loweredName(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = lowerAscii(c);
    return key;
}

// The folder part of path resolved (empty for the current folder) and the
// last component; false when path ends in a separator.
bool splitLast(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        // A cut at 0 means the root; substr would give an empty string there, which stands for the
        // current folder.
        folder = cut == 0 ? std::string("/") : resolveExistingPath(path.substr(0, cut));
        name = path.substr(cut + 1);
    }
    return !name.empty();
}

}  // namespace

std::string FolderCache::resolve(const std::string& path) {
    // Asking the disk first finds an exact name even when the kept listing is older than the file.
    if (path.empty() || exists(path)) return path;
    std::string folder;
    std::string name;
    if (!splitLast(path, folder, name) || name == "." || name == "..")
        return resolveExistingPath(path);
    const std::string exact = joinPath(folder, name);
    if (exists(exact)) return exact;
    auto listed = folders_.find(folder);
    if (listed == folders_.end()) {
        // Entered before the folder is opened, so one that cannot be read stays as an empty
        // listing and is not tried again.
        listed = folders_.emplace(folder, Listing{}).first;
        DirHandle dir(::opendir(folder.empty() ? "." : folder.c_str()));
        if (dir)
            while (const dirent* entry = ::readdir(dir.get()))
                listed->second[loweredName(entry->d_name)].insert(entry->d_name);
    }
    auto match = listed->second.find(loweredName(name));
    if (match == listed->second.end() || match->second.empty()) return path;
    // The set is sorted, so this is the same choice findNoCase makes.
    return joinPath(folder, *match->second.begin());
}

void FolderCache::added(const std::string& path) {
    std::string folder;
    std::string name;
    if (!splitLast(path, folder, name)) return;
    auto listed = folders_.find(folder);
    // A folder not yet listed needs nothing here, since its first listing will read the name from
    // disk.
    if (listed != folders_.end()) listed->second[loweredName(name)].insert(name);
}

std::vector<std::string> listFilesWithSuffix(const std::string& folder,
                                             const std::string& suffix) {
    // The braces select the overload below, and the view stays valid because suffix outlives the
    // call.
    return listFilesWithSuffix(folder, {std::string_view(suffix)});
}

std::vector<std::string> listFilesWithSuffix(const std::string& folder,
                                             std::initializer_list<std::string_view> suffixes) {
    std::vector<std::string> names;
    const std::string resolved = resolveExistingPath(folder);
    DirHandle dir(::opendir(resolved.empty() ? "." : resolved.c_str()));
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." ||
            std::none_of(suffixes.begin(), suffixes.end(),
                         [&](std::string_view suffix) { return endsWithNoCase(name, suffix); }))
            continue;
        // Folders are never message files, whatever their name ends in.
        bool folderEntry = entry->d_type == DT_DIR;
        // Some file systems leave the type out, and only then is a stat spent on the name. If it
        // fails, the name is kept as a file.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            folderEntry = ::stat(joinPath(resolved, name).c_str(), &info) == 0 &&
                          S_ISDIR(info.st_mode);
        }
        if (!folderEntry) names.push_back(name);
    }
    return names;
}

}  // namespace keldrun
