// What every request command routine shares: the per-request flags, the
// small text helpers of the request language, and the way a routine answers.
//
// A routine answers by result lines: each is output at level 1 and appended to
// the request's Reply followed by one carriage return (reportLine of the area
// operations). A line about one area reads "%-20s %s" (areaLine: the tag padded
// to 20, never cut). A routine that works on many areas ends with a count line
// (countLine of areas/masks.h: "%u Areas bearbeitet", or "Keine passenden Areas
// gefunden" for 0).
//
// Words of a request line are split at blanks, where every byte up to 32
// counts as a blank: a line feed inside a carriage-return line (a request
// written with CR LF ends) never becomes part of a tag or a password.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/reply.h"
#include "model/settings.h"

namespace keldrun {

// requestFlags, handed to every command of one request.
enum RequestFlag : unsigned {
    AutomaticSender = 1,   // the sender name is one of the AUTOMATIC names
    RescanSwitch = 2,      // a subject switch beginning with R: connects rescan
    BareLine = 4,          // the line is a tag without the + prefix
};

// The text without any character c; empty when nothing is left.
std::string removeChar(std::string_view text, char c);
// The position of the first character above 32 (bytes from 128 up count as
// characters), or npos.
std::size_t skipBlanks(std::string_view text);
// The text without trailing characters up to 32; empty when nothing else.
std::string_view trimTrailingBlanks(std::string_view text);

// The words of text, split at bytes up to 32 and at every byte of
// separators.
std::vector<std::string_view> splitWords(std::string_view text,
                                         std::string_view separators = {});
// Whether text begins with keyword, compared without regard to case over the
// keyword's length.
bool startsWithNoCase(std::string_view text, std::string_view keyword);

// The managed echo area of the tag (any case), or nullptr: the only areas a
// request names.
AreaDef* findManagedEcho(const Settings& settings, std::string_view tag);
// The same; when there is none, answers the tag as typed with
// "ist nicht vorhanden".
AreaDef* findOrAnswerMissing(const Settings& settings, Reply& reply, std::string_view tag);

// Whether the requester is our own system (one of the ADDRESS entries).
inline bool isSuperuser(const Settings& settings, const NodeDef& node) {
    return settings.isOwnAddress(node.address);
}
// isNodeFlagOn with DEFAULTNODEFLAGS.
bool nodeHasFlag(const Settings& settings, const NodeDef& node, char letter);

}  // namespace keldrun
