// Tag comparison and the number readers of the configuration.
#include <gtest/gtest.h>

#include <climits>

#include "model/text.h"

namespace keldrun {
namespace {

// Runs the tag comparison, the case mapping and the number readers against tables of inputs and
// expected results. Comparison results are reduced to -1, 0 or 1 here, so the tables fix the order
// of two tags but not the size of the returned difference.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(CompareNoCase, LowersBothSides) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"os2.ger", "OS2.GER", 0},
        {"a", "B", -1},
        {"_X", "A", -1},         // '_' is below the lowered 'a'
        {"ABC", "abcd", -1},
        {"\x84rger", "zzz", 1},  // code page 437 bytes from 128 up sort last
        {"\x84", "\x8e", -1},    // and are not folded
        {"", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(compareNoCase(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        // Swapped arguments must give the opposite sign, and a row with 0 must stay 0.
        EXPECT_EQ(sign(compareNoCase(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
    }
    EXPECT_TRUE(equalNoCase("Keldrun", "KELDRUN"));
    EXPECT_FALSE(equalNoCase("\x84", "\x8e"));
    EXPECT_EQ(toUpper("ab\x84z"), "AB\x84Z");
    EXPECT_EQ(toLower("AB\x8eZ"), "ab\x8ez");
}

TEST(ReadNumbers, AsTheConfigurationReadsThem) {
    const struct {
        const char* text;
        long long value;
    } decimals[] = {
        {"  42x", 42}, {"-7", -7}, {"+5", 5}, {"abc", 0}, {"", 0}, {"- 5", 0},
        {"99999999999999999999", LLONG_MAX}, {"-99999999999999999999", LLONG_MIN},
    };
    // Reading stops at the first character that does not fit, so "  42x" gives 42; values out of
    // range end at the limits of long long.
    for (const auto& c : decimals) EXPECT_EQ(readDecimal(c.text), c.value) << c.text;

    const struct {
        const char* text;
        std::uint32_t value;
    } hex[] = {
        {"0000002a", 42}, {"FFFFFFFF", 0xFFFFFFFF}, {" 0x1F", 0x1F}, {"1fz", 0x1F},
        {"zz", 0}, {"123456789", 0xFFFFFFFF},
    };
    // Nine digits overflow 32 bits and give 0xFFFFFFFF, not the low half 0x23456789.
    for (const auto& c : hex) EXPECT_EQ(readHex32(c.text), c.value) << c.text;
    EXPECT_EQ(format("SERIAL %08x %-5s|", 0x2au, "ab"), "SERIAL 0000002a ab   |");
}

}  // namespace
}  // namespace keldrun
