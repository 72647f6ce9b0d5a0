// Shared pieces of the configuration readers.
#include "config/reading.h"

#include <algorithm>

#include "config/syntax.h"
#include "config/values.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

int ReadingPlace::enter(const std::string& name, bool forUpdate, std::string& contents) {
    std::string identity = source_.identity(name);
    if (!identity.empty()) {
        auto open = std::find_if(files_.begin(), files_.end(),
                                 [&](const OpenFile& f) { return f.identity == identity; });
        if (open != files_.end()) {
            output(LevelError, "Fehler: Datei wird schon gelesen, INCLUDE abgelehnt, " + name +
                                   where());
            return 2;
        }
        if (std::find(read_.begin(), read_.end(), identity) != read_.end()) {
            output(LevelWarning, "Warnung: Datei wurde schon gelesen, INCLUDE doppelt, " + name +
                                     where());
            return 2;
        }
    }
    if (const int error = source_.load(name, forUpdate, contents); error != 0) {
        if (error == NotRegularConfigFile)
            output(LevelError, "Fehler: Keine normale Datei, nicht gelesen, " + name + where());
        else
            output(LevelError, catalogText(278, name) + where());
        return 1;
    }
    files_.push_back(OpenFile{name, identity, false, &contents});
    line_ = 0;
    return 0;
}

void ReadingPlace::leave() {
    OpenFile& file = files_.back();
    settings_.configFiles.read(file.name,
                               keepContents_ ? std::move(*file.contents) : std::string(),
                               keepContents_);
    if (!file.identity.empty()) read_.push_back(file.identity);
    files_.pop_back();
    line_ = 0;
}

const std::string& ReadingPlace::fileName() const {
    static const std::string none;
    return files_.empty() ? none : files_.back().name;
}

std::string ReadingPlace::where() const {
    if (files_.empty()) return {};
    return " (" + files_.back().name + ":" + std::to_string(line_) + ")";
}

void ReadingPlace::readAddress(std::string_view word, NetAddress& running) {
    if (settings_.addresses.empty() && word.find(':') == std::string_view::npos) {
        ++settings_.configFaults;
        if (!files_.empty() && !files_.back().addressFaultReported) {
            files_.back().addressFaultReported = true;
            output(LevelError,
                   "Fehler: Adresse ohne Zone vor der ersten ADDRESS-Zeile, " +
                       std::string(word) + where());
        }
    }
    parseAddress(word, running);
}

std::unique_ptr<AreaDef> readAreaLine(ReadingPlace& place, std::string_view arguments,
                                      bool uplinkWord) {
    auto area = newArea();
    std::string text(arguments);
    if (auto description = takeQuotedPart(text)) area->description = std::move(*description);

    NetAddress running = place.mainAddress();
    int wordNumber = 0;
    forEachWord(text, [&](std::string_view word) {
        ++wordNumber;
        if (wordNumber == 1) {
            area->tag = std::string(word);
            return;
        }
        std::string upper = toUpper(word);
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
                place.readAddress(std::string_view(upper).substr(1), running);
                area->uplink = running;
                break;
            }
            [[fallthrough]];
        default:
            place.readAddress(upper, running);
            area->links.insertSorted(running, Passive);
            break;
        }
    });
    return area;
}

}  // namespace keldrun
