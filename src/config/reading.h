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
    // opened (text 278 and the name at level 3) or is no regular file (a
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

    // Reads word on top of running (abbreviated forms of the address rules) and
    // moves running to the result. A word without a zone read while no ADDRESS
    // is known is counted as a fault; the first of each file is reported.
    void readAddress(std::string_view word, NetAddress& running);
    // The starting point of a line's running address: the main address.
    NetAddress mainAddress() const { return settings_.mainAddress(); }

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

// The area line of the main configuration file and of the old areas file:
// tag, group, an optional quoted description anywhere after the tag, then
// flags (+/-), level (* or ^), uplink (#, only when uplinkWord) and addresses
// linked Passive. description stays empty when the line has none.
std::unique_ptr<AreaDef> readAreaLine(ReadingPlace& place, std::string_view arguments,
                                      bool uplinkWord);

}  // namespace keldrun
