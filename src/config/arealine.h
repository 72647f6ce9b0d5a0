// The area line layouts and the address list texts, shared by the writers of
// SQUISH.CFG, the old areas file and the main configuration file, and by the
// AREAS.BBS export.
//
// formatAreaLine(area, layout, settings) gives one area's line without line end:
//
//   1  SQUISH.CFG:      ECHOAREA <tag:20> <path:20> [-0] [-f] [-$] [-$dN] [-$mN]
//                       [-$sN] [kept options ] [-p<aka>] <read-only links> <active links>
//   2  old areas file:  ECHOAREA <tag:20> <group> [^level] ["description"] <area flags>
//   3  main file:       layout 2, then [#<uplink>] <passive links, after the uplink>
//   4  <tag:20> [<uplink>] <active links, after the uplink>
//   5  <tag:20> ["description"] [<uplink>] <active links without the uplink>
//   6  AREADESC <tag:20> "<description>" <group> [<aka>]
//   7  <tag:20> [description]
//
// <x:20> is padded with blanks to 20 characters (longer texts in full). Every
// part ends in one blank, so a line ends in a blank. Layouts 5 and 7 leave out a
// description equal to DEFAULTAREADESCR; layout 6 writes DEFAULTAREADESCR for an
// area without one.
//
// Address lists are compact: each address is shortened against the address
// written before it in the same list (the first against the start address when
// one is given, else written in full), and each is followed by one blank:
// 2:240/10 20 241/5.1. Read-only links are written "-x" and the address with only
// the zone left out when equal: -x2:240/10 -x240/20. A link with both Active and
// ReadOnly appears in both texts.
//
// Texts that may have come from outside (descriptions taken from AREAS.BBS or
// a request, a sysop name or password set by request) are written only as far
// as a configuration line can carry them: up to the first control byte (a line
// end would start a line of its own), ";" or "%" (which would start a comment
// and hide the rest of the line), or, inside double quotes, '"'. The reader
// would cut such a text at the same place; a line never comes apart.
//
// An area without a group letter (which the configuration check refuses for
// every area that reaches a writer) gets no group word at all: a NUL byte never
// reaches a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/area.h"
#include "model/settings.h"

namespace keldrun {

enum AreaLineLayout : int {
    LayoutSquish = 1,
    LayoutOldAreas = 2,
    LayoutMain = 3,
    LayoutUplinkLinks = 4,
    LayoutAreasBbs = 5,
    LayoutAreaDesc = 6,
    LayoutDescription = 7,
};

std::string formatAreaLine(const AreaDef& area, int layout, const Settings& settings);
// The same line appended to text (the writers put some 20,000 lines a run
// straight into a file's new text).
void appendAreaLineText(std::string& text, const AreaDef& area, int layout,
                        const Settings& settings);

// text as far as one configuration line carries it (see above); quoted: the text
// stands between double quotes.
std::string_view lineSafeText(std::string_view text, bool quoted);

// The links whose state has stateBit (Active or Passive), compact, each followed
// by one blank; the first is shortened against start when given. skip, when
// given, is left out (layout 5 leaves out the uplink).
std::string linkListText(const AddressList& links, std::uint16_t stateBit,
                         const NetAddress* start = nullptr,
                         const NetAddress* skip = nullptr);
// The read-only links: "-x" and the address with the zone left out when it
// equals the previous one's, each followed by one blank.
std::string readOnlyLinksText(const AddressList& links);

}  // namespace keldrun
