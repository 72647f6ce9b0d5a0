// Shared pieces of the configuration readers.
#include "config/reading.h"

#include <algorithm>

#include "config/arealine.h"
#include "config/syntax.h"
#include "config/values.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

// The checks run before the load, so a refused file leaves the stack, the line number and contents
// as they were. A source that gives an empty identity switches both checks off for that file. The
// caller calls leave() only after a 0; after 1 or 2 nothing was pushed, and leave() would take the
// including file off instead.
int ReadingPlace::enter(const std::string& name, bool forUpdate, std::string& contents) {
    std::string identity = source_.identity(name);
    if (!identity.empty()) {
        auto open = std::find_if(files_.begin(), files_.end(),
                                 [&](const OpenFile& f) { return f.identity == identity; });
        if (open != files_.end()) {
            output(LevelError, catalogText(Text::IncludeAlreadyBeingRead, name) + where());
            return 2;
        }
        if (std::find(read_.begin(), read_.end(), identity) != read_.end()) {
            output(LevelWarning, catalogText(Text::IncludeAlreadyRead, name) + where());
            return 2;
        }
    }
    if (const int error = source_.load(name, forUpdate, contents); error != 0) {
        if (error == NotRegularConfigFile)
            output(LevelError, catalogText(Text::NotRegularFileNotRead, name) + where());
        else
            output(LevelError, catalogText(Text::CannotOpenFile, name) + where());
        return 1;
    }
    // Only the address of contents is kept, so the caller's string must outlive the matching
    // leave() and stay at the same place.
    files_.push_back(OpenFile{name, identity, false, &contents});
    // There is one line counter for the whole stack, not one per file. After an INCLUDE returns,
    // the including file's reader has to call setLine() again before where() or here() gives its
    // own line.
    line_ = 0;
    return 0;
}

// Needs a file on the stack. An included file leaves before the file that names it, so it is
// recorded first.
void ReadingPlace::leave() {
    OpenFile& file = files_.back();
    settings_.configFiles.read(file.name,
                               keepContents_ ? std::move(*file.contents) : std::string(),
                               keepContents_);
    // The identity moves from the open files to the files read, which turns a later INCLUDE of the
    // same file from an error into a warning. This must happen before pop_back(), which destroys
    // the entry that file refers to.
    if (!file.identity.empty()) read_.push_back(file.identity);
    files_.pop_back();
    line_ = 0;
}

// The static empty string lets a reference be returned when no file is open. A reference to a
// stack entry's name lasts only until the next enter() or leave(); copy it to keep it longer.
const std::string& ReadingPlace::fileName() const {
    static const std::string none;
    return files_.empty() ? none : files_.back().name;
}

std::string ReadingPlace::where() const {
    if (files_.empty()) return {};
    return " (" + files_.back().name + ":" + std::to_string(line_) + ")";
}

ReadingPlace::Running ReadingPlace::startRunning() const {
    return Running{settings_.mainAddress(), !settings_.addresses.empty()};
}

// Carries the identity, not the name as written that where() shows.
ConfigPlace ReadingPlace::here() const {
    if (files_.empty()) return {};
    return ConfigPlace{files_.back().identity, line_};
}

namespace {

void refuseAddress(Settings& settings, std::string_view word, const std::string& where,
                   bool fatal) {
    if (fatal) ++settings.configFaults;
    output(LevelError, catalogText(Text::InvalidAddressRefused, word) + where);
}

}  // namespace

// Without any ADDRESS, the words "5/1 2:240/5 8" of one line go like this: 5/1 counts a fault,
// 2:240/5 sets zoned, and 8 becomes 2:240/8 without a fault.
bool ReadingPlace::readAddress(std::string_view word, Running& running, bool fatal) {
    // The short way is open only once a zone is known; otherwise it would bypass the count of
    // missing zones below.
    if (running.zoned && readPlainAddress(word, running.address)) return true;
    if (!addressFits(word)) {
        refuseAddress(settings_, word, where(), fatal);
        return false;
    }
    const bool hasZone = word.find(':') != std::string_view::npos;
    if (!running.zoned && !hasZone) {
        // Each such word counts, whatever fatal says, while the flag in the stack entry limits the
        // report to one per file.
        ++settings_.configFaults;
        if (!files_.empty() && !files_.back().addressFaultReported) {
            files_.back().addressFaultReported = true;
            output(LevelError, catalogText(Text::AddressWithoutZone, word) + where());
        }
    }
    if (hasZone) running.zoned = true;
    parseAddress(word, running.address);
    return true;
}

// A refused word leaves address untouched. Unlike readAddress, a missing zone is no fault here.
bool ReadingPlace::readFullAddress(std::string_view word, NetAddress& address, bool fatal) {
    if (!addressFits(word)) {
        refuseAddress(settings_, word, where(), fatal);
        return false;
    }
    address = parseFullAddress(word);
    return true;
}

std::string blockKeyword(std::string_view keyword) {
    std::string upper = toUpper(keyword);
    // "w:secret" becomes "W:", while a word without a colon, such as "end", is kept whole as
    // "END".
    if (const std::size_t colon = upper.find(':'); colon != std::string::npos)
        upper.resize(colon + 1);
    return upper;
}

// The comparison is exact, colon included, so the keyword has to come through blockKeyword first:
// "w:" or "PASSWORD" gives None.
BlockField blockField(std::string_view k) {
    using F = BlockField;
    if (k == "ALTERNATE:" || k == "A:") return F::Alternate;
    if (k == "AREASBBS:" || k == "B:") return F::AreasBbs;
    if (k == "NODEFLAGS:" || k == "F:") return F::NodeFlags;
    if (k == "GROUPS:" || k == "G:") return F::Groups;
    if (k == "NEWAREANODES:" || k == "N:") return F::NewAreaNodes;
    if (k == "NEWAREAPATH:" || k == "P:") return F::NewAreaPath;
    if (k == "NEWAREAFLAGS:" || k == "Q:") return F::NewAreaFlags;
    if (k == "NODELEVEL:") return F::Level;
    if (k == "SYSOPNAME:" || k == "S:") return F::SysopName;
    if (k == "NEWAREAGROUP:" || k == "U:") return F::NewAreaGroup;
    if (k == "PASSWORD:" || k == "W:") return F::Password;
    if (k == "NETAREA:") return F::Netarea;
    if (k == "AREAFIX:" || k == "X:") return F::Areafix;
    return F::None;
}

std::string reportedKeyword(std::string_view upperKeyword) {
    std::string keyword(upperKeyword);
    // Whichever sign comes first cuts: "PASSWORD=A:B" is reported as "PASSWORD=". blockKeyword
    // cuts at the colon only, so its result is not fit for a report.
    if (const std::size_t cut = keyword.find_first_of(":="); cut != std::string::npos)
        keyword.resize(cut + 1);
    return keyword;
}

std::unique_ptr<AreaDef> readAreaLine(ReadingPlace& place, std::string_view arguments,
                                      bool uplinkWord) {
    auto area = newArea();
    std::string text(arguments);
    // A description is read as far as the writers carry it back: a control
    // byte ends it here too, so that the next run reads what this one writes
    // (an empty one then takes DEFAULTAREADESCR on both).
    if (auto description = takeQuotedPart(text))
        area->description = std::string(lineSafeText(*description, true));

    ReadingPlace::Running running = place.startRunning();
    // The links are collected and sorted once: a long line whose addresses
    // come in descending order costs no insertion at the front per word.
    std::vector<AreaLink> links;
    int wordNumber = 0;
    std::string upper;
    forEachWord(text, [&](std::string_view word) {
        ++wordNumber;
        if (wordNumber == 1) {
            area->tag = std::string(word);
            return;
        }
        // A link written as a plain address has nothing to upper-case.
        if (wordNumber > 2 && running.zoned && readPlainAddress(word, running.address)) {
            links.push_back(AreaLink{running.address, Passive});
            return;
        }
        assignUpper(upper, word);
        if (wordNumber == 2) {
            area->group = upper[0];
            return;
        }
        switch (upper[0]) {
        case '+':
        case '-':
            applyAreaFlag(area->flags, upper);
            break;
        case '*':
        case '^':
            area->level = static_cast<std::uint8_t>(readDecimal(std::string_view(upper).substr(1)));
            break;
        case '#':
            if (uplinkWord) {
                if (place.readAddress(std::string_view(upper).substr(1), running))
                    area->uplink = running.address;
                break;
            }
            [[fallthrough]];
        default:
            if (place.readAddress(upper, running))
                links.push_back(AreaLink{running.address, Passive});
            break;
        }
    });
    area->links.insertAll(std::move(links), false);
    return area;
}

// An area of the tosser's file joins the area list: it takes the place of an
// old area, and completes the area of the main configuration file with what
// the tosser's file says (path, format, limits, links).
void mergeTosserArea(ReadingPlace& place, std::unique_ptr<AreaDef> area) {
    // The kind flags are tested in a fixed order, since an area can carry several of them.
    Settings& s_ = place.settings();
    AreaDef* found = s_.areas.find(area->tag);
    if (found == nullptr) {
        s_.areas.insertArea(area);
        return;
    }
    // Must come before the InMainCfg test: an area merged below keeps InMainCfg and gains the new
    // line's kind, so a second line of its tag is caught here instead of being merged again.
    if (found->kind & InSquishCfg) {
        output(LevelError, catalogText(Text::AreaDefinedTwice, area->tag) + place.where());
        return;
    }
    if (found->kind & FromOldAreasCfg) {
        // Nothing of the old area is carried over, its links included.
        s_.areas.removeArea(found);
        s_.areas.insertArea(area);
        return;
    }
    if (found->kind & InMainCfg) {
        found->path = std::move(area->path);
        found->squishOptions = std::move(area->squishOptions);
        found->aka = area->aka;
        found->kind |= area->kind;
        found->days = area->days;
        found->maxMsgs = area->maxMsgs;
        found->skipMsgs = area->skipMsgs;
        found->tosser = std::move(area->tosser);
        // The links are added to those the main file gave, while path, limits and aka are
        // replaced. Description, group, level, flags and uplink stay as the main file set them.
        found->links.insertAll(std::move(area->links), false);
        return;
    }
    // An area of neither file (an uplink's offer is never in this list): the
    // line's area takes its place.
    s_.areas.removeArea(found);
    s_.areas.insertArea(area);
}

}  // namespace keldrun
