// The area line layouts (see arealine.h).
#include "config/arealine.h"

#include <array>
#include <cstdint>
#include <string>

#include "model/flags.h"
#include "model/text.h"

namespace keldrun {

namespace {

// A tag of 7 characters gets 13 blanks and then the separating one, 21 characters in all; a tag of
// 25 gets only the separating blank, so the next word never runs into it.
void appendPadded(std::string& line, const std::string& text) {
    line += text;
    if (text.size() < 20) line.append(20 - text.size(), ' ');
    line += ' ';
}

void appendGroup(std::string& line, char group) {
    if (group == 0) return;
    line += group;
    line += ' ';
}

// '"text" ', cut where the line could not carry it.
void appendQuoted(std::string& line, std::string_view text) {
    line += '"';
    // The closing quote is added after the cut, so the quotes stay paired: Technik "alt" is
    // written as "Technik ".
    line += lineSafeText(text, true);
    line += "\" ";
}

// An area without a description counts as having the default one, so layouts 5 and 7 leave both
// out by this one test.
bool isDefaultDescription(const AreaDef& area, const Settings& settings) {
    return area.description.empty() ||
           (settings.defaultAreaDescr && area.description == *settings.defaultAreaDescr);
}

// Layout 2, the start of layout 3.
void appendOldAreasLine(std::string& line, const AreaDef& area) {
    line += "ECHOAREA ";
    appendPadded(line, area.tag);
    appendGroup(line, area.group);
    if (area.level > 0) {
        line += '^';
        line += std::to_string(unsigned(area.level));
        line += ' ';
    }
    if (!area.description.empty()) appendQuoted(line, area.description);
    line += areaFlagsText(area.flags);
}

// The tosser's read-only links: "-x2:240/10 -x240/20 ".
const AddressListForm readOnlyLinks{.stateBits = ReadOnly, .keepNet = true, .prefix = "-x"};

// "-$d30 " and the like.
void appendLimit(std::string& line, char letter, std::int32_t limit) {
    // Only -1 means no limit; a 0 is still written, as "-$d0 ".
    if (limit == -1) return;
    line += "-$";
    line += letter;
    line += std::to_string(static_cast<unsigned>(limit));
    line += ' ';
}

// The tosser's file has a line per area: each is written straight into the
// file's new text.
void appendSquishLine(std::string& line, const AreaDef& area) {
    line += "ECHOAREA ";
    appendPadded(line, area.tag);
    appendPadded(line, area.path);
    if (area.kind & Passthru) line += "-0 ";
    if (area.kind & SquishOptionF) line += "-f ";
    if (area.kind & SquishFormat) line += "-$ ";
    appendLimit(line, 'd', area.days);
    appendLimit(line, 'm', area.maxMsgs);
    appendLimit(line, 's', area.skipMsgs);
    if (!area.squishOptions.empty()) {
        line += area.squishOptions;
        line += ' ';
    }
    // The address alone is not enough: without the OwnAka bit no -p word is written.
    if ((area.kind & OwnAka) && area.aka) {
        line += "-p";
        appendAddress(line, *area.aka);
        line += ' ';
    }
    // The same links are walked twice, and each list shortens from its own start: a lone link
    // 2:240/10 in state 5 gives "-x2:240/10 2:240/10 ". A link in state 2 is in neither list;
    // layout 3 carries it.
    appendAddressList(line, area.links, readOnlyLinks);
    appendAddressList(line, area.links, {.stateBits = Active});
}

}  // namespace

// The result is a view into text, not a copy, so it must not outlive the string passed in.
std::string_view lineSafeText(std::string_view text, bool quoted) {
    // Per byte: 1 ends the text anywhere (a control byte but the tab, a
    // comment mark), 2 between quotes (the closing quote).
    static constexpr auto stops = [] {
        std::array<std::uint8_t, 256> table{};
        for (int c = 0; c < 32; ++c) table[c] = c == '\t' ? 0 : 1;
        table[';'] = table['%'] = 1;
        table['"'] = 2;
        return table;
    }();
    // Mask 3 stops at both kinds, mask 1 passes over the quote: Fido "neu" 50% ends before the
    // first quote when quoted, otherwise before the percent sign.
    const std::uint8_t mask = quoted ? 3 : 1;
    // The cast keeps bytes above 127, such as umlauts, from becoming negative indexes where char
    // is signed.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (stops[static_cast<unsigned char>(text[i])] & mask) return text.substr(0, i);
    return text;
}

std::string linkListText(const AddressList& links, std::uint16_t stateBit,
                         const NetAddress* start, const NetAddress* skip) {
    return formatAddressList(links, {.stateBits = stateBit, .start = start, .skip = skip});
}

std::string readOnlyLinksText(const AddressList& links) {
    return formatAddressList(links, readOnlyLinks);
}

void appendAreaLineText(std::string& text, const AreaDef& area, int layout,
                        const Settings& settings) {
    switch (layout) {
    case LayoutSquish:
        appendSquishLine(text, area);
        return;
    case LayoutOldAreas:
        appendOldAreasLine(text, area);
        return;
    case LayoutMain: {
        const NetAddress* uplink = area.uplink ? &*area.uplink : nullptr;
        appendOldAreasLine(text, area);
        if (uplink) {
            text += '#';
            appendAddress(text, *uplink);
            text += ' ';
        }
        // With uplink 2:240/1 and a passive link 2:240/5 the line ends in "#2:240/1 5 "; without
        // an uplink the first passive address is written in full.
        appendAddressList(text, area.links, {.stateBits = Passive, .start = uplink});
        return;
    }
    // formatAreaLine sends layouts 1 to 3 back here, so a layout must be built in one of the two
    // switches; if each passed it to the other, the calls would never end.
    default:
        text += formatAreaLine(area, layout, settings);
    }
}

std::string formatAreaLine(const AreaDef& area, int layout, const Settings& settings) {
    const NetAddress* uplink = area.uplink ? &*area.uplink : nullptr;
    std::string line;
    switch (layout) {
    case LayoutSquish:
    case LayoutOldAreas:
    case LayoutMain:
        // The size is only an estimate to spare reallocations; a longer line still grows as
        // needed.
        line.reserve(96 + area.description.size() + 12 * area.links.size());
        appendAreaLineText(line, area, layout, settings);
        return line;
    case LayoutUplinkLinks:
        appendPadded(line, area.tag);
        if (uplink) line += formatAddress(*uplink) + " ";
        line += linkListText(area.links, Active, uplink);
        return line;
    case LayoutAreasBbs:
        if (isDefaultDescription(area, settings)) {
            appendPadded(line, area.tag);
        } else {
            appendPadded(line, area.tag);
            appendQuoted(line, area.description);
        }
        if (uplink) line += formatAddress(*uplink) + " ";
        // The uplink is passed twice, as the address to shorten against and as the one to leave
        // out: uplink 2:240/1 with active links 2:240/1 and 2:240/5 gives "2:240/1 5 ".
        line += linkListText(area.links, Active, uplink, uplink);
        return line;
    case LayoutAreaDesc: {
        line = "AREADESC ";
        appendPadded(line, area.tag);
        // Working on a copy lets the default stand in without changing the area; with neither text
        // the line still gets an empty pair of quotes.
        std::string description = area.description;
        if (description.empty() && settings.defaultAreaDescr)
            description = *settings.defaultAreaDescr;
        appendQuoted(line, description);
        appendGroup(line, area.group);
        if ((area.kind & OwnAka) && area.aka) line += formatAddress(*area.aka) + " ";
        return line;
    }
    case LayoutDescription:
        appendPadded(line, area.tag);
        if (!isDefaultDescription(area, settings))
            line += std::string(lineSafeText(area.description, false)) + " ";
        return line;
    // An unknown layout gives an empty line, so appendAreaLineText then adds nothing.
    default:
        return line;
    }
}

}  // namespace keldrun
