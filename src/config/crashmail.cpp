// crashmail's prefs file as the tosser's file: reading its areas into the
// model and rewriting the entries that changed.
//
// The file is a list of statements, one per line; words are split at blanks
// and tabs, a word starting with '"' runs to the next '"', and a backslash
// takes the next character as it is. A line whose first word starts with ';'
// is a comment. An entry is an AREA, NETMAIL or LOCALAREA line and the area
// lines after it (EXPORT, DESCRIPTION, GROUP, ...), up to the next entry.
//
// What the model learns:
//   - NETMAIL entries are net areas, AREA "BAD" the bad mail area, every
//     other AREA an echo area; an AREA without format and path carries mail
//     through without storing it. AREA "DEFAULT", "DEFAULT_x" (templates),
//     LOCALAREA and entries marked UNCONFIRMED are no areas of the hub: they
//     stay in the file as they are.
//   - EXPORT gives the links: a plain address is active, '!' read-only
//     (active and read-only, as the link operations set it), '%' the feed
//     (active); '@' (may post, gets nothing) is kept as read and written back.
//     An EXPORT line continues addresses from the one before (net/node, node,
//     .point, node.point), starting anew on every line.
//   - KEEPNUM and KEEPDAYS are the area's limits; BANNED, DESCRIPTION, GROUP,
//     IMPORT and the flags are kept as read.
//   - NODE lines name the nodes the tosser knows, AKA lines own addresses,
//     AREAFIXNAME the names its own robot answers.
//
// The rewrite walks the file once. An entry whose area is unchanged is copied
// byte for byte; a changed one is written in the layout the tosser writes
// itself, followed by one blank line, and its old area lines and blank lines
// go, while comments and other lines inside it stay (below the new entry);
// an entry whose area is gone leaves the file with its area lines. Areas the
// file does not hold are appended, each after one blank line. Net, bad and
// local areas and templates are never rewritten. When the run created an area
// whose entry the tosser added as unconfirmed, that entry becomes the area.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "config/reading.h"
#include "config/rewrite.h"
#include "config/syntax.h"
#include "config/tosserconfig.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

namespace {

// The words of one line as the tosser splits them.
std::vector<std::string> prefsWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        std::string word;
        if (text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                word.push_back(text[i++]);
            }
            if (i < text.size()) ++i;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                word.push_back(text[i++]);
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::string upperWord(const std::vector<std::string>& words, std::size_t index) {
    return index < words.size() ? toUpper(words[index]) : std::string();
}

bool isEntryKeyword(std::string_view k) {
    return k == "AREA" || k == "NETMAIL" || k == "LOCALAREA";
}

// The lines that belong to the entry above them.
bool isAreaKeyword(std::string_view k) {
    static constexpr std::string_view words[] = {
        "EXPORT",   "IMPORT",      "BANNED",    "DESCRIPTION", "GROUP",      "KEEPNUM",
        "KEEPDAYS", "UNCONFIRMED", "MANDATORY", "DEFREADONLY", "IGNOREDUPES", "IGNORESEENBY"};
    return std::find(std::begin(words), std::end(words), k) != std::end(words);
}

bool isTemplateTag(std::string_view tag) {
    return equalNoCase(tag, "DEFAULT") ||
           (tag.size() > 8 && equalNoCase(tag.substr(0, 8), "DEFAULT_"));
}

// An address read on top of address ("2:201/200", "300", ".1"): digits and
// separators only, each part in range; false (address untouched) otherwise.
bool addressOnTop(std::string_view word, NetAddress& address) {
    if (word.empty() || word.find_first_not_of("0123456789:/.") != std::string_view::npos ||
        !addressFits(word))
        return false;
    parseAddress(word, address);
    return true;
}

// A full address "z:n/f.p"; false for anything else.
bool fullAddress(std::string_view word, NetAddress& address) {
    if (word.find(':') == std::string_view::npos) return false;
    NetAddress read;
    if (!addressOnTop(word, read)) return false;
    address = read;
    return true;
}

enum class EntryKind { None, Echo, Net, Bad, Other };

// One entry as read: the area and what the file says of it.
struct Entry {
    EntryKind kind = EntryKind::None;
    bool unconfirmed = false;
    std::unique_ptr<AreaDef> area;
};

// Reads entry lines into an entry; fault receives the text of a refused
// word (the reader reports it with the place, the rewrite ignores it).
class EntryReader {
public:
    template <typename Fault>
    static void header(const std::vector<std::string>& w, Entry& entry, Fault&& fault) {
        entry = Entry{};
        const std::string keyword = upperWord(w, 0);
        if (w.size() < 3) {
            fault(w.size() < 2 ? keyword : w[1]);
            return;
        }
        auto area = newArea();
        area->tag = w[1];
        NetAddress aka;
        if (!fullAddress(w[2], aka)) {
            fault(w[2]);
            return;
        }
        area->aka = aka;
        if (w.size() >= 5) {
            const std::string format = toUpper(w[3]);
            if (format == "JAM") area->kind |= JamFormat;
            else if (format != "MSG") {
                fault(w[3]);
                return;
            }
            area->path = w[4];
        } else if (w.size() == 4) {
            fault(w[3]);
            return;
        } else {
            area->kind |= Passthru;
        }
        area->tosser.set().read = true;
        if (keyword == "NETMAIL") entry.kind = EntryKind::Net, area->kind |= Net;
        else if (keyword == "LOCALAREA" || isTemplateTag(area->tag)) entry.kind = EntryKind::Other;
        else if (equalNoCase(area->tag, "BAD")) entry.kind = EntryKind::Bad, area->kind |= Bad;
        else entry.kind = EntryKind::Echo, area->kind |= Echo;
        area->kind |= InSquishCfg;
        entry.area = std::move(area);
    }

    template <typename Fault>
    static void areaLine(const std::vector<std::string>& w, Entry& entry,
                         std::vector<AreaLink>& links, Fault&& fault) {
        AreaDef& area = *entry.area;
        const std::string keyword = upperWord(w, 0);
        if (keyword == "EXPORT") {
            NetAddress running;
            bool started = false;
            for (std::size_t i = 1; i < w.size(); ++i) {
                std::string_view word = w[i];
                char modifier = 0;
                for (char m : {'!', '@', '%'})
                    if (!word.empty() && word[0] == m) modifier = m, word.remove_prefix(1);
                NetAddress address = running;
                address.point = 0;
                const bool full = word.find(':') != std::string_view::npos;
                if ((!started && !full) || !addressOnTop(word, address)) {
                    fault(w[i]);
                    continue;
                }
                running = address;
                started = true;
                if (modifier == '@') {
                    area.tosser.set().writeOnly.insertSorted(address);
                    continue;
                }
                if (modifier == '%') area.tosser.set().feed = address;
                links.push_back(AreaLink{address, static_cast<std::uint16_t>(
                                                      modifier == '!' ? Active | ReadOnly : Active)});
            }
        } else if (keyword == "IMPORT" || keyword == "BANNED") {
            AddressList& list =
                keyword == "IMPORT" ? area.tosser.set().imports : area.tosser.set().banned;
            for (std::size_t i = 1; i < w.size(); ++i) {
                NetAddress address;
                if (fullAddress(w[i], address)) list.appendUnique(address);
                else fault(w[i]);
            }
        } else if (keyword == "DESCRIPTION") {
            if (w.size() > 1) area.tosser.set().description = w[1];
        } else if (keyword == "GROUP") {
            if (w.size() > 1 && !w[1].empty()) area.tosser.set().group = toUpper(w[1])[0];
        } else if (keyword == "KEEPNUM" || keyword == "KEEPDAYS") {
            // A word that is no number means 0, which is "no limit".
            const long long value = w.size() > 1 ? readDecimal(w[1]) : 0;
            std::int32_t& limit = keyword == "KEEPNUM" ? area.maxMsgs : area.days;
            limit = value > 0 && value <= INT32_MAX ? static_cast<std::int32_t>(value) : -1;
        } else if (keyword == "UNCONFIRMED") {
            entry.unconfirmed = true;
        } else if (keyword == "MANDATORY") {
            area.tosser.set().options |= TosserMandatory;
        } else if (keyword == "DEFREADONLY") {
            area.tosser.set().options |= TosserDefaultReadOnly;
        } else if (keyword == "IGNOREDUPES") {
            area.tosser.set().options |= TosserNoDupeCheck;
        } else if (keyword == "IGNORESEENBY") {
            area.tosser.set().options |= TosserNoSeenByCheck;
        }
    }
};

std::string quotedPrefs(std::string_view text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') result.push_back('\\');
        result.push_back(c);
    }
    result.push_back('"');
    return result;
}

// The lines of an address list, at most ten addresses a line, as the tosser
// writes them.
void appendAddressLines(std::vector<std::string>& lines, std::string_view keyword,
                        const std::vector<std::pair<char, NetAddress>>& addresses) {
    for (std::size_t i = 0; i < addresses.size(); i += 10) {
        std::string line(keyword);
        for (std::size_t j = i; j < addresses.size() && j < i + 10; ++j) {
            line += ' ';
            if (addresses[j].first != 0) line += addresses[j].first;
            line += formatAddress4D(addresses[j].second);
        }
        lines.push_back(std::move(line));
    }
}

std::vector<std::pair<char, NetAddress>> plainAddresses(const AddressList& list) {
    std::vector<std::pair<char, NetAddress>> result;
    for (const AreaLink& link : list) result.emplace_back(0, link.address);
    return result;
}

// An echo area's entry in the tosser's layout. feed: the link written with
// '%'. A node the tosser has no NODE line for is left out of EXPORT (the
// tosser would refuse the whole file) and named in dropped, when given.
std::vector<std::string> entryLines(const AreaDef& area, const std::optional<NetAddress>& feed,
                                    const Settings& settings,
                                    std::vector<NetAddress>* dropped = nullptr) {
    std::vector<std::string> lines;
    std::string head = "AREA " + quotedPrefs(area.tag) + " " +
                       formatAddress4D(area.aka ? *area.aka : settings.mainAddress());
    if (!(area.kind & Passthru)) {
        head += (area.kind & JamFormat) ? " JAM " : " MSG ";
        head += quotedPrefs(tosserPath(settings, area.path));
    }
    lines.push_back(std::move(head));

    std::vector<std::pair<char, NetAddress>> exports;
    for (const AreaLink& link : area.links) {
        if (link.state & ReadOnly) exports.emplace_back('!', link.address);
        else if (link.state & Active)
            exports.emplace_back(feed && *feed == link.address ? '%' : 0, link.address);
    }
    for (const AreaLink& link : area.tosser->writeOnly)
        if (area.links.findAddress(link.address) == nullptr) exports.emplace_back('@', link.address);
    std::sort(exports.begin(), exports.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    if (settings.tosserNodesListed)
        std::erase_if(exports, [&](const auto& entry) {
            if (settings.tosserNodes.findAddress(entry.second)) return false;
            if (dropped) dropped->push_back(entry.second);
            return true;
        });
    appendAddressLines(lines, "EXPORT", exports);
    appendAddressLines(lines, "BANNED", plainAddresses(area.tosser->banned));

    const TosserEntry& t = area.tosser.get();
    std::string description = t.read ? t.description.value_or("") : area.description;
    if (!t.read) {
        // A description from outside ends at a control byte (a line end would
        // start a line of its own) and at crashmail's 79 characters.
        const auto end = std::find_if(description.begin(), description.end(), [](char c) {
            return static_cast<unsigned char>(c) < 32 && c != '\t';
        });
        description.erase(end, description.end());
        if (description.size() > 79) description.resize(79);
    }
    if (!description.empty()) lines.push_back("DESCRIPTION " + quotedPrefs(description));
    char group = t.read ? t.group : static_cast<char>(toUpper(std::string(1, area.group))[0]);
    if (group >= 'A' && group <= 'Z') lines.push_back(std::string("GROUP ") + group);
    if (area.maxMsgs > 0) lines.push_back("KEEPNUM " + std::to_string(area.maxMsgs));
    if (area.days > 0) lines.push_back("KEEPDAYS " + std::to_string(area.days));
    if (t.options & TosserMandatory) lines.push_back("MANDATORY");
    if (t.options & TosserDefaultReadOnly) lines.push_back("DEFREADONLY");
    if (t.options & TosserNoDupeCheck) lines.push_back("IGNOREDUPES");
    if (t.options & TosserNoSeenByCheck) lines.push_back("IGNORESEENBY");
    return lines;
}

// The link the model's area is fed from: the uplink of the main
// configuration file, else the feed the file named.
std::optional<NetAddress> feedOf(const AreaDef& area) {
    return area.uplink ? area.uplink : area.tosser->feed;
}

// --- reading ----------------------------------------------------------------------

class CrashmailReader {
public:
    CrashmailReader(Settings& settings, ConfigSource& source)
        : s_(settings), place_(settings, source, true) {}

    int readFile(const std::string& name) {
        output(LevelProgress, catalogText(Text::Reading, name));
        std::string contents;
        const int result = place_.enter(name, false, contents);
        if (result != 0) return result == 1 ? 1 : 0;
        s_.tosserNodesListed = true;
        LineReader lines(contents);
        PhysicalLine line;
        while (lines.next(line)) {
            const std::vector<std::string> w = prefsWords(line.text);
            if (w.empty() || w[0][0] == ';') continue;
            place_.setLine(line.number);
            const std::string k = toUpper(w[0]);
            if (isEntryKeyword(k)) {
                finishEntry();
                EntryReader::header(w, entry_, fault());
            } else if (isAreaKeyword(k)) {
                if (entry_.area) EntryReader::areaLine(w, entry_, links_, fault());
            } else if (k == "NODE" && w.size() > 1) {
                NetAddress address;
                if (fullAddress(w[1], address)) s_.tosserNodes.insertSorted(address);
            } else if (k == "AKA" && w.size() > 1) {
                NetAddress address;
                if (fullAddress(w[1], address)) s_.addresses.appendUnique(address);
            } else if (k == "AREAFIXNAME" && w.size() > 1) {
                s_.tosserRobotNames.add(w[1]);
            }
        }
        finishEntry();
        place_.leave();
        return 0;
    }

private:
    std::function<void(std::string_view)> fault() {
        return [this](std::string_view word) {
            output(LevelError, catalogText(Text::InvalidValueRefused, word) + place_.where());
        };
    }

    void finishEntry() {
        if (entry_.area) {
            entry_.area->links.insertAll(std::move(links_), true);
            if (entry_.kind != EntryKind::Other && !entry_.unconfirmed)
                mergeTosserArea(place_, std::move(entry_.area));
        }
        links_.clear();
        entry_ = Entry{};
    }

    Settings& s_;
    ReadingPlace place_;
    Entry entry_;
    std::vector<AreaLink> links_;
};

// --- writing ----------------------------------------------------------------------

class CrashmailRewrite : public IncludingRewrite {
public:
    CrashmailRewrite(Settings& settings, RewriteSet& set)
        : IncludingRewrite(settings.configFiles, &set), settings_(settings) {}

private:
    void handleLine(const PhysicalLine& line, LineReader& lines, RewriteText& out) override {
        const std::vector<std::string> w = prefsWords(line.text);
        if (w.empty() || w[0][0] == ';' || !isEntryKeyword(toUpper(w[0]))) {
            out.copy(line);
            return;
        }
        // The entry's lines: up to the next entry.
        std::vector<PhysicalLine> block{line};
        std::vector<std::vector<std::string>> words{w};
        for (LineReader probe = lines;;) {
            PhysicalLine next;
            if (!probe.next(next)) break;
            std::vector<std::string> nextWords = prefsWords(next.text);
            if (!nextWords.empty() && nextWords[0][0] != ';' && isEntryKeyword(toUpper(nextWords[0])))
                break;
            lines.next(next);
            block.push_back(next);
            words.push_back(std::move(nextWords));
        }
        // Words the reader refused are left out here as there; a header it
        // refused leaves the entry no area, and the entry stays as it is.
        Entry read;
        auto fault = [](std::string_view) {};
        EntryReader::header(words[0], read, fault);
        std::vector<AreaLink> links;
        if (read.area) {
            for (std::size_t i = 1; i < words.size(); ++i)
                if (!words[i].empty() && isAreaKeyword(toUpper(words[i][0])))
                    EntryReader::areaLine(words[i], read, links, fault);
            read.area->links.insertAll(std::move(links), true);
        }
        // Only echo areas are the hub's to change.
        if (read.kind != EntryKind::Echo) return copyAll(block, out);

        AreaDef* area = settings_.areas.find(read.area->tag);
        const bool current = area != nullptr && (area->kind & (InSquishCfg | Echo)) ==
                                                    (InSquishCfg | Echo);
        if (read.unconfirmed) {
            // The tosser's own unconfirmed entry: it becomes the area the run
            // created under the same tag; otherwise it stays as it is.
            if (!current || area->tosser->read) return copyAll(block, out);
        } else if (!current) {
            return replaceBlock(block, words, nullptr, out);
        }
        area->kind &= ~InSquishCfg;
        const std::vector<std::string> entry = written(*area);
        // Compared in the tosser's layout: what the run did not change is
        // copied as it was written, however it was written.
        if (!read.unconfirmed && entryLines(*read.area, read.area->tosser->feed, settings_) == entry)
            return copyAll(block, out);
        replaceBlock(block, words, &entry, out);
    }

    void appendix(RewriteText& out) override {
        for (AreaDef& area : settings_.areas) {
            if ((area.kind & (InSquishCfg | Echo)) != (InSquishCfg | Echo)) continue;
            area.kind &= ~InSquishCfg;
            out.line("");
            for (const std::string& text : written(area)) out.line(text);
        }
    }

    // The entry as written, with a warning for each link it cannot carry.
    std::vector<std::string> written(const AreaDef& area) {
        std::vector<NetAddress> dropped;
        std::vector<std::string> lines = entryLines(area, feedOf(area), settings_, &dropped);
        for (const NetAddress& address : dropped)
            output(LevelWarning,
                   settings_.tosserLacksNode(Text::WarningNoNodeInTosserConfig) +
                       catalogText(Text::NotEntered, formatAddress(address)) + " " + area.tag);
        return lines;
    }

    static void copyAll(const std::vector<PhysicalLine>& block, RewriteText& out) {
        for (const PhysicalLine& line : block) out.copy(line);
    }

    // The entry anew (its lines) or gone (nullptr): its area lines and the
    // blank lines among and directly after them go; other lines stay, below.
    void replaceBlock(const std::vector<PhysicalLine>& block,
                      const std::vector<std::vector<std::string>>& words,
                      const std::vector<std::string>* entry, RewriteText& out) {
        if (entry != nullptr) {
            for (const std::string& text : *entry) out.line(text);
            out.line("");
        }
        std::size_t last = 0;
        for (std::size_t i = 1; i < block.size(); ++i)
            if (!words[i].empty() && isAreaKeyword(toUpper(words[i][0]))) last = i;
        bool trailing = true;   // only blank lines since the last area line
        for (std::size_t i = 1; i < block.size(); ++i) {
            if (words[i].empty()) {
                if (i < last || trailing) continue;
                out.copy(block[i]);
            } else if (isAreaKeyword(toUpper(words[i][0]))) {
                continue;
            } else {
                if (i > last) trailing = false;
                out.copy(block[i]);
            }
        }
    }

    Settings& settings_;
};

}  // namespace

int readCrashmailConfig(Settings& settings, const std::string& fileName, ConfigSource& source) {
    CrashmailReader reader(settings, source);
    return reader.readFile(fileName);
}

RewriteResult prepareCrashmailConfig(Settings& settings, const std::string& fileName,
                                     RewriteSet& set) {
    return CrashmailRewrite(settings, set).prepare(fileName);
}

}  // namespace keldrun
