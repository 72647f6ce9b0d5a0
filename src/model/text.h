// Small text helpers shared by every layer.
//
// Tags, robot names and request keywords are compared without regard to case:
// the letters A to Z compare equal to a to z (both sides lowered), the order is
// that of the lowered characters; bytes from 128 up compare as they stand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keldrun {

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

int compareNoCase(std::string_view a, std::string_view b);
inline bool equalNoCase(std::string_view a, std::string_view b) {
    // Mostly the same text in the same case.
    return a.size() == b.size() && (a == b || compareNoCase(a, b) == 0);
}
std::string toUpper(std::string_view text);
// The same into target, whose room is used again (a reader's keyword per line).
void assignUpper(std::string& target, std::string_view text);
std::string toLower(std::string_view text);

// Ordering for maps keyed by tag.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return compareNoCase(a, b) < 0;
    }
};

// The growing texts (replies, queue texts, option texts): appending is
// amortised constant time.
inline void appendText(std::string& text, std::string_view piece) { text.append(piece); }

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads a decimal number as the configuration does: leading blanks, optional
// sign, digits up to the first other character; no digits gives 0.
long long readDecimal(std::string_view text);
// Hexadecimal in the same way, as an unsigned 32-bit number.
std::uint32_t readHex32(std::string_view text);

}  // namespace keldrun
