// Reading the old areas file and SQUISH.CFG with its included files, and
// merging their areas into the area list.
#include <climits>

#include "config/readers.h"
#include "config/reading.h"
#include "config/syntax.h"
#include "config/values.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

int readOldAreasConfig(Settings& settings, const std::string& fileName, ConfigSource& source) {
    output(LevelProgress, catalogText(Text::Reading, fileName));
    ReadingPlace place(settings, source);
    std::string contents;
    if (place.enter(fileName, false, contents) != 0) return 1;
    LineReader lines(contents);
    ConfigLine entry;
    while (readConfigLine(lines, entry) != LineKind::End) {
        place.setLine(entry.line.number);
        if (entry.upperKeyword != "ECHOAREA") {
            output(LevelError,
                   catalogText(Text::UnknownKeyword, reportedKeyword(entry.upperKeyword)) +
                       place.where());
            continue;
        }
        // An ECHOAREA line without a tag names no area: nothing to keep.
        if (entry.kind != LineKind::KeywordWithArguments) continue;
        auto area = readAreaLine(place, entry.arguments, false);
        if (const AreaDef* present = settings.areas.find(area->tag)) {
            output(LevelError, catalogText(Text::AreaDefinedTwice, present->tag) + place.where());
            continue;
        }
        if (area->description.empty() && settings.defaultAreaDescr)
            area->description = *settings.defaultAreaDescr;
        area->kind |= FromOldAreasCfg | Echo;
        settings.areas.insertArea(area);
    }
    place.leave();
    return 0;
}

namespace {

class SquishReader {
public:
    SquishReader(Settings& settings, ConfigSource& source)
        : s_(settings), place_(settings, source, true) {}
    int readFile(const std::string& name);

private:
    void readOwnAddress(std::string_view arguments);
    void readAreaLine(std::string_view arguments, std::uint32_t kind);
    void readOption(AreaDef& area, std::string_view word, ReadingPlace::Running& running,
                    std::vector<AreaLink>& links);
    bool readLimit(std::string_view word, std::int32_t& limit);

    Settings& s_;
    ReadingPlace place_;
};

int SquishReader::readFile(const std::string& name) {
    output(LevelProgress, catalogText(Text::Reading, name));
    std::string contents;
    int result = place_.enter(name, false, contents);
    if (result != 0) return result == 1 ? 1 : 0;
    LineReader lines(contents);
    ConfigLine entry;
    while (readConfigLine(lines, entry) != LineKind::End) {
        if (entry.kind != LineKind::KeywordWithArguments) continue;
        place_.setLine(entry.line.number);
        const std::string& k = entry.upperKeyword;
        if (k == "ADDRESS") readOwnAddress(entry.arguments);
        else if (k == "ECHOAREA") readAreaLine(entry.arguments, InSquishCfg | Echo);
        else if (k == "NETAREA") readAreaLine(entry.arguments, InSquishCfg | Net);
        else if (k == "BADAREA") readAreaLine(entry.arguments, InSquishCfg | Bad);
        else if (k == "DUPEAREA") readAreaLine(entry.arguments, InSquishCfg | Dupe);
        else if (k == "INCLUDE") {
            // The included file's name keeps its case; reading it moves the
            // place, so the line number is set again afterwards.
            readFile(std::string(firstWord(entry.arguments)));
        }
        // Every other keyword is the tosser's own business.
    }
    place_.leave();
    return 0;
}

// A refused address stays in the tosser's file as written; the run goes on
// without it.
void SquishReader::readOwnAddress(std::string_view arguments) {
    NetAddress address;
    if (place_.readFullAddress(firstWord(arguments), address, false))
        s_.addresses.appendUnique(address);
}

void SquishReader::readAreaLine(std::string_view arguments, std::uint32_t kind) {
    auto area = newArea();
    area->kind = kind;
    ReadingPlace::Running running = place_.startRunning();
    // The line's links are collected and sorted once (a long line in
    // descending order costs no insertion at the front per word). A node
    // written twice is still one active link: counting the repetitions up
    // would turn it into a paused link (state 2), which the next rewrite would
    // drop from the tosser's line; so the states of repeated words are ORed.
    std::vector<AreaLink> links;
    links.reserve(arguments.size() / 8);   // a word of a link takes some 8 characters
    int wordNumber = 0;
    const char* p = arguments.data();
    const char* const end = p + arguments.size();
    for (;;) {
        while (p != end && isConfigBlank(*p)) ++p;
        if (p == end) break;
        ++wordNumber;
        // Nearly every word of a hub's line is a link written as a plain
        // address: it is read where it starts, in one pass over its bytes.
        if (wordNumber > 2 && running.zoned) {
            NetAddress address = running.address;
            const char* const stop = readPlainAddressPrefix(p, end, address);
            if (stop != nullptr && (stop == end || isConfigBlank(*stop))) {
                running.address = address;
                links.push_back(AreaLink{address, Active});
                p = stop;
                continue;
            }
        }
        const char* const start = p;
        while (p != end && !isConfigBlank(*p)) ++p;
        const std::string_view word(start, static_cast<std::size_t>(p - start));
        if (wordNumber == 1) area->tag = std::string(word);
        else if (wordNumber == 2) area->path = squishPath(word);
        else readOption(*area, word, running, links);
    }
    area->links.insertAll(std::move(links), true);
    mergeTosserArea(place_, std::move(area));
}

// A word the line cannot take as it means it (a negative or overlong address
// part or limit) is refused with a report and kept in squishOptions as
// written, like a word the program does not know: the tosser's line keeps it.
void SquishReader::readOption(AreaDef& area, std::string_view word,
                              ReadingPlace::Running& running, std::vector<AreaLink>& links) {
    auto keep = [&] {
        area.squishOptions.append(word);
        area.squishOptions.push_back(' ');
    };
    if (word[0] != '-' && word[0] != '+') {
        if (place_.readAddress(word, running, false))
            links.push_back(AreaLink{running.address, Active});
        else
            keep();
        return;
    }
    if (word.size() < 2 || word[0] == '+') {
        keep();
        return;
    }
    std::string_view rest = word.substr(2);
    switch (word[1]) {
    case '$':
        area.kind |= SquishFormat;
        if (rest.empty()) break;
        if (rest[0] == 'd' || rest[0] == 'm' || rest[0] == 's') {
            std::int32_t& limit =
                rest[0] == 'd' ? area.days : rest[0] == 'm' ? area.maxMsgs : area.skipMsgs;
            if (!readLimit(word, limit)) keep();
        } else {
            keep();
        }
        break;
    case '0':
        area.kind |= Passthru;
        break;
    case 'f':
        area.kind |= SquishOptionF;
        break;
    case 'p':
        if (rest.empty() || !place_.readAddress(rest, running, false)) {
            keep();
            break;
        }
        area.aka = running.address;
        area.kind |= OwnAka;
        break;
    case 'u':
        if (rest.empty()) break;
        keep();
        place_.readAddress(rest, running, false);
        break;
    case 'x':
        if (rest.empty() || !place_.readAddress(rest, running, false)) {
            keep();
            break;
        }
        links.push_back(AreaLink{running.address, ReadOnly});
        break;
    default:
        keep();
        break;
    }
}

// -$d, -$m, -$s: a number from 0 up that fits the limit; anything else (-1
// would read as "not given", an overlong number as another value) is refused.
bool SquishReader::readLimit(std::string_view word, std::int32_t& limit) {
    const long long value = readDecimal(word.substr(3));
    if (value < 0 || value > INT32_MAX) {
        output(LevelError, catalogText(Text::InvalidValueRefused, word) + place_.where());
        return false;
    }
    limit = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

int readSquishConfig(Settings& settings, const std::string& fileName, ConfigSource& source) {
    SquishReader reader(settings, source);
    return reader.readFile(fileName);
}

}  // namespace keldrun
