// What the readers of the configuration files share: where a line comes from,
// reading addresses on top of a running address, and the area line of the main
// configuration file, which the old areas file uses too.
//
// Internal to src/config.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/source.h"
#include "model/area.h"
#include "model/settings.h"

namespace keldrun {

// The file and line a reader is at, for reports; also the stack of files being
// read, so that an INCLUDE cycle is refused, and the files read already, so
// that a file included twice is read once (as the rewrite writes it once: read
// twice, its node definitions would come back at the end of the main file on
// every write-back).
class ReadingPlace {
public:
    // keepContents: the files read are kept whole in settings.configFiles,
    // for the files a writer rewrites line by line; else only their names.
    ReadingPlace(Settings& settings, ConfigSource& source, bool keepContents = false)
        : settings_(settings), source_(source), keepContents_(keepContents) {}

    Settings& settings() { return settings_; }
    ConfigSource& source() { return source_; }

    // Loads a file that is about to be read. 0 when loaded; 1 when it cannot be
    // opened (CannotOpenFile and the name at level 3) or is no regular file (a
    // device, a FIFO: reported at level 3, never opened); 2 when it is being
    // read already (refused at level 3) or was read before (a warning). On 0
    // the file is on the stack until leave(), which records it in
    // settings.configFiles and, with keepContents, takes contents over for the
    // record (moved, not copied: the caller is done with them by then).
    int enter(const std::string& name, bool forUpdate, std::string& contents);
    void leave();

    void setLine(std::size_t number) { line_ = number; }
    // " (FILE:LINE)" for the current line.
    std::string where() const;
    const std::string& fileName() const;

    // A line's running address: it starts as the main address, and every
    // address of the line is read on top of it. zoned: it holds a zone, either
    // from the main address or from a word written with one, so that "8" after
    // "2:240/5" on one line is 2:240/8 even before any ADDRESS is known.
    struct Running {
        NetAddress address;
        bool zoned = false;
    };
    Running startRunning() const;

    // Reads word on top of running and moves running to the result. A word
    // without a zone read on top of the missing main address is counted as a
    // fault; the first of each file is reported. A word with a negative or
    // overlong part is refused (false): reported at level 3 with file and line,
    // running stays, and, when fatal, the configuration check fails, so that no
    // write-back makes another address of it.
    bool readAddress(std::string_view word, Running& running, bool fatal = true);
    // A full address (parts not written are 0): ADDRESS, ALTERNATE:, -p. false
    // when refused as above.
    bool readFullAddress(std::string_view word, NetAddress& address, bool fatal = true);
    // The starting point of a line's running address: the main address.
    NetAddress mainAddress() const { return settings_.mainAddress(); }
    // The current file and line, as the rewrite finds them again.
    ConfigPlace here() const;

private:
    struct OpenFile {
        std::string name;
        std::string identity;
        bool addressFaultReported = false;
        std::string* contents = nullptr;   // the caller's, until leave()
    };
    Settings& settings_;
    ConfigSource& source_;
    bool keepContents_;
    std::vector<OpenFile> files_;
    std::vector<std::string> read_;   // identities of the files left already
    std::size_t line_ = 0;
};

// The keyword of an unknown line as it is reported: cut after its first ":" or
// "=", so that a value glued to it (W:secret, PASSWORD=secret) never reaches
// the screen, the log or the trace.
std::string reportedKeyword(std::string_view upperKeyword);

// The fields a NODEDEF block line sets, by its keyword cut after the first
// colon and upper-cased ("PASSWORD:", "W:"); None for any other keyword.
enum class BlockField {
    None, Alternate, AreasBbs, NodeFlags, Groups, NewAreaNodes, NewAreaPath, NewAreaFlags,
    Level, SysopName, NewAreaGroup, Password, Netarea, Areafix,
};
BlockField blockField(std::string_view keyword);
// The keyword of a block line as the reader reads it: upper case, cut after
// the first colon.
std::string blockKeyword(std::string_view keyword);
// Whether a later line of the same field adds to the value (NODEFLAGS: and
// NEWAREANODES:) rather than replaces it.
inline bool blockFieldAccumulates(BlockField field) {
    return field == BlockField::NodeFlags || field == BlockField::NewAreaNodes;
}

// The area line of the main configuration file and of the old areas file:
// tag, group, an optional quoted description anywhere after the tag, then
// flags (+/-), level (* or ^), uplink (#, only when uplinkWord) and addresses
// linked Passive. description stays empty when the line has none.
std::unique_ptr<AreaDef> readAreaLine(ReadingPlace& place, std::string_view arguments,
                                      bool uplinkWord);

// An area read from the tosser's file into the area list: a second entry of
// a tag is reported (AreaDefinedTwice) and dropped.
void mergeTosserArea(ReadingPlace& place, std::unique_ptr<AreaDef> area);

}  // namespace keldrun
