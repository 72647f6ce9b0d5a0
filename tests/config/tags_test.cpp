// Area masks: which tags a mask names. The walk retries only its last "*";
// the cases where a greedy walk without that retry, or one that retries the
// wrong star, goes astray are the ones that count here.
#include <gtest/gtest.h>

#include <string>

#include "config/tags.h"

namespace keldrun {
namespace {

TEST(AreaMask, MatchesAsStarAndQuestionMarkSay) {
    const struct {
        const char* mask;
        const char* tag;
        bool matches;
    } cases[] = {
        {"*", "OS2.GER", true},
        {"*", "", true},
        {"LINUX.*", "LINUX.", true},          // "*" takes nothing
        {"LINUX.*", "LINUX", false},
        {"*.GER", "OS2.GER", true},
        {"*.GER", "OS2.GER.X", false},
        {"linux.*", "LINUX.GER", true},       // letters in any case
        {"FIDO.??", "FIDO.DE", true},
        {"FIDO.??", "FIDO.GER", false},       // "?" is exactly one character
        {"FIDO.??", "FIDO.D", false},
        {"?", "", false},
        {"A*B", "AxxBxxB", true},             // the star takes up to the last B
        {"A*B", "AxxBxxBx", false},
        {"*A*B", "xAyyAzzB", true},
        {"*AB*", "AAAB", true},               // retry after a partial match
        {"*X*Y*Z", "XXYYZZ", true},
        {"*X*Y*Z", "XXZZYY", false},
        {"**.GER", "OS2.GER", true},
        {"OS2.GER", "os2.ger", true},         // no mask character: the tag itself
        {"\x81*", "\x81" "BER", true},        // code page 437 bytes as they stand
        {"\x9A*", "\x81" "BER", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " ~ " + c.tag);
        EXPECT_EQ(matchesMask(c.tag, c.mask), c.matches);
    }
}

TEST(AreaMask, OnlyStarAndQuestionMarkMakeAMaskAndNoAreaMayHoldThem) {
    for (const char* tag : {"LINUX.*", "FIDO.??", "*", "?"}) {
        SCOPED_TRACE(tag);
        EXPECT_TRUE(isAreaMask(tag));
        EXPECT_FALSE(carriableTag(tag));
    }
    for (const char* tag : {"OS2.GER", "C++.GER", "A[1].B", "\x81" "BER"}) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(isAreaMask(tag));
        EXPECT_TRUE(carriableTag(tag));
    }
}

}  // namespace
}  // namespace keldrun
