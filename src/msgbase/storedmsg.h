// The FTS-0001 stored message (*.MSG): one message per file N.msg.
//
//   offset  size  field
//        0    36  From name (NUL-terminated)
//       36    36  To name
//       72    72  Subject
//      144    20  DateTime "DD Mon YY  HH:MM:SS" + NUL
//      164     2  times read          166  2  destination node
//      168     2  origin node         170  2  cost
//      172     2  origin net          174  2  destination net
//      176     4  date written (packed stamp; other tools keep zones here)
//      180     4  date arrived (packed stamp; other tools keep points here)
//      184     2  reply-to            186  2  attribute word
//      188     2  next reply          190  -  body
//
// The body is lines ending in CR: kludge lines (SOH KEYWORD value) first, then
// the text, normally ending in NUL. The library presents the kludges at the
// start of the body as control information ("\1ITEM\1ITEM"), takes zones from
// INTL (when its nets and nodes match the header's) and points from FMPT and
// TOPT, and hands the caller the control information without those three.
// Bytes 176-183 are believed as dates only when they look like a date; zones
// and points are never taken from them.
//
// These functions work on file contents in memory; the folder handling is in
// storedmsg.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"

namespace keldrun::storedmsg {

inline constexpr std::size_t HeaderSize = 190;

namespace offset {
inline constexpr std::size_t From = 0;
inline constexpr std::size_t To = 36;
inline constexpr std::size_t Subject = 72;
inline constexpr std::size_t DateTime = 144;
inline constexpr std::size_t TimesRead = 164;
inline constexpr std::size_t DestNode = 166;
inline constexpr std::size_t OrigNode = 168;
inline constexpr std::size_t Cost = 170;
inline constexpr std::size_t OrigNet = 172;
inline constexpr std::size_t DestNet = 174;
inline constexpr std::size_t DateWritten = 176;
inline constexpr std::size_t DateArrived = 180;
inline constexpr std::size_t ReplyTo = 184;
inline constexpr std::size_t Attribute = 186;
inline constexpr std::size_t NextReply = 188;
inline constexpr std::size_t Body = 190;
}  // namespace offset
static_assert(offset::Body == HeaderSize);

struct Decoded {
    MsgHeader header;
    std::string control;         // items without NUL; empty when none
    std::size_t textStart = 0;   // offset of the text in the file
    std::size_t textLength = 0;  // to the end of the file
};

// Decodes a whole file. False when it is too short to hold a header.
bool decode(std::span<const std::uint8_t> file, std::uint16_t defaultZone, Decoded& out);

// The 190-byte header of a new message.
std::array<std::uint8_t, HeaderSize> encodeHeader(const MsgHeader& header);

// A whole new message: header, the address kludges the control information
// lacks (not in echo areas), the control items as kludge lines, the text and
// its NUL.
std::vector<std::uint8_t> encode(const MsgHeader& header, std::string_view text,
                                 std::string_view control, std::uint16_t defaultZone,
                                 bool echoArea);

// The stored header with only the fields changed that differ between
// `before` (as read) and `after`: a header-only rewrite keeps every byte
// the caller did not change.
std::array<std::uint8_t, HeaderSize> rewriteHeader(std::span<const std::uint8_t, HeaderSize> stored,
                                                   const MsgHeader& before, const MsgHeader& after);

}  // namespace keldrun::storedmsg
