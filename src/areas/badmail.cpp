// The bad mail scan (see badmail.h).
#include "areas/badmail.h"

#include <algorithm>
#include <memory>
#include <string>

#include "areas/operations.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"
#include "msgbase/msgbase.h"

namespace keldrun {

namespace {

// The literal is in two pieces because a hex escape takes every hex digit that follows: written as
// one, the A of AREA would become part of the escape. PATH: does not need the split, as P is no
// hex digit, but is written alike.
constexpr std::string_view areaKludge = "\x01" "AREA:";
constexpr std::string_view pathKludge = "\x01" "PATH:";
// The plain lines crashmail writes at the start of its bad mail's text.
constexpr std::string_view packetOriginLine = "PKTORIG:";
constexpr std::string_view packetDestLine = "PKTDEST:";
constexpr std::string_view tosserErrorLine = "ERROR:";


bool isBlank(char c) { return c == ' ' || c == '\t'; }

// SOH counts as a line end too, so a kludge that follows without CR or LF does not run into the
// line before it.
bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == '\x01'; }

// Narrows the view without copying; text of blanks alone comes back empty.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// zone:net/node[.point]: a packet's address names its zone, unlike a PATH
// word.
bool isPacketAddress(std::string_view text) {
    // Only the verdict of readNodeAddress is wanted here. It also accepts shortened words, so the
    // two searches insist on zone and net: "240/5" fails for want of a colon, "2:240/5" goes on to
    // be read.
    NetAddress read{};
    return text.find(':') != std::string_view::npos && text.find('/') != std::string_view::npos &&
           readNodeAddress(text, read);
}

// The sender of a message: the header's origin, or for crashmail's bad mail,
// whose header says 0/0, the link its PKTORIG line names. nullopt (reported)
// when that line is damaged.
std::optional<NetAddress> messageSender(const NetAddress& headerOrigin, std::string_view text) {
    // Only net and node decide: a header with just a zone or a point set still counts as 0/0 and
    // sends the search to the text.
    if (headerOrigin.net != 0 || headerOrigin.node != 0) return headerOrigin;
    const std::optional<std::string_view> origin = packetOriginValue(text);
    // Without a PKTORIG line the 0/0 address is passed on and looked up like any other sender.
    if (!origin) return headerOrigin;
    if (!isPacketAddress(*origin)) {
        output(LevelError, catalogText(Text::PacketOriginDamaged, shownTag(*origin)));
        return std::nullopt;
    }
    return parseFullAddress(*origin);
}

// Links an existing area's sender as far as its access allows. The progress line comes before the
// node is checked, so a failed lookup still shows which address and tag it concerned.
void linkSender(const Settings& settings, RunState& run, Reply& reply, AreaDef& area,
                std::string_view tag, const NetAddress& sender) {
    const NodeDef* node = settings.nodes.findNode(sender);
    output(LevelProgress,
           format("Node: %s Area: %s", formatAddress4D(sender).c_str(), std::string(tag).c_str()));
    if (node == nullptr) {
        output(LevelError, catalogText(Text::NodeNotDefined));
        return;
    }
    // The two refusals get a result line of their own. Other codes go through linkModeFor, and one
    // that yields no mode ends here with neither a link nor a line.
    const AccessCode code = accessCheck(settings, area, *node);
    if (code == AccessNoGroup || code == AccessLevelTooLow) {
        reportLine(reply, areaLine(area.tag, catalogText(code == AccessNoGroup
                                                                ? Text::DeniedGroupMismatch
                                                                : Text::DeniedLevelMismatch)));
    } else if (const std::optional<LinkMode> mode = linkModeFor(code)) {
        linkNode(settings, run, reply, area, *node, *mode, true);
    }
}

void createFromPath(Settings& settings, RunState& run, Reply& reply, std::string_view tag,
                    const NetAddress& sender, std::string_view text) {
    // The sender is the starting address, so a path that names no zone takes the sender's.
    const PathReading path = readPathLines(text, sender);
    if (path.result == PathReading::NoPath) {
        output(LevelError, catalogText(Text::NoPathEntry));
        return;
    }
    if (path.result == PathReading::Damaged) {
        output(LevelError, catalogText(Text::PathEntryDamaged, shownTag(path.damaged)));
        return;
    }
    // The PATH address is matched against the nodes by net and node; from here on a match's own
    // configured address is used in place of the one read, which may have its zone only from the
    // sender.
    const NodeDef* uplink = settings.nodes.findNodeByNetNode(path.last, settings.allowPointUplink);
    const NetAddress& named = uplink != nullptr ? uplink->address : path.last;
    // Mail that ends its path here was written here: there is no uplink to
    // order the area from (also when the own system has no NODEDEF).
    if (settings.isOwnAddress(named)) {
        output(LevelProgress, "Node: " + formatAddress4D(named) + " SUPERUSER");
        return;
    }
    if (uplink == nullptr) {
        output(LevelProgress, format("Node: %u/%u", static_cast<unsigned>(named.net),
                                     static_cast<unsigned>(named.node)));
        output(LevelError, catalogText(Text::NodeNotDefined));
        return;
    }
    output(LevelProgress, "Node: " + formatAddress4D(named));
    // The nullopt is the description: a bad message offers none for the new area.
    createArea(settings, run, reply, tag, std::nullopt, *uplink);
}

// Once a message is open, both outcomes of the read reach the close at the end. A failure is
// reported and returns normally, so the caller's walk goes on.
void readBadMessage(Settings& settings, RunState& run, MsgArea& base, std::uint32_t number) {
    std::unique_ptr<MsgMessage> message = base.openMsg(MsgReadOnly, number);
    if (!message) {
        output(LevelError, catalogText(Text::CannotOpenMessage, std::to_string(number)));
        return;
    }
    MsgHeader header;
    std::string text, control;
    if (message->readAll(header, text, control) < 0) {
        output(LevelError, catalogText(Text::CannotReadFile, format("Msgnumber: %u", number)));
    } else {
        output(LevelProgress, format("Msgnumber: %u", number));
        const NetAddress sender{header.orig.zone, header.orig.net, header.orig.node,
                                header.orig.point};
        // The text ends at its NUL: a writer may leave anything behind it.
        text.resize(std::min(text.size(), text.find('\0')));
        // Tag, origin and path are handled as views into control and text, so these two strings
        // must stay unchanged until the call returns.
        processBadMessage(settings, run, sender, control, text);
    }
    (void)message->close();   // only read: nothing of it to flush
}

}  // namespace

// Only the first AREA kludge counts: if its tag is empty, a later one is not tried. The result
// points into control and is valid only as long as that is.
std::optional<std::string_view> areaKludgeTag(std::string_view control) {
    const std::size_t at = control.find(areaKludge);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view tag = control.substr(at + areaKludge.size());
    tag = trimBlanks(tag.substr(0, tag.find('\x01')));
    if (tag.empty()) return std::nullopt;
    return tag;
}

// One address is carried through all words and lines. With sender 2:240/5, "241/7 20" gives
// 2:241/7 and then 2:241/20, and a second PATH line holding "30" makes it 2:241/30.
PathReading readPathLines(std::string_view text, const NetAddress& sender) {
    PathReading reading;
    NetAddress address = sender;
    for (std::size_t at = text.find(pathKludge); at != std::string_view::npos;
         at = text.find(pathKludge, at)) {
        at += pathKludge.size();
        std::size_t end = at;
        while (end < text.size() && !isLineEnd(text[end])) ++end;
        const std::string_view line = text.substr(at, end - at);
        // Stops on the line end, not behind it: that byte may be the SOH of the next PATH kludge,
        // which the search would otherwise miss.
        at = end;
        bool anyWord = false;
        std::size_t i = 0;
        while (i < line.size()) {
            if (isBlank(line[i])) {
                ++i;
                continue;
            }
            std::size_t wordEnd = i;
            while (wordEnd < line.size() && !isBlank(line[wordEnd])) ++wordEnd;
            const std::string_view word = line.substr(i, wordEnd - i);
            i = wordEnd;
            // One bad word discards what earlier lines gave, since the words after it would build
            // on a wrong address. The whole line is returned for the report, as a view into text.
            if (!readNodeAddress(word, address)) return {PathReading::Damaged, {}, line};
            anyWord = true;
        }
        if (!anyWord) return {PathReading::Damaged, {}, line};
        reading.result = PathReading::Read;
    }
    // Without any PATH line this is still the sender, so callers must look at result before using
    // last.
    reading.last = address;
    return reading;
}

std::optional<std::string_view> packetOriginValue(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && !isLineEnd(text[end])) ++end;
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with(packetOriginLine))
            return trimBlanks(line.substr(packetOriginLine.size()));
        // The first line of another kind, an empty one included, ends the search; this keeps a
        // PKTORIG: quoted in the message body from being taken for the tosser's.
        if (!line.starts_with(packetDestLine) && !line.starts_with(tosserErrorLine)) break;
        at = end;
        // Steps over CR, LF or the pair. A SOH is not skipped: the next pass then sees an empty
        // line and breaks, so the loop cannot stall on it.
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
    }
    return std::nullopt;
}

void processBadMessage(Settings& settings, RunState& run, const NetAddress& headerOrigin,
                       std::string_view control, std::string_view text) {
    const std::optional<std::string_view> tag = areaKludgeTag(control);
    if (!tag) {
        output(LevelError, catalogText(Text::NoAreaEntry));
        return;
    }
    // Settled before the area lookup because both ways need it: linking looks it up as a node,
    // creating starts the path from it. A damaged origin has already been reported when this comes
    // back empty.
    const std::optional<NetAddress> found = messageSender(headerOrigin, text);
    if (!found) return;
    const NetAddress& sender = *found;
    // The scan answers nobody: its result lines are only shown and logged.
    Reply unsent;
    AreaDef* area = nullptr;
    // A result of 0 means found, with area set. Only managed echo areas match, so a tag held by
    // another kind of area falls through to the checks below.
    if (settings.areas.findArea(*tag, Managed | Echo, &area) == 0) {
        linkSender(settings, run, unsent, *area, *tag, sender);
        return;
    }
    // Must precede creation: the tag comes from the message and would end up in a configuration
    // line.
    if (!carriableTag(*tag)) {
        output(LevelError, catalogText(Text::InvalidAreaNameRefused, shownTag(*tag)));
        return;
    }
    // The tag of a netmail, bad or dupe area, or of an area only one file
    // names: creating would replace that area by an echo area.
    if (const AreaDef* other = settings.areas.find(*tag);
        other != nullptr && (other->kind & (InSquishCfg | InMainCfg))) {
        output(LevelError, catalogText(Text::NewAreaExists, ", " + std::string(*tag)));
        return;
    }
    createFromPath(settings, run, unsent, *tag, sender, text);
}

int scanBadMail(Settings& settings, RunState& run) {
    output(LevelProgress, catalogText(Text::SearchingBadmail));
    AreaDef* bad = nullptr;
    if (settings.areas.findArea("", Bad, &bad) != 0) {
        output(LevelError, catalogText(Text::NetmailOrNetareaMissing, ",BADMAIL"));
        return 5;
    }
    // The area's own format flag picks the reader; without it the base is opened as *.MSG.
    const bool squish = (bad->kind & SquishFormat) != 0;
    std::unique_ptr<MsgArea> base = msgLibrary().openArea(
        bad->path, AreaExisting, squish ? AreaTypeSquish : AreaTypeStoredMsg);
    if (!base) {
        output(LevelError, catalogText(Text::CannotOpenArea, bad->tag));
        return 5;
    }
    // The count serves only the trace output.
    const std::uint32_t count = base->numMsg();
    if (run.traceMode) printScreen(format("Number: %u\n", count));
    // *.MSG numbers are file numbers and may have gaps: the walk goes by the
    // messages there are, not by the count.
    for (std::uint32_t number = base->nextMsg(0); number != 0; number = base->nextMsg(number))
        readBadMessage(settings, run, *base, number);
    (void)base->close();   // only read
    // Messages that were reported and skipped do not alter the result: 0 says that the area was
    // found, opened and walked to its end.
    return 0;
}

}  // namespace keldrun
