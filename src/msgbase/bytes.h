// Little-endian words and dwords at named offsets of a byte record. Every
// binary layout of the message bases is read and written through these, over
// unsigned bytes, so that a byte of 0x80 or above never turns negative.
// Callers check the record's size before they read at an offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace keldrun::bytes {

// Appends text's bytes as they stand (one block copy, not a conversion per
// character: a message body is some kilobytes).
inline void appendBytes(std::vector<std::uint8_t>& out, std::string_view text) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(text.data());
    out.insert(out.end(), first, first + text.size());
}

inline std::uint16_t getWord(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t getDword(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void putWord(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putDword(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    b[at + 2] = static_cast<std::uint8_t>(v >> 16);
    b[at + 3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace keldrun::bytes
