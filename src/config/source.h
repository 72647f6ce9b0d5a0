// Where the configuration readers get their files from.
//
// Every reader takes a whole file at once through a ConfigSource and never reads
// a file twice: the main configuration file, its included files, the old areas
// file, SQUISH.CFG and its included files, the uplinks' area lists. FileSource
// reads the disk; unit tests give the readers an in-memory source that records
// which files were asked for.
//
// Failure: load returns an errno value and leaves contents empty; the reader
// reports the file with CannotOpenFile and goes on as that file's rules say (an
// unreadable INCLUDE is skipped, an unreadable main file ends the run). A name that is
// no regular file (a device such as /dev/zero, a FIFO) is never opened: load
// returns NotRegularConfigFile and the reader reports it as such.
#pragma once

#include <string>

namespace keldrun {

// load's result for a name that is neither a regular file nor a folder.
inline constexpr int NotRegularConfigFile = -1;

class ConfigSource {
public:
    virtual ~ConfigSource() = default;
    // Reads the whole file. forUpdate: the file must also be openable for
    // writing (the main configuration file, which the run may rewrite).
    // 0 on success, else an errno value.
    virtual int load(const std::string& name, bool forUpdate, std::string& contents) = 0;
    // A text that is equal for two names of the same file (device and inode on
    // disk), so that an INCLUDE of a file that is being read is seen whatever
    // the spelling; empty when the file does not exist.
    virtual std::string identity(const std::string& name) = 0;
};

// Files on disk. An existing file whose exact name is missing is found by a
// case-insensitive match of each name component.
class FileSource : public ConfigSource {
public:
    int load(const std::string& name, bool forUpdate, std::string& contents) override;
    std::string identity(const std::string& name) override;
};

// The source the run uses.
ConfigSource& fileSource();

}  // namespace keldrun
