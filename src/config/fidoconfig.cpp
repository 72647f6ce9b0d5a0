// Husky's fidoconfig as the tosser's file: reading its areas, links and the
// facts KELDRUN needs (lock file, robot names, creation files) into the model,
// and rewriting the area lines that changed.
//
// The file is read as hpt reads it (fidoconf):
//   - a physical line ending in blank and "\" continues on the next one (the
//     "\" goes, the blank stays);
//   - the comment character ("#", or the one commentChar names) starts a
//     comment first on the line, or with a blank or tab before it and white
//     space or the line end after it, quotes or not;
//   - set, [name] (set variables, then the environment; [module] is hpt),
//     if/ifdef/ifndef/elseif/elif/else/endif and include work as in hpt; a
//     relative include is taken from the current folder;
//   - EchoAreaDefaults applies to the EchoArea, LocalArea, BadArea and
//     DupeArea lines after it, links too; after any such line (even OFF) an
//     area without "-b" is a *.msg folder, before it a Squish base;
//   - area lines: tag, path (must hold "/") or Passthrough, then options and
//     links in any order; -r, -w, -def and -mn right after a link are the
//     link's.
//
// What the model learns: EchoArea lines are echo areas, NetmailArea/NetArea
// net areas, BadArea the bad mail area, DupeArea the dupe area; LocalArea tags
// are only remembered (no area of the hub, but their tags are taken). -b gives
// the base (Squish, JAM, *.msg), Passthrough or -pass carries mail through,
// -a is the area's AKA, -$m and -p its limits; a link is active, with -r
// read-only, with -w kept as read and written back, -def marks the feed.
// Link blocks give the nodes hpt knows (each Aka), their
// areafixAutoCreateFile the file hpt would append their areas to; Robot and
// RobotNames the names hpt's robot answers; LockFile hpt's lock.
//
// The rewrite walks the files once with the same rules. An EchoArea line
// whose area is unchanged stays byte for byte with its continuation lines; a
// changed one becomes one physical line in hpt's layout, followed by its old
// comment; one whose area is gone leaves the file. A change to a line whose
// meaning hangs on set, if or a variable, or that stands next to a set or if
// line, is refused with file and line: nothing is written. New areas go to
// the end of the file the uplink's areafixAutoCreateFile names, else to the
// end of the main file.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <vector>

#include "config/reading.h"
#include "config/rewrite.h"
#include "config/syntax.h"
#include "config/tags.h"
#include "config/tosserconfig.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool startsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The words of a text as strtok(" \t") gives them.
std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

// --- logical lines ---------------------------------------------------------------

// One logical line: its physical lines and their joined text.
struct LogicalLine {
    std::vector<PhysicalLine> parts;
    std::string text;
};

bool continues(std::string_view text) {
    return text.size() >= 2 && text.back() == '\\' && text[text.size() - 2] == ' ';
}

void readLogical(const PhysicalLine& first, LineReader& lines, LogicalLine& out) {
    out.parts.assign(1, first);
    out.text.clear();
    PhysicalLine line = first;
    while (continues(line.text)) {
        out.text.append(line.text.substr(0, line.text.size() - 1));
        if (!lines.next(line)) return;
        out.parts.push_back(line);
    }
    out.text.append(line.text);
}

// A line that sets a variable or opens, turns or closes a condition.
bool isSetOrIfLine(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    const std::string_view s = text.substr(i);
    for (std::string_view word : {"set ", "if ", "ifdef ", "ifndef ", "elseif ", "elif ", "else",
                                  "endif"})
        if (startsNoCase(s, word)) return true;
    return false;
}

// --- addresses ---------------------------------------------------------------------

// Tests of single characters rather than find_first_of and its kin, which
// search their set once per character: on 20,000 area lines that showed.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool addressChar(char c) { return isDigit(c) || c == ':' || c == '/' || c == '.'; }

// "z:n/f[.p][@domain]", every part a number; false for anything else.
bool huskyAddress(std::string_view word, NetAddress& address) {
    if (const std::size_t at = word.find('@'); at != std::string_view::npos)
        word = word.substr(0, at);
    const std::size_t colon = word.find(':');
    const std::size_t slash = word.find('/');
    if (colon == std::string_view::npos || slash == std::string_view::npos || colon == 0 ||
        slash < colon + 2 || slash + 1 >= word.size())
        return false;
    if (!std::all_of(word.begin(), word.end(), addressChar) || !addressFits(word))
        return false;
    const std::size_t dot = word.find('.', slash);
    if (dot == slash + 1 || (dot != std::string_view::npos && dot + 1 >= word.size())) return false;
    if (std::count(word.begin(), word.end(), ':') != 1 ||
        std::count(word.begin(), word.end(), '/') != 1 ||
        std::count(word.begin(), word.end(), '.') > 1)
        return false;
    NetAddress read;
    parseAddress(word, read);
    address = read;
    return true;
}

// A link word by hpt's test: a digit or '*' first, "*:*/*" in shape.
bool looksLikeLink(std::string_view word) {
    if (word.empty() || !((word[0] >= '0' && word[0] <= '9') || word[0] == '*')) return false;
    const std::size_t colon = word.find(':');
    return colon != std::string_view::npos && word.find('/', colon) != std::string_view::npos;
}

// --- area lines ----------------------------------------------------------------------

enum class AreaType { Echo, Local, Net, Bad, Dupe };

struct HuskyLink {
    NetAddress address;
    bool readOnly = false, writeOnly = false, feed = false, mandatory = false;
    bool fromDefaults = false;
};

// An area line as hpt takes it, with what the line says itself apart.
struct HuskyArea {
    AreaType type = AreaType::Echo;
    std::string tag;
    std::string tagWord;   // as written
    std::string path;
    bool pass = false;
    char base = 'S';       // S Squish, J JAM, M *.msg
    std::optional<NetAddress> aka;
    std::int32_t maxMsgs = -1, days = -1;
    std::optional<std::string> description;
    std::vector<std::string> kept;   // the line's other option words, as written
    std::vector<HuskyLink> links;
    std::string fault;               // a word hpt refuses; empty when none
};

std::optional<AreaType> areaType(std::string_view lowerKeyword) {
    if (lowerKeyword == "echoarea") return AreaType::Echo;
    if (lowerKeyword == "localarea") return AreaType::Local;
    if (lowerKeyword == "netmailarea" || lowerKeyword == "netarea") return AreaType::Net;
    if (lowerKeyword == "badarea") return AreaType::Bad;
    if (lowerKeyword == "dupearea") return AreaType::Dupe;
    return std::nullopt;
}

// Options whose next word is their value.
bool takesValue(std::string_view option) {
    for (std::string_view o : {"a", "b", "p", "$m", "g", "lr", "lw", "tooold", "toonew",
                               "dupecheck", "dupehistory", "scan"})
        if (option == o) return true;
    return false;
}

// A number hpt takes for -p and -$m.
bool readCount(std::string_view word, std::int32_t& value) {
    if (word.empty() || !std::all_of(word.begin(), word.end(), isDigit))
        return false;
    const long long number = readDecimal(word);
    if (number < 0 || number > INT32_MAX) return false;
    value = static_cast<std::int32_t>(number);
    return true;
}

// The options and links of words[i...] into area (the line's, or the
// defaults'); own: the words are the line's own (kept words recorded).
void readOptionsAndLinks(const std::vector<std::string>& words, std::size_t i, HuskyArea& area,
                         bool own) {
    while (i < words.size() && area.fault.empty()) {
        const std::string& word = words[i];
        if (word[0] == '-' && word.size() > 1) {
            const std::string option = toLower(word.substr(1));
            ++i;
            if (option == "d") {
                // As hpt's getDescription: words joined by one blank, from a
                // quote to a word ending in one, else one word.
                std::string text;
                std::vector<std::string> raw{word};
                bool quoted = false;
                while (i < words.size()) {
                    const std::string& part = words[i++];
                    raw.push_back(part);
                    text += part + " ";
                    if (part[0] == '"' && !quoted) {
                        quoted = true;
                        if (part.size() == 1) continue;
                    }
                    if (quoted && part.back() == '"') break;
                    if (!quoted) break;
                }
                if (text.empty()) {
                    area.fault = word;
                    break;
                }
                text.pop_back();
                if (quoted) {
                    text.pop_back();   // an unclosed quote loses its last character, as in hpt
                    text.erase(0, 1);
                }
                area.description = text;
                if (own) area.kept.insert(area.kept.end(), raw.begin(), raw.end());
                continue;
            }
            if (option == "pass") {
                area.pass = true;
                continue;
            }
            if (!takesValue(option)) {
                if (own) area.kept.push_back(word);
                continue;
            }
            if (i >= words.size()) {
                area.fault = word;
                break;
            }
            const std::string& value = words[i++];
            if (option == "b") {
                const std::string base = toLower(value);
                if (base == "squish") area.base = 'S';
                else if (base == "jam") area.base = 'J';
                else if (base == "msg") area.base = 'M';
                else area.fault = value;
            } else if (option == "a") {
                NetAddress aka;
                if (huskyAddress(value, aka)) area.aka = aka;
                else area.fault = value;
            } else if (option == "p" || option == "$m") {
                if (!readCount(value, option == "p" ? area.days : area.maxMsgs)) area.fault = value;
            } else if (own) {
                area.kept.push_back(word);
                area.kept.push_back(value);
            }
            continue;
        }
        if (!looksLikeLink(word)) {
            area.fault = word;
            break;
        }
        ++i;
        HuskyLink link;
        const bool single = huskyAddress(word, link.address);
        std::vector<std::string> options;
        while (i < words.size() && words[i][0] == '-') {
            const std::string option = toLower(words[i].substr(1));
            if (option == "r") link.readOnly = true;
            else if (option == "w") link.writeOnly = true;
            else if (option == "def") link.feed = true;
            else if (option == "mn") link.mandatory = true;
            else break;
            options.push_back(words[i++]);
        }
        if (single) {
            link.fromDefaults = !own;
            area.links.push_back(link);
        } else if (word.find('*') != std::string::npos) {
            // A mask of links: hpt's business, kept as written.
            if (own) {
                area.kept.push_back(word);
                area.kept.insert(area.kept.end(), options.begin(), options.end());
            }
        } else {
            area.fault = word;
        }
    }
}

// --- the interpreter ---------------------------------------------------------------

// What one logical line is, once the interpreter has taken it.
struct Statement {
    enum Kind { Nothing, Include, Line } kind = Nothing;
    std::string keyword;      // lower case
    std::string arguments;    // expanded, comment stripped
    std::string comment;      // the stripped comment with the white space before it
    bool dependent = false;   // the meaning hangs on a variable or a condition
};

// The state hpt carries from line to line: variables, conditions, the
// comment character, the area defaults.
class Interpreter {
public:
    Interpreter() {
        for (const char* name : {"[", "`", "\"", "'", "#"}) set(name, name);
        set("OS", "UNIX");
        set("module", "hpt");
    }

    Statement take(std::string_view text) {
        Statement result;
        std::size_t start = 0;
        while (start < text.size() && isSpace(text[start])) ++start;
        std::string str(text.substr(start));
        const std::size_t cut = commentCut(str);
        if (cut != std::string::npos) {
            result.comment = str.substr(cut);
            str.erase(cut);
        }
        while (!str.empty() && isSpace(str.back())) str.pop_back();

        if (startsNoCase(str, "if ")) {
            push(condition(expand(str).substr(3)));
            return result;
        }
        if (startsNoCase(str, "ifdef ") || startsNoCase(str, "ifndef ")) {
            const std::string line = expand(str);
            const std::string name(trimmed(std::string_view(line).substr(6)));
            if (!name.empty()) push((get(name) != nullptr) != (toLower(line.substr(0, 3)) == "ifn"));
            return result;
        }
        if (startsNoCase(str, "elseif ") || startsNoCase(str, "elif ")) {
            if (ifs_.empty() || ifs_.back().inElse) return result;
            const std::string line = expand(str);
            If& top = ifs_.back();
            if (top.wasTrue) top.state = false;
            else top.state = top.wasTrue = condition(line.substr(line.find(' ')));
            return result;
        }
        if (startsNoCase(str, "else")) {
            if (ifs_.empty() || ifs_.back().inElse) return result;
            ifs_.back().inElse = true;
            ifs_.back().state = !ifs_.back().wasTrue;
            return result;
        }
        if (startsNoCase(str, "endif")) {
            if (!ifs_.empty()) ifs_.pop_back();
            return result;
        }
        if (!active()) return result;
        if (startsNoCase(str, "set ")) {
            const std::string line = expand(str);
            const std::size_t equal = line.find('=', 4);
            if (equal == std::string::npos) return result;
            const std::string name(trimmed(std::string_view(line).substr(4, equal - 4)));
            std::string value(trimmed(std::string_view(line).substr(equal + 1)));
            if (!value.empty() && value[0] == '"') {
                std::string unquoted;
                for (std::size_t i = 1; i < value.size(); ++i) {
                    if (value[i] == '"' && value[i - 1] != '\\') continue;
                    unquoted.push_back(value[i]);
                }
                value = unquoted;
            }
            set(name, value);
            return result;
        }
        if (startsNoCase(str, "include")) {
            const std::string line = expand(str);
            result.kind = Statement::Include;
            result.arguments = std::string(trimmed(std::string_view(line).substr(7)));
            return result;
        }
        if (startsNoCase(str, "commentchar") && str.size() > 11 && isSpace(str[11])) {
            const std::string_view rest = trimmed(std::string_view(str).substr(11));
            if (!rest.empty() && std::string_view("!#$%;").find(rest[0]) != std::string_view::npos) {
                set(std::string(1, commentChar_), "");
                commentChar_ = rest[0];
                set(std::string(1, commentChar_), std::string(1, commentChar_));
            }
            return result;
        }
        if (str.empty()) return result;
        result.dependent = !ifs_.empty() || std::any_of(str.begin(), str.end(), [](char c) {
                               return c == '[' || c == '`';
                           });
        const std::string line = expand(str);
        std::size_t k = 0;
        while (k < line.size() && line[k] != ' ' && line[k] != '\t') ++k;
        result.kind = Statement::Line;
        result.keyword = toLower(line.substr(0, k));
        result.arguments = line.substr(k);
        return result;
    }

    // EchoAreaDefaults: from here on the defaults of the areas.
    void takeDefaults(std::string_view arguments) {
        defaultsSeen_ = true;
        defaults_ = HuskyArea{};
        defaults_.base = 'M';
        const std::vector<std::string> words = tokens(arguments);
        if (words.empty() || startsNoCase(words[0], "off")) return;
        std::size_t i = 0;
        if (equalNoCase(words[0], "passthrough")) defaults_.pass = true, i = 1;
        readOptionsAndLinks(words, i, defaults_, false);
        defaults_.fault.clear();
    }

    // An area line as hpt takes it.
    HuskyArea area(AreaType type, std::string_view arguments) const {
        HuskyArea area;
        if (type != AreaType::Net && defaultsSeen_) {
            area = defaults_;
            area.kept.clear();
            for (HuskyLink& link : area.links) link = HuskyLink{link.address, false, false, false,
                                                               false, true};
        }
        area.type = type;
        const std::vector<std::string> words = tokens(arguments);
        if (words.empty()) {
            area.fault = "?";
            return area;
        }
        area.tagWord = words[0];
        area.tag = words[0];
        if (area.tag.size() > 2 && area.tag.front() == '"' && area.tag.back() == '"')
            area.tag = area.tag.substr(1, area.tag.size() - 2);
        std::size_t i = 1;
        if (i < words.size() && equalNoCase(words[i], "passthrough")) {
            area.pass = true;
            ++i;
        } else if (i < words.size() && words[i].find('/') != std::string::npos) {
            area.path = words[i++];
        } else if (!area.pass) {
            area.fault = i < words.size() ? words[i] : area.tag;
            return area;
        }
        readOptionsAndLinks(words, i, area, true);
        return area;
    }

    char commentChar() const { return commentChar_; }

private:
    struct If {
        bool state, wasTrue, inElse;
    };
    struct Variable {
        std::string name, value;
    };

    bool active() const {
        return std::all_of(ifs_.begin(), ifs_.end(), [](const If& i) { return i.state; });
    }
    void push(bool state) { ifs_.push_back(If{state, state, false}); }

    // Where hpt's stripComment cuts the line: the white space before the
    // comment character; npos when there is no comment.
    std::size_t commentCut(const std::string& str) const {
        if (!str.empty() && str[0] == commentChar_) return 0;
        for (std::size_t i = 1; i < str.size(); ++i) {
            if (str[i] != commentChar_) continue;
            if ((str[i - 1] == ' ' || str[i - 1] == '\t') &&
                (i + 1 == str.size() || isSpace(str[i + 1]))) {
                std::size_t cut = i - 1;
                while (cut > 0 && isSpace(str[cut - 1])) --cut;
                return cut;
            }
        }
        return std::string::npos;
    }

    const std::string* get(std::string_view name) const {
        for (const Variable& v : variables_)
            if (equalNoCase(v.name, name)) return v.value.empty() ? nullptr : &v.value;
        static thread_local std::string environment;
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return nullptr;
        environment = value;
        return &environment;
    }
    void set(const std::string& name, const std::string& value) {
        for (Variable& v : variables_)
            if (equalNoCase(v.name, name)) {
                v.value = value;
                return;
            }
        variables_.push_back(Variable{name, value});
    }

    // [name] replaced by its value (none: nothing); a command in backquotes
    // is not run here: such a line is only ever copied.
    std::string expand(const std::string& line) const {
        if (line.find('[') == std::string::npos) return line;
        std::string result;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '[') {
                const std::size_t close = line.find(']', i + 1);
                if (close != std::string::npos) {
                    if (const std::string* value = get(line.substr(i + 1, close - i - 1)))
                        result += *value;
                    i = close;
                    continue;
                }
            }
            result.push_back(line[i]);
        }
        return result;
    }

    // hpt's if expression: [not] a==b, a!=b, a=~mask, a!~mask.
    bool condition(std::string_view text) const {
        text = trimmed(text);
        bool result = true;
        if (startsNoCase(text, "not ")) {
            result = false;
            text = trimmed(text.substr(4));
        }
        std::size_t op = std::string_view::npos;
        bool quoted = false;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '\\' && (text[i + 1] == '\\' || text[i + 1] == '"')) {
                ++i;
                continue;
            }
            if (text[i] == '"') quoted = !quoted;
            else if (!quoted && (text[i] == '=' || text[i] == '!') &&
                     (text[i + 1] == '=' || text[i + 1] == '~')) {
                op = i;
                break;
            }
        }
        if (op == std::string_view::npos) return result;
        if (text[op] == '!') result = !result;
        const bool mask = text[op + 1] == '~';
        const std::string_view left = trimmed(text.substr(0, op));
        const std::string_view right = trimmed(text.substr(op + 2));
        const bool same = mask ? matchesMask(left, right) : equalNoCase(left, right);
        return same ? result : !result;
    }

    std::vector<Variable> variables_;
    std::vector<If> ifs_;
    char commentChar_ = '#';
    bool defaultsSeen_ = false;
    HuskyArea defaults_;
};

// --- from the line to the model ----------------------------------------------------

std::unique_ptr<AreaDef> modelArea(const HuskyArea& h) {
    auto area = newArea();
    area->tag = h.tag;
    switch (h.type) {
    case AreaType::Echo: area->kind = Echo; break;
    case AreaType::Net: area->kind = Net; break;
    case AreaType::Bad: area->kind = Bad; break;
    case AreaType::Dupe: area->kind = Dupe; break;
    case AreaType::Local: break;
    }
    area->kind |= InSquishCfg;
    if (h.pass) {
        area->kind |= Passthru;
    } else {
        area->path = h.path;
        if (h.base == 'S') area->kind |= SquishFormat;
        else if (h.base == 'J') area->kind |= JamFormat;
    }
    if (h.aka) {
        area->aka = h.aka;
        area->kind |= OwnAka;
    }
    area->maxMsgs = h.maxMsgs;
    area->days = h.days;
    area->tosser.set().read = true;
    area->tosser.set().description = h.description;
    std::vector<AreaLink> links;
    for (const HuskyLink& link : h.links) {
        if (link.writeOnly) {
            area->tosser.set().writeOnly.insertSorted(link.address);
            continue;
        }
        if (link.feed) area->tosser.set().feed = link.address;
        links.push_back(AreaLink{link.address, static_cast<std::uint16_t>(
                                                   link.readOnly ? Active | ReadOnly : Active)});
    }
    area->links.insertAll(std::move(links), true);
    return area;
}

// --- the layout ------------------------------------------------------------------------

// A description as an area line carries it: up to a double quote, a control
// byte or a comment character that would end the line (hpt cuts there even
// inside the quotes).
std::string safeDescription(std::string_view text, char commentChar) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || static_cast<unsigned char>(c) < 32) break;
        if (c == commentChar && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) break;
        result.push_back(c);
    }
    while (!result.empty() && result.back() == ' ') result.pop_back();
    return result;
}

// The area's line in hpt's layout: EchoArea <tag> <path> -b <base> [-a aka]
// [-$m n] [-p n] <kept words> <links>. kept: the old line's own other
// options; mandatory: links the old line marked -mn; skipped: links the
// defaults give already (never written twice). A link to a node hpt does not
// know is left out and named in dropped.
std::string areaLineText(const AreaDef& area, const std::string& tagWord,
                         const std::vector<std::string>& kept,
                         const std::vector<NetAddress>& mandatory,
                         const std::vector<NetAddress>& skipped, const Settings& settings,
                         char commentChar, std::vector<NetAddress>* dropped = nullptr) {
    std::string line = "EchoArea " + tagWord;
    if (area.kind & Passthru) {
        line += " Passthrough";
    } else {
        line += " " + area.path;
        line += (area.kind & SquishFormat) ? " -b Squish"
                : (area.kind & JamFormat)  ? " -b Jam"
                                           : " -b Msg";
    }
    if ((area.kind & OwnAka) && area.aka) line += " -a " + formatAddress4D(*area.aka);
    if (area.maxMsgs >= 0) line += " -$m " + std::to_string(area.maxMsgs);
    if (area.days >= 0) line += " -p " + std::to_string(area.days);
    for (const std::string& word : kept) line += " " + word;
    if (!area.tosser->read) {
        const std::string description = safeDescription(area.description, commentChar);
        if (!description.empty()) line += " -d \"" + description + "\"";
    }
    const std::optional<NetAddress> feed = area.uplink ? area.uplink : area.tosser->feed;
    auto known = [&](const NetAddress& address) {
        if (!settings.tosserNodesListed || settings.tosserNodes.findAddress(address)) return true;
        if (dropped) dropped->push_back(address);
        return false;
    };
    auto has = [](const std::vector<NetAddress>& list, const NetAddress& address) {
        return std::find(list.begin(), list.end(), address) != list.end();
    };
    for (const AreaLink& link : area.links) {
        if (!(link.state & (Active | ReadOnly)) || has(skipped, link.address) ||
            !known(link.address))
            continue;
        line += ' ';
        appendAddress4D(line, link.address);
        if (link.state & ReadOnly) line += " -r";
        if (feed && *feed == link.address) line += " -def";
        if (has(mandatory, link.address)) line += " -mn";
    }
    for (const AreaLink& link : area.tosser->writeOnly)
        if (!area.links.findAddress(link.address) && !has(skipped, link.address) &&
            known(link.address)) {
            line += ' ';
            appendAddress4D(line, link.address);
            line += " -w";
        }
    return line;
}

// --- reading ---------------------------------------------------------------------------

// What hpt's file says apart from areas, while it is read.
struct LinkBlock {
    std::vector<NetAddress> akas;
    std::string createFile;
};

class HuskyReader {
public:
    // quiet: only the facts (the lock file), no reports, nothing merged.
    HuskyReader(Settings& settings, ConfigSource& source, bool quiet)
        : s_(settings), place_(settings, source, !quiet), quiet_(quiet) {}

    int read(const std::string& name) {
        const int result = readFile(name);
        if (result != 0) return result;
        if (quiet_) return 0;
        s_.tosserNodesListed = true;
        for (const LinkBlock& block : blocks_)
            for (const NetAddress& aka : block.akas) {
                s_.tosserNodes.insertSorted(aka);
                if (!block.createFile.empty())
                    s_.husky.createFiles.emplace_back(aka, block.createFile);
            }
        s_.tosserRobotNames.clear();
        for (const std::string& robot : robotNames_) s_.tosserRobotNames.add(robot);
        return 0;
    }

private:
    int readFile(const std::string& name) {
        if (!quiet_) output(LevelProgress, catalogText(Text::Reading, name));
        std::string contents;
        if (quiet_) {
            if (place_.source().load(name, false, contents) != 0) return 1;
        } else if (const int result = place_.enter(name, false, contents); result != 0) {
            return result == 1 ? 1 : 0;
        }
        LineReader lines(contents);
        PhysicalLine line;
        LogicalLine logical;
        while (lines.next(line)) {
            readLogical(line, lines, logical);
            place_.setLine(logical.parts.front().number);
            const Statement statement = interpreter_.take(logical.text);
            if (statement.kind == Statement::Include) {
                if (!statement.arguments.empty() && depth_ < 32) {
                    ++depth_;
                    readFile(statement.arguments);
                    --depth_;
                }
                continue;
            }
            if (statement.kind == Statement::Line) take(statement);
        }
        if (!quiet_) place_.leave();
        return 0;
    }

    void take(const Statement& statement) {
        const std::string& k = statement.keyword;
        const std::string_view args = trimmed(statement.arguments);
        const std::vector<std::string> words = tokens(args);
        if (k == "lockfile" && !words.empty()) {
            s_.husky.lockFile = words[0];
        } else if (quiet_) {
            return;
        } else if (const std::optional<AreaType> type = areaType(k)) {
            takeArea(*type, args);
        } else if (k == "echoareadefaults") {
            interpreter_.takeDefaults(args);
        } else if (k == "link") {
            blocks_.emplace_back();
        } else if (k == "aka" && !blocks_.empty() && !words.empty()) {
            NetAddress address;
            if (huskyAddress(words[0], address)) blocks_.back().akas.push_back(address);
            else fault(words[0]);
        } else if (k == "areafixautocreatefile" && !blocks_.empty() && !words.empty()) {
            blocks_.back().createFile = words[0];
        } else if (k == "robot") {
            robot_ = words.empty() ? std::string() : toLower(words[0]);
        } else if (k == "robotnames") {
            // The names replace the built-in ones of the robot section: the
            // AreaFix robot's own, or the default section's while it has none.
            if (robot_ == "areafix" || ((robot_.empty() || robot_ == "default") && !ownNames_)) {
                if (robot_ == "areafix") ownNames_ = true;
                robotNames_.clear();
                for (const std::string& word : words) {
                    std::string name;
                    for (char c : word + ",") {
                        if (c != ',') {
                            name.push_back(c);
                        } else if (!name.empty()) {
                            robotNames_.push_back(name);
                            name.clear();
                        }
                    }
                }
            }
        } else if (k == "msgbasedir" && !words.empty()) {
            s_.husky.msgBaseDir = words[0];
        }
    }

    void takeArea(AreaType type, std::string_view args) {
        const HuskyArea area = interpreter_.area(type, args);
        if (!area.fault.empty()) {
            fault(area.fault);
            return;
        }
        // A local area is no area of the hub, but its tag is taken.
        if (type == AreaType::Local) {
            s_.husky.localTags.add(area.tag);
            return;
        }
        mergeTosserArea(place_, modelArea(area));
    }

    void fault(std::string_view word) {
        output(LevelError, "Fehler: Ung\x81ltiger Wert abgelehnt, " + std::string(word) +
                               place_.where());
    }

    Settings& s_;
    ReadingPlace place_;
    bool quiet_;
    Interpreter interpreter_;
    std::vector<LinkBlock> blocks_;
    std::string robot_;
    bool ownNames_ = false;
    std::vector<std::string> robotNames_{"AreaFix", "AreaMgr", "hpt"};
    int depth_ = 0;
};

// --- writing ---------------------------------------------------------------------------

class HuskyRewrite : public IncludingRewrite {
public:
    HuskyRewrite(Settings& settings, RewriteSet& set)
        : IncludingRewrite(settings.configFiles, &set), settings_(settings) {}

    RewriteResult run(const std::string& name) {
        mainName_ = name;
        const RewriteResult result = prepare(name);
        return refused_ ? RewriteFailed : result;
    }

private:
    void handleLine(const PhysicalLine& line, LineReader& lines, RewriteText& out) override {
        LogicalLine logical;
        readLogical(line, lines, logical);
        // The physical lines around it, for the set and if lines beside it.
        PhysicalLine next;
        LineReader probe = lines;
        const bool nextSetOrIf = probe.next(next) && isSetOrIfLine(next.text);
        const bool previousSetOrIf = previousSetOrIf_;
        previousSetOrIf_ = isSetOrIfLine(logical.parts.back().text);

        const Statement statement = interpreter_.take(logical.text);
        if (statement.kind == Statement::Include) {
            copy(logical, out);
            if (!statement.arguments.empty()) {
                const bool previous = previousSetOrIf_;
                include(statement.arguments);
                previousSetOrIf_ = previous;
            }
            return;
        }
        if (statement.kind != Statement::Line) return copy(logical, out);
        if (statement.keyword == "echoareadefaults")
            interpreter_.takeDefaults(trimmed(statement.arguments));
        if (statement.keyword != "echoarea") return copy(logical, out);

        const HuskyArea read = interpreter_.area(AreaType::Echo, trimmed(statement.arguments));
        // A line the reader refused names no area of the hub: it stays.
        if (!read.fault.empty()) return copy(logical, out);
        const bool fixed = statement.dependent || previousSetOrIf || nextSetOrIf;

        AreaDef* area = settings_.areas.find(read.tag);
        const bool current =
            area != nullptr && (area->kind & (InSquishCfg | Echo)) == (InSquishCfg | Echo);
        if (!current) {
            if (fixed) return refuse(logical, read.tag, out);
            return;   // the area is gone: so is its line
        }
        area->kind &= ~InSquishCfg;

        std::vector<NetAddress> mandatory, skipped;
        for (const HuskyLink& link : read.links) {
            if (link.mandatory) mandatory.push_back(link.address);
            if (link.fromDefaults) skipped.push_back(link.address);
        }
        // A link the defaults give cannot leave or change by this line.
        for (const NetAddress& address : skipped) {
            const AreaLink* link = area->links.findAddress(address);
            if (link == nullptr || (link->state & (Active | ReadOnly)) != Active) {
                output(LevelError, std::string(catalogText(Text::LinkFromDefaults)) + place(logical) + " " +
                                       read.tag + " " + formatAddress(address));
                refused_ = true;
                return copy(logical, out);
            }
        }
        // Compared in hpt's layout: what the run did not change stays as it
        // was written, however it was written. The feed mark alone (-def, for
        // hpt's robot only) is no change.
        const std::unique_ptr<AreaDef> before = modelArea(read);
        before->uplink = area->uplink ? area->uplink : area->tosser->feed;
        const std::string wanted = written(*area, read.tagWord, read.kept, mandatory, skipped);
        if (areaLineText(*before, read.tagWord, read.kept, mandatory, skipped, settings_,
                         interpreter_.commentChar()) == wanted)
            return copy(logical, out);
        if (fixed) return refuse(logical, read.tag, out);
        out.line(wanted + statement.comment);
    }

    // New areas whose uplink's creation file this is.
    void fileEnd(RewriteText& out) override {
        for (AreaDef& area : settings_.areas) {
            if ((area.kind & (InSquishCfg | Echo)) != (InSquishCfg | Echo)) continue;
            if (createFile(area) != currentName()) continue;
            area.kind &= ~InSquishCfg;
            out.line(written(area, area.tag, {}, {}, {}));
        }
    }

    void appendix(RewriteText& out) override {
        for (AreaDef& area : settings_.areas) {
            if ((area.kind & (InSquishCfg | Echo)) != (InSquishCfg | Echo)) continue;
            area.kind &= ~InSquishCfg;
            out.line(written(area, area.tag, {}, {}, {}));
        }
    }

    // The file hpt would append the area to: its uplink's creation file.
    std::string createFile(const AreaDef& area) const {
        const std::optional<NetAddress> uplink = area.uplink ? area.uplink : area.tosser->feed;
        if (uplink)
            for (const auto& [aka, file] : settings_.husky.createFiles)
                if (aka == *uplink) return file;
        return mainName_;
    }

    std::string written(const AreaDef& area, const std::string& tagWord,
                        const std::vector<std::string>& kept,
                        const std::vector<NetAddress>& mandatory,
                        const std::vector<NetAddress>& skipped) {
        std::vector<NetAddress> dropped;
        std::string line = areaLineText(area, tagWord, kept, mandatory, skipped, settings_,
                                        interpreter_.commentChar(), &dropped);
        for (const NetAddress& address : dropped)
            output(LevelWarning, "Warnung: Kein Link in " + settings_.tosserCfg() +
                                     ", nicht eingetragen, " + formatAddress(address) + " " +
                                     area.tag);
        return line;
    }

    std::string place(const LogicalLine& logical) const {
        return currentName() + ":" + std::to_string(logical.parts.front().number);
    }

    void refuse(const LogicalLine& logical, const std::string& tag, RewriteText& out) {
        output(LevelError, std::string(catalogText(Text::LineDependsOnSetOrIf)) + place(logical) + " " + tag);
        refused_ = true;
        copy(logical, out);
    }

    static void copy(const LogicalLine& logical, RewriteText& out) {
        for (const PhysicalLine& part : logical.parts) out.copy(part);
    }

    Settings& settings_;
    Interpreter interpreter_;
    std::string mainName_;
    bool previousSetOrIf_ = false;
    bool refused_ = false;
};

}  // namespace

int readFidoConfig(Settings& settings, const std::string& fileName, ConfigSource& source) {
    settings.husky = HuskyFacts{};
    HuskyReader reader(settings, source, false);
    const int result = reader.read(fileName);
    // hpt's MsgBaseDir is where new areas go when KELDRUN.CFG names no place.
    if (!settings.newAreaPath && !settings.husky.msgBaseDir.empty() &&
        !equalNoCase(settings.husky.msgBaseDir, "passthrough")) {
        std::string folder = settings.husky.msgBaseDir;
        if (folder.back() != '/') folder += '/';
        settings.newAreaPath = folder;
    }
    return result;
}

RewriteResult prepareFidoConfig(Settings& settings, const std::string& fileName,
                                RewriteSet& set) {
    return HuskyRewrite(settings, set).run(fileName);
}

std::optional<std::string> huskyLockFile(const std::string& fileName) {
    Settings scratch;
    HuskyReader reader(scratch, fileSource(), true);
    if (reader.read(fileName) != 0) return std::nullopt;
    return scratch.husky.lockFile;
}

}  // namespace keldrun
