// File names. Linux names keep their case; an existing file whose exact name is
// missing is found by a case-insensitive match of each name component, as the
// mail system's other programs (written for case-insensitive systems) expect.
// New files are created with the name as given.
#pragma once

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keldrun {

// The name of the existing file or folder that path names, exactly or by a
// case-insensitive match of each component (an exact match wins; of several
// matches the first in byte order); the path as given when nothing matches.
// Both "/" and "\" separate components; a resolved name joins them with "/"
// and keeps a closing separator as "/". A relative path resolves from the
// current folder.
std::string resolveExistingPath(const std::string& path);
// The entries of folder (itself resolved as above) whose name ends in suffix,
// compared without regard to case (".msg" finds 5.MSG and 6.msg). Folders are
// left out. Names only, unsorted; empty when the folder cannot be read.
std::vector<std::string> listFilesWithSuffix(const std::string& folder,
                                             const std::string& suffix);
// The same for names ending in any of suffixes: one listing of the folder.
std::vector<std::string> listFilesWithSuffix(const std::string& folder,
                                             std::initializer_list<std::string_view> suffixes);

// Resolves names in large folders (a hub's message base folder holds tens of
// thousands of bases) reading each folder once: a run that looks up many names
// in one folder pays one listing, not one per name. Names created after the
// listing are told with added; other changes to a listed folder go unseen.
class FolderCache {
public:
    // As resolveExistingPath, with the last component matched in the kept
    // listing of its folder.
    std::string resolve(const std::string& path);
    // Adds the last component of path to the listing of its folder, when
    // that folder has been listed.
    void added(const std::string& path);

private:
    // Lowered name -> the names matching it, in byte order.
    using Listing = std::unordered_map<std::string, std::set<std::string>>;
    std::map<std::string, Listing> folders_;
};

}  // namespace keldrun
