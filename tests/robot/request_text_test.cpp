// The small text rules of the request language: where words split, what the
// echo of a line may show, and how blanks are skipped and trimmed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot/dispatch.h"
#include "robot/request.h"

namespace keldrun {
namespace {

// The tests call plain string functions with fixed inputs and share no state. echoShownLength
// returns how many bytes of a line may be shown, so whatever follows %PWD stays out of the echo.
// %PWD counts at the start of a line or after %NODE and its address; in "%NODE %PWD" it stands
// where the address would be, and the line is shown whole.
TEST(RequestText, AnEchoEndsAfterTheKeywordPwdWhereverTheCommandStands) {
    struct Case {
        std::string line, shown;
    } cases[] = {
        {"%PWD geheim", "%PWD"},
        {"%pwd geheim", "%pwd"},
        {"%PWDgeheim", "%PWD"},
        {"%PWD", "%PWD"},
        {"%NODE 2:240/5 %PWD=geheim rest", "%NODE 2:240/5 %PWD"},
        {"%node  2:240/5\t%Pwd x", "%node  2:240/5\t%Pwd"},
        {"%NODE2:240/5 %PWD=x", "%NODE2:240/5 %PWD"},
        // No PWD command: shown whole.
        {"%NODE 2:240/5 +OS2.GER", "%NODE 2:240/5 +OS2.GER"},
        {"%NODE %PWD", "%NODE %PWD"},
        {"+%PWD x", "+%PWD x"},
        {"%PW x", "%PW x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.line.substr(0, echoShownLength(c.line)), c.shown);
    }
}

TEST(RequestText, WordsSplitAtEveryByteUpTo32AndTheSeparatorsGiven) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(splitWords("  OS2.GER,R \r\n"), Words{"OS2.GER,R"});
    EXPECT_EQ(splitWords("  OS2.GER,R \r\n", ","), (Words{"OS2.GER", "R"}));
    EXPECT_EQ(splitWords(" -L/r -? ", "-/"), (Words{"L", "r", "?"}));
    // Byte 0x81 is negative where char is signed, so a signed comparison with 32 would split the
    // word there. The literal is in two pieces because the hex escape would otherwise take in the
    // letters b and e.
    EXPECT_EQ(splitWords("\x81" "ber\x01x"), (Words{"\x81" "ber", "x"}));
    EXPECT_EQ(splitWords(" \t "), Words{});
}

TEST(RequestText, BlanksAndCharactersAreRemovedAsTheRequestLanguageSays) {
    EXPECT_EQ(removeChar("%OS2%.GER%", '%'), "OS2.GER");
    EXPECT_EQ(removeChar("%%", '%'), "");
    // The result is an index, not a count of words: four blanks come before the plus sign. A line
    // of blanks alone gives npos.
    EXPECT_EQ(skipBlanks("\x01\t  +A"), 4u);
    EXPECT_EQ(skipBlanks("\x81"), 0u);
    EXPECT_EQ(skipBlanks(" \r"), std::string_view::npos);
    EXPECT_EQ(trimTrailingBlanks("Squish \t\r"), "Squish");
    EXPECT_EQ(trimTrailingBlanks("  "), "");
    EXPECT_TRUE(startsWithNoCase("%liste", "%LIST"));
    EXPECT_FALSE(startsWithNoCase("%LIS", "%LIST"));
}

}  // namespace
}  // namespace keldrun
