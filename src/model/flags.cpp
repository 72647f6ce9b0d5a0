/*
 * Turns flag tokens such as "+R" into bits, decides whether a flag is on, writes the bits back as
 * text, and matches group letters. Applying a token only sets bits, so the plus and the minus of
 * one letter can stand together; the on/off tests settle that later against the defaults. Area
 * flags go through two switches, node flags through one table whose minus bits come from a shift.
 * An unknown letter maps to 0 in both, which sets nothing and tests as off.
 */
#include "model/flags.h"

#include "model/text.h"

namespace keldrun {

namespace {

struct FlagLetter {
    char letter;
    std::uint32_t plus;
};

// Node flag letters in alphabetical order, the order of their text form.
constexpr FlagLetter nodeLetters[] = {
    {'A', 0x00000400}, {'C', 0x00000010}, {'D', 0x00100000}, {'E', 0x01000000},
    {'G', 0x00004000}, {'H', 0x00000004}, {'I', 0x04000000}, {'K', 0x00000001},
    {'P', 0x00000040}, {'R', 0x00000100}, {'S', 0x00040000}, {'T', 0x00400000},
    {'U', 0x00010000}, {'V', 0x00001000},
};

std::uint32_t areaFlagPlusBit(char letter) {
    switch (letter) {
        case 'R': return AreaPlusR;
        case 'D': return AreaPlusD;
        case 'V': return AreaPlusV;
        case 'U': return AreaPlusU;
        default: return 0;
    }
}

// The minus bit of an area flag letter; U has none.
std::uint32_t areaFlagMinusBit(char letter) {
    switch (letter) {
        case 'R': return AreaMinusR;
        case 'D': return AreaMinusD;
        case 'V': return AreaMinusV;
        default: return 0;
    }
}

// The default picks which bit counts: where it has the plus bit, only a minus turns the flag off;
// elsewhere only a plus turns it on. With both R bits set (0x03), R is off under a default of 0x01
// and on under 0. A minus in the defaults is not looked at.
bool flagOn(std::uint32_t flags, std::uint32_t plus, std::uint32_t minus,
            std::uint32_t defaults) {
    if (defaults & plus) return (flags & minus) == 0;
    return (flags & plus) != 0;
}

bool contains(std::string_view text, char c) {
    return text.find(c) != std::string_view::npos;
}

}  // namespace

std::uint32_t nodeFlagPlusBit(char letter) {
    for (const FlagLetter& flag : nodeLetters)
        if (flag.letter == letter) return flag.plus;
    return 0;
}

// Characters after the letter are ignored. A lone sign or an unknown letter still returns 0 and
// leaves flags as they were.
int applyAreaFlag(std::uint32_t& flags, std::string_view token) {
    if (token.empty() || (token[0] != '+' && token[0] != '-')) return 1;
    if (token.size() < 2) return 0;
    flags |= token[0] == '+' ? areaFlagPlusBit(token[1]) : areaFlagMinusBit(token[1]);
    return 0;
}

std::string areaFlagsText(std::uint32_t flags) {
    static constexpr struct {
        std::uint32_t bit;
        const char* text;
    } items[] = {
        {AreaPlusR, "+R "}, {AreaPlusV, "+V "}, {AreaPlusD, "+D "}, {AreaPlusU, "+U "},
        {AreaMinusR, "-R "}, {AreaMinusV, "-V "}, {AreaMinusD, "-D "},
    };
    std::string text;
    for (const auto& item : items)
        if (flags & item.bit) appendText(text, item.text);
    return text;
}

bool isAreaFlagOn(std::uint32_t areaFlags, char letter, std::uint32_t defaultAreaFlags) {
    // U is set only by the area line itself; a default cannot protect areas.
    if (letter == 'U') return (areaFlags & AreaPlusU) != 0;
    const std::uint32_t plus = areaFlagPlusBit(letter);
    if (plus == 0) return false;
    return flagOn(areaFlags, plus, areaFlagMinusBit(letter), defaultAreaFlags);
}

int applyNodeFlag(std::uint32_t& flags, std::string_view token) {
    if (token.empty() || (token[0] != '+' && token[0] != '-')) return 1;
    if (token.size() < 2) return 0;
    const std::uint32_t plus = nodeFlagPlusBit(token[1]);
    // "-C" takes 0x10 from the table and sets 0x20.
    flags |= token[0] == '+' ? plus : plus << 1;
    return 0;
}

std::string nodeFlagsText(std::uint32_t flags) {
    std::string text;
    for (const FlagLetter& flag : nodeLetters)
        if (flags & flag.plus) appendText(text, std::string{'+', flag.letter, ' '});
    // Minus flags follow in a pass of their own, so 0x21 reads "+K -C ".
    for (const FlagLetter& flag : nodeLetters)
        if (flags & (flag.plus << 1)) appendText(text, std::string{'-', flag.letter, ' '});
    return text;
}

bool isNodeFlagOn(std::uint32_t nodeFlags, char letter, std::uint32_t defaultNodeFlags) {
    const std::uint32_t plus = nodeFlagPlusBit(letter);
    if (plus == 0) return false;
    return flagOn(nodeFlags, plus, plus << 1, defaultNodeFlags);
}

int matchGroup(std::string_view groups, char letter) {
    // An area without a group letter (0) matches no node.
    if (groups.empty() || letter == '\0') return 0;
    // Groups "Ab" give 1 for the area letter 'A' and 2 for 'B'.
    if (letter >= 'A' && letter <= 'Z') {
        if (contains(groups, letter)) return 1;
        return contains(groups, lowerAscii(letter)) ? 2 : 0;
    }
    // An area letter outside A to Z gets read access at best: 'a' against groups "A" is 2, not 1.
    if (contains(groups, letter)) return 2;
    return contains(groups, upperAscii(letter)) ? 2 : 0;
}

int matchNodeGroup(std::string_view nodeGroups, std::string_view defaultNodeGroups,
                   char letter) {
    const int own = matchGroup(nodeGroups, letter);
    return own != 0 ? own : matchGroup(defaultNodeGroups, letter);
}

std::string narrowGroups(std::string_view groups, std::string_view selection) {
    // The group text of a node line holds at most 254 letters.
    constexpr std::size_t MaxGroups = 254;
    std::string kept;
    for (char c : selection) {
        if (kept.size() >= MaxGroups) break;
        // With groups "aB" the selection "ABC" becomes "aB": A drops to read-only, B stays full, C
        // is left out. Repeated letters are kept and count toward the limit.
        if (contains(groups, c)) kept.push_back(c);
        else if (contains(groups, lowerAscii(c))) kept.push_back(lowerAscii(c));
    }
    return kept;
}

}  // namespace keldrun
