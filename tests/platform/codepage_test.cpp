// Code page 437 on the UTF-8 screen: every byte value.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace keldrun {
namespace {

// Decodes one UTF-8 character at text[i]; -1 when malformed.
long decodeOne(const std::string& text, std::size_t& i) {
    // Moves i past the bytes it reads, so the caller can check that one character used up the
    // whole string. For C3 A4, the lead byte gives 3, which is shifted by six bits and joined with
    // 0x24 to make 0xE4.
    const auto b0 = static_cast<unsigned char>(text[i++]);
    if (b0 < 0x80) return b0;
    // A first byte from 0x80 to 0xBF is a continuation byte and cannot start a character.
    const int extra = (b0 >= 0xE0) ? 2 : (b0 >= 0xC0 ? 1 : -1);
    if (extra < 0 || i + extra > text.size()) return -1;
    long cp = b0 & (extra == 1 ? 0x1F : 0x0F);
    for (int k = 0; k < extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i++]);
        if ((b & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

TEST(CodePage437, EveryByteBecomesOneCharacter) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string utf8 = cp437ToUtf8(std::string(1, char(byte)));
        std::size_t i = 0;
        const long cp = decodeOne(utf8, i);
        EXPECT_EQ(i, utf8.size()) << byte;
        if (byte < 0x80) {
            EXPECT_EQ(cp, byte);
        } else {
            // The lower bound itself is reached: byte 0xFF becomes U+00A0.
            EXPECT_GE(cp, 0xA0) << byte;  // never a control or ASCII character
        }
    }
}

TEST(CodePage437, KnownCharacters) {
    EXPECT_EQ(cp437ToUtf8("\x84\x94\x81\x9A\x8E\x99\xE1"), "äöüÜÄÖß");
    EXPECT_EQ(cp437ToUtf8("\xC9\xCD\xBB \xB0\xFE\xFF"), "╔═╗ ░■\u00A0");
    // The explicit length 5 keeps the NUL inside both strings.
    EXPECT_EQ(cp437ToUtf8(std::string("a\0b\r\n", 5)), std::string("a\0b\r\n", 5));
}

}  // namespace
}  // namespace keldrun
