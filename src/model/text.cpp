#include "model/text.h"

#include <bit>
#include <cstring>

#include <climits>
#include <cstdarg>
#include <cstdio>

namespace keldrun {

int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    std::size_t i = 0;
    // Tags in a list share long beginnings ("AREA0001", "GER.") in one case:
    // the bytes that match exactly are passed eight at a time.
    for (std::uint64_t x, y; i + 8 <= n; i += 8) {
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) {
            // Bytes are in memory order in a little-endian word: the lowest
            // set bit of the difference lies in the first unequal byte.
            if constexpr (std::endian::native == std::endian::little)
                i += static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
            break;
        }
    }
    for (; i < n; ++i) {
        // Compared as unsigned bytes: code page 437 letters from 128 up sort
        // after the ASCII ones, as the tosser's own lists have them.
        const auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string toUpper(std::string_view text) {
    std::string result;
    assignUpper(result, text);
    return result;
}

void assignUpper(std::string& target, std::string_view text) {
    target.assign(text);
    for (char& c : target) c = upperAscii(c);
}

std::string toLower(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = lowerAscii(c);
    return result;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string result;
    if (needed > 0) {
        result.resize(static_cast<std::size_t>(needed));
        std::vsnprintf(result.data(), result.size() + 1, fmt, args);
    }
    va_end(args);
    return result;
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Skips leading blanks and reads an optional sign; returns the position of the
// first digit.
std::size_t skipToDigits(std::string_view text, bool& negative) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

}  // namespace

long long readDecimal(std::string_view text) {
    bool negative = false;
    std::size_t i = skipToDigits(text, negative);
    // Accumulated as a negative number so that LLONG_MIN is reachable; an
    // overlong number stops at the limit instead of wrapping round.
    long long value = 0;
    bool clamped = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (clamped) continue;
        if (value < (LLONG_MIN + digit) / 10) {
            clamped = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (clamped) return negative ? LLONG_MIN : LLONG_MAX;
    if (negative) return value;
    return value == LLONG_MIN ? LLONG_MAX : -value;
}

std::uint32_t readHex32(std::string_view text) {
    bool negative = false;
    std::size_t i = skipToDigits(text, negative);
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && hexDigit(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        value = value * 16 + static_cast<unsigned>(hexDigit(text[i]));
        // A serial number never needs more than eight digits; more stop at the
        // largest value rather than wrapping to a small one.
        if (value > 0xFFFFFFFFu) value = 0x100000000u;
    }
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    const auto result = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

}  // namespace keldrun
