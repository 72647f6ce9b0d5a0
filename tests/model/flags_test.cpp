// Area flags, node flags and groups.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "model/flags.h"

namespace keldrun {
namespace {

// Checks how signed letters become bits, how an item's own bits are weighed against the defaults,
// and what group letters grant. The area tests build both the area's word and the defaults' word
// here, by folding tokens through applyAreaFlag; its result is dropped, so a rejected token simply
// adds no bits. The node tests use applyNodeFlag or take a plus bit from nodeFlagPlusBit and shift
// it left by one for the minus bit. The group tests work on letter strings alone.
std::uint32_t areaFlags(std::initializer_list<const char*> tokens) {
    std::uint32_t flags = 0;
    for (const char* token : tokens) applyAreaFlag(flags, token);
    return flags;
}

TEST(AreaFlags, OnTogetherWithTheDefaults) {
    struct Case {
        std::uint32_t area;
        std::uint32_t defaults;
        char letter;
        bool on;
    };
    // With a default plus the letter is on unless the area has the minus bit; without one, only
    // the area's own plus bit turns it on. So an area holding both D bits is on against empty
    // defaults and off against +D.
    const Case cases[] = {
        {areaFlags({}), areaFlags({"+R"}), 'R', true},
        {areaFlags({"-R"}), areaFlags({"+R"}), 'R', false},
        {areaFlags({}), areaFlags({}), 'R', false},
        {areaFlags({"+R"}), areaFlags({}), 'R', true},
        {areaFlags({"+D", "-D"}), areaFlags({}), 'D', true},      // plus bit decides
        {areaFlags({"+D", "-D"}), areaFlags({"+D"}), 'D', false}, // minus bit decides
        {areaFlags({"-V"}), areaFlags({"-V"}), 'V', false},
        {areaFlags({"+U"}), areaFlags({}), 'U', true},
        {areaFlags({}), areaFlags({"+U"}), 'U', false},           // no default for U
        {areaFlags({"+R"}), areaFlags({}), 'X', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAreaFlagOn(c.area, c.letter, c.defaults), c.on)
            << c.letter << " area " << c.area << " defaults " << c.defaults;
}

TEST(AreaFlags, TokensAndText) {
    struct Case {
        const char* token;
        int result;
        std::uint32_t bits;
    };
    // Result 0 says only that the token began with a sign, not that a bit was set. Just the letter
    // after the sign counts, so "+DX" acts as "+D".
    const Case cases[] = {
        {"+R", 0, AreaPlusR}, {"-R", 0, AreaMinusR}, {"+DX", 0, AreaPlusD},
        {"-V", 0, AreaMinusV}, {"+U", 0, AreaPlusU},
        {"-U", 0, 0},   // U has no minus bit: nothing changes
        {"+r", 0, 0},   // readers upper-case first; lower case is no flag
        {"+", 0, 0},    {"R", 1, 0}, {"", 1, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t flags = 0;
        EXPECT_EQ(applyAreaFlag(flags, c.token), c.result) << c.token;
        EXPECT_EQ(flags, c.bits) << c.token;
    }
    EXPECT_EQ(areaFlagsText(areaFlags({"+R", "-V", "+D"})), "+R +D -V ");
    // Seven bits give seven words, as U has no minus bit. The order is fixed, pluses first,
    // whatever order the tokens came in.
    EXPECT_EQ(areaFlagsText(0x7F), "+R +V +D +U -R -V -D ");
    EXPECT_EQ(areaFlagsText(0), "");
}

TEST(NodeFlags, LettersBitsAndText) {
    // The letter table: every plus bit as the files and other programs know it.
    const struct {
        char letter;
        std::uint32_t plus;
    } letters[] = {
        {'K', 0x00000001}, {'H', 0x00000004}, {'C', 0x00000010}, {'P', 0x00000040},
        {'R', 0x00000100}, {'A', 0x00000400}, {'V', 0x00001000}, {'G', 0x00004000},
        {'U', 0x00010000}, {'S', 0x00040000}, {'D', 0x00100000}, {'T', 0x00400000},
        {'E', 0x01000000}, {'I', 0x04000000},
    };
    for (const auto& l : letters) {
        std::uint32_t flags = 0;
        EXPECT_EQ(applyNodeFlag(flags, std::string{'+', l.letter}), 0);
        EXPECT_EQ(applyNodeFlag(flags, std::string{'-', l.letter}), 0);
        // Each minus bit sits right above its plus bit, and setting one does not clear the other:
        // K gives 0x1 | 0x2 = 0x3.
        EXPECT_EQ(flags, l.plus | (l.plus << 1)) << l.letter;
        EXPECT_EQ(nodeFlagPlusBit(l.letter), l.plus);
    }
    std::uint32_t flags = 0;
    EXPECT_EQ(applyNodeFlag(flags, "+B"), 0);
    EXPECT_EQ(applyNodeFlag(flags, "+k"), 0);
    EXPECT_EQ(applyNodeFlag(flags, "K"), 1);
    EXPECT_EQ(flags, 0u);

    for (const char* token : {"+V", "-K", "+A", "+K", "-C"}) applyNodeFlag(flags, token);
    EXPECT_EQ(nodeFlagsText(flags | NodeHasAlternate), "+A +K +V -C -K ");
    // NodeHasAlternate shares the word with the letter flags but has no letter, so it must not
    // show up in the text.
    EXPECT_EQ(nodeFlagsText(NodeHasAlternate), "");
}

TEST(NodeFlags, OnTogetherWithTheDefaults) {
    const std::uint32_t plusR = nodeFlagPlusBit('R');
    const std::uint32_t minusR = plusR << 1;
    EXPECT_TRUE(isNodeFlagOn(0, 'R', plusR));
    EXPECT_FALSE(isNodeFlagOn(minusR, 'R', plusR));
    EXPECT_TRUE(isNodeFlagOn(plusR | minusR, 'R', 0));
    EXPECT_FALSE(isNodeFlagOn(0, 'R', 0));
    EXPECT_FALSE(isNodeFlagOn(NodeHasAlternate, 'X', 0xFFFFFFFF));
}

TEST(Groups, CaseCarriesTheAccess) {
    const struct {
        char letter;
        int match;
    } cases[] = {{'A', 1}, {'a', 2}, {'B', 2}, {'b', 2}, {'C', 1}, {'D', 0}, {'\0', 0}};
    // Only upper case on both sides gives 1; lower case on either side gives 2.
    for (const auto& c : cases) EXPECT_EQ(matchGroup("AbC", c.letter), c.match) << c.letter;
    EXPECT_EQ(matchGroup("", 'A'), 0);

    EXPECT_EQ(matchNodeGroup("x", "X", 'X'), 2);  // own read match wins
    EXPECT_EQ(matchNodeGroup("", "X", 'X'), 1);
    EXPECT_EQ(matchNodeGroup("Y", "x", 'X'), 2);
    EXPECT_EQ(matchNodeGroup("Y", "", 'X'), 0);
}

TEST(Groups, NarrowKeepsWhatTheNodeMayUse) {
    // Letters follow the second string's order and take their case from the first. The lower-case
    // c in the second string yields nothing, although the first holds C.
    EXPECT_EQ(narrowGroups("AbC", "ABDc"), "Ab");
    EXPECT_EQ(narrowGroups("AbC", ""), "");
    EXPECT_EQ(narrowGroups("", "ABC"), "");
    EXPECT_EQ(narrowGroups("abc", "CBA"), "cba");
}

}  // namespace
}  // namespace keldrun
