// AREA and DESCRIBE (see areasbbs.h).
#include "areas/areasbbs.h"

#include <cstring>
#include <string>

#include "config/arealine.h"
#include "config/rewrite.h"
#include "config/syntax.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"
#include "platform/files.h"
#include "platform/replace.h"

namespace keldrun {
namespace {

int layoutOfMode(std::string_view mode) {
    if (!mode.empty() && mode.front() >= '2' && mode.front() <= '7') return mode.front() - '0';
    return LayoutSquish;
}

// Only the managed echo areas are exchanged: net areas and areas kept from the
// old areas file are no part of a BBS's echo list.
bool isManagedEcho(const AreaDef& area) {
    return (area.kind & (Managed | Echo)) == (Managed | Echo);
}

bool isListed(const AreaDef& area, std::string_view groups) {
    return isManagedEcho(area) && (groups.empty() || matchGroup(groups, area.group) != 0);
}

// Puts the list in place through a temporary file beside it; reports and
// returns 1 when that fails, leaving the previous list untouched.
int installList(std::string_view file, std::string_view content) {
    const ReplaceNames names = replaceNamesFor(resolveExistingPath(std::string(file)));
    ReplaceError error;
    if (writeTemporary(names, content, error) == 0 && renameTemporary(names, error) == 0)
        return 0;
    switch (error.step) {
    case ReplaceStep::CreateTemporary:
        output(LevelError, catalogText(Text::CannotOpenFile, file));
        break;
    case ReplaceStep::Rename:
        output(LevelError, catalogText(Text::CannotRenameFile, error.file));
        break;
    default:
        output(LevelError, "ERROR: " + error.file + ": " + std::strerror(error.error));
        break;
    }
    return 1;
}

// Whether a file the configuration readers read is this one under any name: an
// area list written over KELDRUN.CFG or SQUISH.CFG (a slip of the batch file)
// would leave the hub without its configuration and without a backup.
bool isConfigurationFile(const Settings& settings, std::string_view file) {
    const std::string target = canonicalFileName(resolveExistingPath(std::string(file)));
    for (const ConfigFileRead& read : settings.configFiles.filesRead())
        if (canonicalFileName(resolveExistingPath(read.name)) == target) return true;
    return false;
}

bool isBlankText(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// A word of an address list as AREA writes it: "2:240/5", "241/7", "20", ".1".
bool isAddressWord(std::string_view word) {
    bool digit = false;
    for (const char c : word) {
        if (c >= '0' && c <= '9') digit = true;
        else if (c != ':' && c != '/' && c != '.') return false;
    }
    return digit;
}

bool isAddressList(std::string_view text) {
    bool addresses = true;
    forEachWord(text, [&](std::string_view word) { addresses = addresses && isAddressWord(word); });
    return addresses;
}

// The description a list line offers: the quoted part when the rest holds a
// double quote, else the whole rest, unless that is only the uplink and links
// of a line without description (layouts 4 and 5); cut before what a
// configuration line cannot carry.
std::string_view offeredDescription(std::string_view rest) {
    std::string_view description = rest;
    if (const auto quote = rest.find('"'); quote != std::string_view::npos) {
        description = rest.substr(quote + 1);
        description = description.substr(0, description.find('"'));
    } else if (isAddressList(rest)) {
        return {};
    }
    for (std::size_t i = 0; i < description.size(); ++i)
        if (static_cast<unsigned char>(description[i]) < 32) return description.substr(0, i);
    return description;
}

bool takesDescription(const AreaDef& area, const Settings& settings, bool over) {
    if (over || isBlankText(area.description)) return true;
    return settings.defaultAreaDescr && area.description == *settings.defaultAreaDescr;
}

}  // namespace

int exportAreas(const Settings& settings, std::string_view file, std::string_view mode,
                std::string_view groups) {
    output(LevelProgress, catalogText(Text::WritingAreasBbs));
    if (file.empty()) {
        output(LevelError, catalogText(Text::NoFileNameGiven));
        return 1;
    }
    if (isConfigurationFile(settings, file)) {
        output(LevelError, catalogText(Text::FileBelongsToConfig, file));
        return 1;
    }
    const int layout = layoutOfMode(mode);
    std::string content = format("; Arealiste von %s erstellt durch KELDRUN %s \r\n",
                                 formatAddress(settings.mainAddress()).c_str(),
                                 versionText().c_str());
    for (const AreaDef& area : settings.areas) {
        if (!isListed(area, groups)) continue;
        appendText(content, formatAreaLine(area, layout, settings));
        appendText(content, "\r\n");
    }
    if (installList(file, content) == 0) return 0;
    return ExportUnwritten;
}

int importDescriptions(Settings& settings, RunState& run, std::string_view file,
                       std::string_view option) {
    output(LevelProgress, catalogText(Text::TakingDescriptions));
    if (file.empty()) {
        output(LevelError, catalogText(Text::NoFileNameGiven));
        return -1;
    }
    const bool over = equalNoCase(option, "OVER");
    std::string contents;
    if (readWholeFile(resolveExistingPath(std::string(file)), contents) != 0) {
        output(LevelError, catalogText(Text::CannotOpenFile, file));
        return -1;
    }

    unsigned changed = 0;
    LineReader lines(contents);
    ConfigLine entry;
    while (readConfigLine(lines, entry) != LineKind::End) {
        if (entry.kind != LineKind::KeywordWithArguments) continue;
        const std::string_view description = offeredDescription(entry.arguments);
        if (isBlankText(description)) continue;
        AreaDef* area = settings.areas.find(entry.keyword);
        if (!area || !isManagedEcho(*area)) continue;
        if (!takesDescription(*area, settings, over)) continue;
        area->description = std::string(description);
        run.mainConfigChanged = true;
        ++changed;
        output(LevelProgress,
               format("%-20s \"%s\" ", area->tag.c_str(), area->description.c_str()));
    }
    output(LevelProgress,
           format(std::string(catalogText(Text::AreasChangedCount)).c_str(), changed));
    return int(changed);
}

}  // namespace keldrun
