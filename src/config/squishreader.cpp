// Reading the old areas file and SQUISH.CFG with its included files, and
// merging their areas into the area list.
#include "config/readers.h"
#include "config/reading.h"
#include "config/syntax.h"
#include "config/values.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

int readOldAreasConfig(Settings& settings, const std::string& fileName, ConfigSource& source) {
    output(LevelProgress, catalogText(319, fileName));
    ReadingPlace place(settings, source);
    std::string contents;
    if (place.enter(fileName, false, contents) != 0) return 1;
    LineReader lines(contents);
    ConfigLine entry;
    while (readConfigLine(lines, entry) != 0) {
        place.setLine(entry.line.number);
        if (entry.upperKeyword != "ECHOAREA") {
            output(LevelError, catalogText(318, entry.upperKeyword) + place.where());
            continue;
        }
        // An ECHOAREA line without a tag names no area: nothing to keep.
        if (entry.kind != 2) continue;
        auto area = readAreaLine(place, entry.arguments, false);
        if (const AreaDef* present = settings.areas.find(area->tag)) {
            output(LevelError, catalogText(279, present->tag) + place.where());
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
    void readAreaLine(std::string_view arguments, std::uint32_t kind);
    void readOption(AreaDef& area, std::string_view word, NetAddress& running);
    void merge(std::unique_ptr<AreaDef> area);

    Settings& s_;
    ReadingPlace place_;
};

int SquishReader::readFile(const std::string& name) {
    output(LevelProgress, catalogText(319, name));
    std::string contents;
    int result = place_.enter(name, false, contents);
    if (result != 0) return result == 1 ? 1 : 0;
    LineReader lines(contents);
    ConfigLine entry;
    while (readConfigLine(lines, entry) != 0) {
        if (entry.kind != 2) continue;
        place_.setLine(entry.line.number);
        const std::string& k = entry.upperKeyword;
        if (k == "ADDRESS") s_.addresses.appendUnique(parseFullAddress(firstWord(entry.arguments)));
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

void SquishReader::readAreaLine(std::string_view arguments, std::uint32_t kind) {
    auto area = newArea();
    area->kind = kind;
    NetAddress running = place_.mainAddress();
    int wordNumber = 0;
    forEachWord(arguments, [&](std::string_view word) {
        ++wordNumber;
        if (wordNumber == 1) area->tag = std::string(word);
        else if (wordNumber == 2) area->path = squishPath(word);
        else readOption(*area, word, running);
    });
    merge(std::move(area));
}

void SquishReader::readOption(AreaDef& area, std::string_view word, NetAddress& running) {
    auto keep = [&] {
        area.squishOptions.append(word);
        area.squishOptions.push_back(' ');
    };
    if (word[0] != '-' && word[0] != '+') {
        place_.readAddress(word, running);
        // A node written twice on one line is still one active link: counting
        // the repetitions up would turn it into a paused link (state 2), which the
        // next rewrite would drop from the tosser's line.
        if (AreaLink* link = area.links.findAddress(running)) link->state |= Active;
        else area.links.insertSorted(running, Active);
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
        if (rest[0] == 'd') area.days = static_cast<std::int32_t>(readDecimal(rest.substr(1)));
        else if (rest[0] == 'm') area.maxMsgs = static_cast<std::int32_t>(readDecimal(rest.substr(1)));
        else if (rest[0] == 's') area.skipMsgs = static_cast<std::int32_t>(readDecimal(rest.substr(1)));
        else keep();
        break;
    case '0':
        area.kind |= Passthru;
        break;
    case 'f':
        area.kind |= SquishOptionF;
        break;
    case 'p':
        if (rest.empty()) {
            keep();
            break;
        }
        place_.readAddress(rest, running);
        area.aka = running;
        area.kind |= OwnAka;
        break;
    case 'u':
        if (rest.empty()) break;
        keep();
        place_.readAddress(rest, running);
        break;
    case 'x':
        if (rest.empty()) {
            keep();
            break;
        }
        place_.readAddress(rest, running);
        if (AreaLink* link = area.links.findAddress(running)) link->state |= ReadOnly;
        else area.links.insertSorted(running, ReadOnly);
        break;
    default:
        keep();
        break;
    }
}

void SquishReader::merge(std::unique_ptr<AreaDef> area) {
    AreaDef* found = s_.areas.find(area->tag);
    if (found == nullptr) {
        s_.areas.insertArea(area);
        return;
    }
    if (found->kind & InSquishCfg) {
        output(LevelError, catalogText(279, area->tag) + place_.where());
        return;
    }
    if (found->kind & FromOldAreasCfg) {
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
        for (const AreaLink& link : area->links) found->links.insertSorted(link.address, link.state);
        return;
    }
    // An area of neither file (an uplink's offer is never in this list): the
    // line's area takes its place.
    s_.areas.removeArea(found);
    s_.areas.insertArea(area);
}

}  // namespace

int readSquishConfig(Settings& settings, const std::string& fileName, ConfigSource& source) {
    SquishReader reader(settings, source);
    return reader.readFile(fileName);
}

}  // namespace keldrun
