// The configuration files of one run, as the readers found them, for the
// writers at the end of the run:
//   - a file is rewritten only when this run read it (a file that could not be
//     read, or that is no regular file, contributed nothing to the model, and a
//     rewrite would drop what it holds);
//   - a file is rewritten only while it still holds the bytes that were read
//     (a tosser, or a sysop's editor, may have changed it meanwhile; such a
//     change is never overwritten);
//   - the temporary and backup names a rewrite picks never name a file the run
//     read, nor a name an earlier rewrite of the same run picked.
//
// The readers call read() for every file they read; the bytes are kept for the
// files that a writer rewrites line by line (the main configuration file,
// SQUISH.CFG and the files they include), until the writer is done with them,
// only the name for the others (the old areas file, the uplinks' area lists).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace keldrun {

struct ConfigFileRead {
    std::string name;          // as configured or named by an INCLUDE line
    std::string contents;      // the bytes read, when kept
    bool contentsKept = false;
    bool contentsReleased = false;   // kept, then given up after the rewrite
};

class ConfigFiles {
public:
    void read(std::string_view name, std::string contents, bool keepContents);
    // The file read under this name, or nullptr when the run did not read it.
    const ConfigFileRead* find(std::string_view name) const;
    const std::vector<ConfigFileRead>& filesRead() const { return read_; }
    // Gives up the bytes kept of a file once its rewrite has made the new
    // text (a file is rewritten once per run): the old texts of a large hub
    // are megabytes, and the next file's new text takes their place.
    void releaseContents(std::string_view name);

    // Names the rewrites of this run picked for temporary and backup files.
    void useName(std::string path) { used_.push_back(std::move(path)); }
    const std::vector<std::string>& usedNames() const { return used_; }

private:
    std::vector<ConfigFileRead> read_;
    std::map<std::string, std::size_t, std::less<>> byName_;
    std::vector<std::string> used_;
};

}  // namespace keldrun
