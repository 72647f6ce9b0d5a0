// Reading the main configuration file (KELDRUN.CFG) and its included files:
// settings by keyword, area lines, NODEDEF blocks and NODE lines.
#include "config/readers.h"
#include "config/reading.h"
#include "config/syntax.h"
#include "config/values.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"
#include "platform/files.h"

namespace keldrun {
namespace {

// Turns the main configuration text, with the files it includes, into Settings. readMainConfig
// clears the log mask, has readFile read the main file and lets finish fill in the log defaults.
// readFile takes one entry at a time; handle passes a one-word line to handleSwitch and every
// other line to handleSetting. INCLUDE calls readFile again from inside that loop, and NODEDEF
// draws its further lines from the same LineReader, so the loop goes on behind the block. Messages
// and stored definition places come from place_, so its line number must be set before an entry is
// handled.
class MainReader {
public:
    MainReader(Settings& settings, ConfigSource& source)
        : s_(settings), place_(settings, source, true) {}

    int readFile(const std::string& name, bool forUpdate);
    void finish();

private:
    void handle(const ConfigLine& entry, LineReader& lines);
    bool handleSwitch(const std::string& keyword);
    bool handleSetting(const std::string& keyword, std::string_view arguments,
                       LineReader& lines);
    void unknown(const std::string& keyword);
    void readEchoArea(std::string_view arguments);
    void readNetArea(std::string_view arguments);
    void readNodeBlock(std::string_view arguments, LineReader& lines);
    void readBlockLine(NodeDef& node, const ConfigLine& entry);
    void readNodeLine(std::string_view arguments);
    NodeDef* addNode(std::unique_ptr<NodeDef> node);
    void readAddressList(std::string_view arguments, AddressList& list);
    void insertMainArea(std::unique_ptr<AreaDef> area);
    void openLogFile(const std::string& name);

    Settings& s_;
    // One object for all nested files: readFile enters and leaves each file on it, and both read
    // loops move its line number on.
    ReadingPlace place_;
};

int MainReader::readFile(const std::string& name, bool forUpdate) {
    output(LevelProgress, catalogText(319, name));
    std::string contents;
    int result = place_.enter(name, forUpdate, contents);
    // A result of 1 is passed to the caller; any other non-zero result also skips the file but
    // counts as success. The INCLUDE branch ignores the return value, so an included file that is
    // not entered does not stop the file around it.
    if (result != 0) return result == 1 ? 1 : 0;
    s_.aliases.add("KELDRUN");
    s_.automatic.add("FLURWARTDIENST");
    LineReader lines(contents);
    ConfigLine entry;
    while (readConfigLine(lines, entry) != 0) {
        // Must come before handle: error messages and the definedAt of a node take their line from
        // here, and the rewrite finds a node again by exactly that file and line.
        place_.setLine(entry.line.number);
        handle(entry, lines);
    }
    // Reached only after a successful enter, so the two stay paired when files are nested.
    place_.leave();
    return 0;
}

void MainReader::handle(const ConfigLine& entry, LineReader& lines) {
    // The number of words decides which table is asked, so a keyword of the wrong form counts as
    // unknown: "ALWAYSINTL yes" goes to handleSetting and "NODE" alone to handleSwitch, and
    // neither knows it. The branches of handleSetting can therefore expect an argument.
    bool known = entry.kind == 1 ? handleSwitch(entry.upperKeyword)
                                 : handleSetting(entry.upperKeyword, entry.arguments, lines);
    if (!known) unknown(reportedKeyword(entry.upperKeyword));
}

void MainReader::unknown(const std::string& keyword) {
    output(LevelError, catalogText(318, keyword) + place_.where());
}

bool MainReader::handleSwitch(const std::string& k) {
    if (k == "ALWAYSINTL") s_.alwaysIntl = true;
    else if (k == "ALLOWPOINTUPLINK") s_.allowPointUplink = true;
    else if (k == "DETAILEDLOG") setLogMask(14);
    else if (k == "KEEPFAILEDREQUESTS") s_.keepFailedRequests = true;
    else if (k == "IGNOREPASSWORDCASE") s_.ignorePasswordCase = true;
    else if (k == "NEWAREAPLACE") {}
    else return false;
    return true;
}

// Returns false only for a keyword it does not know; a known keyword with a refused value still
// gives true, so it is not reported a second time as unknown. Single values are overwritten, so
// the last line wins, while lists and flags build on what earlier lines left.
bool MainReader::handleSetting(const std::string& k, std::string_view args, LineReader& lines) {
    if (k == "ADDRESS") {
        NetAddress address;
        // The order of the lines matters, since the first address is the main address; a repeated
        // address is not added again, and a refused one is left out.
        if (place_.readFullAddress(firstWord(args), address)) s_.addresses.appendUnique(address);
    } else if (k == "ALIAS") {
        s_.aliases.add(nameText(args));
    } else if (k == "AUTOMATIC") {
        s_.automatic.add(nameText(args));
    } else if (k == "DEFAULTAREADESCR") {
        s_.defaultAreaDescr = nameText(args);
    } else if (k == "DEFAULTAREAFLAGS") {
        s_.defaultAreaFlagsGiven = true;
        forEachWord(args, [&](std::string_view word) { applyAreaFlag(s_.defaultAreaFlags, word); });
    } else if (k == "DEFAULTNODEFLAGS") {
        s_.defaultNodeFlagsGiven = true;
        forEachWord(args, [&](std::string_view word) { applyNodeFlag(s_.defaultNodeFlags, word); });
    } else if (k == "DEFAULTNODEGROUPS") {
        s_.defaultNodeGroups = toUpper(joinedText(args));
    } else if (k == "DELETELOG") {
        s_.deleteLog = std::string(firstWord(args));
    } else if (k == "ECHOAREA") {
        readEchoArea(args);
    } else if (k == "HELPFILE") {
        s_.helpFile = std::string(firstWord(args));
    } else if (k == "HPFSSUPPORT") {
        s_.hpfsSupport = static_cast<long>(readDecimal(args));
    } else if (k == "IGNOREMSGSFROM") {
        s_.ignoreMsgsFrom.add(nameText(args));
    } else if (k == "INCLUDE") {
        // The name is taken as written: file names keep their case here. An
        // included file is opened for reading only: a read-only file is still
        // read (the rewrite at the end of the run sees whether it may write it).
        readFile(std::string(args), false);
    } else if (k == "LOGFILE") {
        s_.logFile = std::string(firstWord(args));
        // Opened at once rather than in finish, so that messages about the following lines can
        // already go to the log.
        openLogFile(*s_.logFile);
    } else if (k == "LOGLEVEL") {
        setLogMask(static_cast<std::int32_t>(readDecimal(args)));
    } else if (k == "NETAREA") {
        readNetArea(args);
    } else if (k == "NETMAIL") {
        s_.netmail = folderForm(args);
    } else if (k == "NEWAREAFLAGS") {
        s_.newAreaFlags = joinedText(args);
    } else if (k == "NEWAREAGROUP") {
        s_.newAreaGroup = firstWord(args)[0];
    } else if (k == "NEWAREANODES") {
        readAddressList(args, s_.newAreaNodes);
    } else if (k == "NEWAREANOTIFY") {
        forEachWord(args, [&](std::string_view word) {
            // Starts with zone 0 so that a word that yields no zone is told apart as an echo tag.
            // "2:240/1" has zone 2 and goes to the net list once it is accepted as a full address;
            // a word like "MY.ECHO" goes to the echo list.
            NetAddress address{0, 0, 0, 0};
            parseAddress(word, address);
            if (address.zone == 0) s_.newAreaNotifyEcho.add(word);
            else if (place_.readFullAddress(word, address))
                s_.newAreaNotifyNet.insertSorted(address);
        });
    } else if (k == "NEWAREANOTIFYECHO") {
        forEachWord(args, [&](std::string_view word) { s_.newAreaNotifyEcho.add(word); });
    } else if (k == "NEWAREANOTIFYNET") {
        readAddressList(args, s_.newAreaNotifyNet);
    } else if (k == "NEWAREAPATH") {
        s_.newAreaPath = folderForm(args);
    } else if (k == "NODEDEF") {
        readNodeBlock(args, lines);
    } else if (k == "NODE") {
        readNodeLine(args);
        // The rewrite turns NODE lines into blocks in this mode, so a single such line is enough
        // to mark the configuration as changed.
        if (s_.convertNodeLines) s_.mainConfigChanged = true;
    } else if (k == "OLDAREASCFG") {
        s_.oldAreasCfg = std::string(firstWord(args));
    } else if (k == "RESCANCOMMAND") {
        s_.rescanCommand = joinedText(args);
    } else if (k == "SERIAL") {
        // Hexadecimal, as the rewrite writes it back: "SERIAL 10" gives 16.
        s_.serial = readHex32(args);
    } else if (k == "SQUISHCFG") {
        s_.squishCfg = std::string(firstWord(args));
        s_.squishCfgGiven = true;
    } else if (k == "CRASHMAILCFG") {
        s_.crashmailCfg = std::string(firstWord(args));
    } else if (k == "FIDOCONFIG") {
        s_.fidoConfig = std::string(firstWord(args));
    } else {
        return false;
    }
    return true;
}

// Once a log is open it stays the log: a later LOGFILE line changes the stored name only. A
// failure to open is shown on the screen, as there is no log to take it, and reading goes on.
void MainReader::openLogFile(const std::string& name) {
    if (logIsOpen()) return;
    if (openLog(resolveExistingPath(name)) != 0) printScreen(catalogText(278, name) + "\n");
}

void MainReader::readAddressList(std::string_view arguments, AddressList& list) {
    // One running address serves the whole list and goes into each call with what the words before
    // left in it, so the order of the words matters. Refused words are left out and the others
    // still count.
    ReadingPlace::Running running = place_.startRunning();
    std::vector<AreaLink> addresses;
    forEachWord(arguments, [&](std::string_view word) {
        if (place_.readAddress(word, running)) addresses.push_back(AreaLink{running.address, 0});
    });
    list.insertAll(std::move(addresses), false);
}

void MainReader::insertMainArea(std::unique_ptr<AreaDef> area) {
    if (area->description.empty() && s_.defaultAreaDescr)
        area->description = *s_.defaultAreaDescr;
    // A non-null result means the tag is already held: the new area is not taken and still belongs
    // to this method, which is why its tag can be used in the message.
    if (s_.areas.insertArea(area) != nullptr)
        output(LevelError, catalogText(279, area->tag) + place_.where());
}

void MainReader::readEchoArea(std::string_view arguments) {
    auto area = readAreaLine(place_, arguments, true);
    // The rewrite writes an area line only for areas with both bits set, and clears InMainCfg once
    // the line is written.
    area->kind |= InMainCfg | Echo;
    insertMainArea(std::move(area));
}

void MainReader::readNetArea(std::string_view arguments) {
    auto area = newArea();
    // Only the tag is used; further words on the line have no effect.
    area->tag = std::string(firstWord(arguments));
    area->kind |= InMainCfg | Net;
    insertMainArea(std::move(area));
}

// A definition of an address that is defined already is reported, as a
// repeated area is, and not taken: the first definition stays the one in
// effect. The rewrite writes the second one as comments (its place is kept).
NodeDef* MainReader::addNode(std::unique_ptr<NodeDef> node) {
    if (s_.nodes.findNode(node->address) != nullptr) {
        output(LevelError, "Fehler: Node ist doppelt vorhanden, " + formatAddress(node->address) +
                               place_.where());
        s_.ignoredNodeDefinitions.push_back(node->definedAt);
        return nullptr;
    }
    // The list owns the node from here on. The callers fill in the remaining fields through the
    // returned pointer, so at this moment only address and definedAt are set.
    return &s_.nodes.addFront(std::move(node));
}

void MainReader::readNodeBlock(std::string_view arguments, LineReader& lines) {
    auto fresh = std::make_unique<NodeDef>();
    // Taken before the loop below moves the line number on: the rewrite looks the block up by the
    // line of its NODEDEF keyword.
    fresh->definedAt = place_.here();
    ReadingPlace::Running running = place_.startRunning();
    const bool valid = place_.readAddress(firstWord(arguments), running);
    fresh->address = running.address;
    // A block that is not taken (a refused address, a second definition) is
    // still read to its end, into a definition nobody uses.
    NodeDef unused;
    NodeDef* node = valid ? addNode(std::move(fresh)) : nullptr;
    if (node == nullptr) node = &unused;
    ConfigLine entry;
    // Without an END line the block runs to the end of the file, and a NODEDEF or ECHOAREA line in
    // it is treated as an unknown block keyword.
    while (readConfigLine(lines, entry) != 0) {
        place_.setLine(entry.line.number);
        if (entry.upperKeyword == "END") return;
        readBlockLine(*node, entry);
    }
}

void MainReader::readBlockLine(NodeDef& node, const ConfigLine& entry) {
    std::string keyword = blockKeyword(entry.keyword);
    std::string value(entry.arguments);
    // Example: "S:Hans Muster" arrives as keyword "S:Hans" and argument "Muster". The keyword is
    // cut to "S:", "Hans" is the glued part, and the value becomes "Hans Muster".
    if (keyword.size() < entry.keyword.size()) {
        // A value glued to the colon comes first; words after it follow with
        // their blank, so "S:Hans Muster" and "S: Hans Muster" read the same.
        std::string glued(entry.keyword.substr(keyword.size()));
        value = value.empty() ? glued : glued + " " + value;
    }
    value = std::string(trimBlanks(value));
    const BlockField field = blockField(keyword);
    // A line of one word that is no block keyword may be a password typed
    // without its keyword: it is named by its file and line only, never shown.
    const bool bareWord = field == BlockField::None && entry.kind == 1 &&
                          entry.keyword.find_first_of(":=") == std::string_view::npos;
    // Has to stand before the trace output, which prints keyword: a possible password is blanked
    // here and so does not reach the screen.
    if (field == BlockField::None) keyword = bareWord ? std::string() : reportedKeyword(keyword);
    if (s_.traceMode)
        printScreen(format("%s %u\n", keyword.c_str(), static_cast<unsigned>(entry.kind)));

    switch (field) {
    case BlockField::Alternate: {
        NetAddress address;
        if (place_.readFullAddress(value, address)) {
            node.Alternate = address;
            // The flag and the address are set together, and only for an accepted address; the
            // rewrite needs both to write an Alternate line.
            node.NodeFlags |= NodeHasAlternate;
        }
        break;
    }
    case BlockField::AreasBbs:
        node.AreasBbs = value;
        break;
    case BlockField::NodeFlags:
        // Applied to the flags gathered so far, so a second line of this kind builds on the first
        // and does not replace it.
        forEachWord(toUpper(value), [&](std::string_view word) { applyNodeFlag(node.NodeFlags, word); });
        break;
    case BlockField::Groups:
        node.Groups = value;
        break;
    case BlockField::NewAreaNodes:
        readAddressList(value, node.NewAreaNodes);
        break;
    case BlockField::NewAreaPath:
        node.NewAreaPath = folderForm(value);
        break;
    case BlockField::NewAreaFlags:
        node.NewAreaFlags = value;
        break;
    case BlockField::Level:
        // Held in one byte: 0 to 255 are kept as written, and a larger number keeps its low eight
        // bits, so 300 becomes 44.
        node.Level = static_cast<std::uint8_t>(readDecimal(value));
        break;
    case BlockField::SysopName:
        node.SysopName = value;
        break;
    case BlockField::NewAreaGroup:
        // 0 stands for no group; the rewrite writes the field only when it is not 0.
        node.NewAreaGroup = value.empty() ? 0 : value[0];
        break;
    case BlockField::Password:
        node.Password = value;
        break;
    case BlockField::Netarea:
        node.Netarea = value;
        break;
    case BlockField::Areafix:
        node.Areafix = value;
        break;
    case BlockField::None:
        if (bareWord)
            output(LevelError, catalogText(318, "") + "(" + place_.fileName() + ":" +
                                   std::to_string(entry.line.number) + ")");
        else
            unknown(keyword);
        break;
    }
}

void MainReader::readNodeLine(std::string_view arguments) {
    std::string text(arguments);
    // Taken out first, so that the blanks in the name do not add to the word count. From `2:240/1
    // pw AB ^5 "Hans Muster"` four words remain: address, password, groups AB and level 5.
    std::optional<std::string> sysop = takeQuotedPart(text);
    auto fresh = std::make_unique<NodeDef>();
    fresh->definedAt = place_.here();
    ReadingPlace::Running running = place_.startRunning();
    // The address is read before the node joins the list: the list indexes its
    // nodes by address.
    const std::string_view first = firstWord(text);
    // When no word is left, the node takes the address that a running read starts with.
    const bool valid = first.empty() || place_.readAddress(first, running);
    fresh->address = running.address;
    NodeDef unused;
    NodeDef* taken = valid ? addNode(std::move(fresh)) : nullptr;
    NodeDef& node = taken != nullptr ? *taken : unused;
    if (sysop) node.SysopName = std::move(*sysop);
    int wordNumber = 0;
    forEachWord(text, [&](std::string_view word) {
        ++wordNumber;
        if (wordNumber == 1) return;
        // The second word is the password whatever it starts with, so "#abc" here is no Areafix
        // value. For this reason the rewrite uses the one-line form only for a node that has a
        // password.
        if (wordNumber == 2) {
            node.Password = std::string(word);
            return;
        }
        std::string_view rest = word.substr(1);
        switch (word[0]) {
        case '-':
            // Tested before the word is put in upper case: only a small p marks the alternate
            // address, as in "-p2:240/1". If that address is refused, the word is dropped and not
            // tried as a flag.
            if (word.size() > 1 && word[1] == 'p') {
                NetAddress address;
                if (place_.readFullAddress(word.substr(2), address)) {
                    node.Alternate = address;
                    node.NodeFlags |= NodeHasAlternate;
                }
                break;
            }
            [[fallthrough]];
        case '+':
            // The whole word is passed, sign included, because the sign is part of the flag.
            applyNodeFlag(node.NodeFlags, toUpper(word));
            break;
        case '#':
            node.Areafix = std::string(rest);
            break;
        case '*':
            node.AreasBbs = std::string(rest);
            break;
        case '~':
            node.NewAreaPath = folderForm(rest);
            break;
        case '^':
            node.Level = static_cast<std::uint8_t>(readDecimal(rest));
            break;
        default:
            // A word without a mark is the groups text, and a later one replaces it. Groups that
            // begin with a mark character cannot be given in this form, so the rewrite writes such
            // a node as a block.
            node.Groups = std::string(word);
            break;
        }
    });
}

void MainReader::finish() {
    std::optional<std::int32_t> mask = logMask();
    // A mask that is unset, zero or negative becomes 15, and bit 8 is then always added: LOGLEVEL
    // 0 ends as 15, LOGLEVEL 3 as 11, and the 14 of DETAILEDLOG stays 14.
    std::int32_t value = (!mask || *mask <= 0) ? 15 : *mask;
    setLogMask(value | 8);
    if (!s_.logFile) {
        s_.logFile = "KELDRUN.LOG";
        openLogFile(*s_.logFile);
    }
}

}  // namespace

int readMainConfig(Settings& settings, const std::string& fileName, ConfigSource& source) {
    // Cleared first so that finish can tell whether the configuration set a mask.
    setLogMask(std::nullopt);
    MainReader reader(settings, source);
    // The main file is entered for update, unlike included files. On failure finish is skipped, so
    // the mask stays unset and no default log is opened.
    if (reader.readFile(fileName, true) != 0) return 1;
    reader.finish();
    return 0;
}

}  // namespace keldrun
