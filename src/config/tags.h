// Area tags that arrive from outside (an uplink's area list, a create or
// connect request, bad mail) must be written back into the configuration
// files as they stand. A tag that the line syntax cannot carry would change
// what a line means (";" and "%" start a comment, a blank ends the word, a
// double quote ends a description, a control byte ends the line) and is
// refused before anything is made from it.
//
// A tag holding "*" or "?" is an area mask in connect and disconnect lines
// and in the console's LINK and UNLINK: "*" stands for any run of characters
// (also none), "?" for exactly one. An area of such a tag could never be
// named on its own again, so such tags are refused from outside as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keldrun {

// The longest tag a configuration line carries.
inline constexpr std::size_t maxTagLength = 254;

// Not empty, at most maxTagLength bytes, no byte below 33, no ';', '%', '"',
// '*' or '?'.
bool carriableTag(std::string_view tag);

// The tag for a log or reply line: control bytes become '?', so that a refused
// tag can never start a line of its own.
std::string shownTag(std::string_view tag);

// Whether the text holds "*" or "?": it names areas by mask.
bool isAreaMask(std::string_view text);
// Whether the tag matches the mask, letters compared without regard to case.
// Time linear in the tag's length for masks with one "*", never worse than
// the product of both lengths.
bool matchesMask(std::string_view tag, std::string_view mask);

}  // namespace keldrun
