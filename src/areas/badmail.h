// The bad mail scan (console command BAD).
//
// The tosser files echomail it cannot place into its bad mail area: mail for
// areas the system does not carry, or from nodes not linked to the area. The
// scan reads every message there and, by the message's AREA kludge:
//
//   - the tag is a managed echo area: the sender is linked with the access
//     its NodeDef entitles it to (accessCheck, linkNode with alwaysReport).
//     The sender is the header's origin address; crashmail files its bad mail
//     with 0/0 there and names the link that delivered the packet on a
//     PKTORIG line instead (packetOriginValue), which then is the sender;
//   - the tag is unknown: the area is created (createArea, no description)
//     with the system that fed the message as uplink: the last address of
//     its PATH, found by net/node (findNodeByNetNode). When that node is an
//     own address, the mail was written here ("SUPERUSER") and nothing is
//     made.
//
// The scan never changes or deletes a message: the same messages are read in
// every later run, and an area made by one run is an existing area for the
// next, so nothing is created twice.
//
// Bad mail is outside input. A message that cannot be opened or read, whose
// AREA kludge is missing or empty, whose tag the configuration could not carry
// (config/tags.h), or whose PATH lines are missing, cut short or hold a word
// that is no address, is reported and skipped; the scan goes on with the next
// message. A tag that names an area of another kind (the netmail, bad or dupe
// area) never turns that area into an echo area.
//
// With 0/0 in the header, a PKTORIG line that is no address
// (zone:net/node[.point]) is reported and its message skipped like a damaged
// PATH; any other header origin stands whatever the text says. The text of a message ends at its
// first NUL: what a writer left behind it is never read.
//
// PATH lines: all of a message's PATH lines are read in order as one path
// (an address left short on a continuation line resolves against the one
// before it); the system named last is the one that sent the message here.
// A PATH line ends at its line end: neither the next kludge nor text after
// it is read as part of the path.
#pragma once

#include <optional>
#include <string_view>

#include "model/address.h"
#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

// The BAD run over the first area in tag order whose kind holds Bad. 0, or 5
// when there is no such area or it cannot be opened (reported at level 3).
int scanBadMail(Settings& settings, RunState& run);

// One message: headerOrigin = the header's origin address, control = the
// kludge text ("\1ITEM\1ITEM"), text = the message text (lines ending in CR,
// up to its NUL).
void processBadMessage(Settings& settings, RunState& run, const NetAddress& headerOrigin,
                       std::string_view control, std::string_view text);

// --- the kludges, for the tests ---------------------------------------------------

// The tag of the first AREA kludge in the kludge text: the bytes after
// "\1AREA:" up to the next SOH or the end, blanks at both ends dropped.
// nullopt when there is no AREA kludge or its tag is empty.
std::optional<std::string_view> areaKludgeTag(std::string_view control);

struct PathReading {
    enum Result { NoPath, Damaged, Read };
    Result result = NoPath;
    NetAddress last;             // Read: the system named last, in full
    std::string_view damaged;    // Damaged: the PATH line at fault
};
// Reads every PATH line of text in order into one address that starts as
// sender: each word overwrites the parts it names, the point is 0 unless the
// word gives one. A line without a word, or a word that is not an address
// ([zone:][net/]node[.point], parts of 1 to 5 digits up to 65535), makes the
// whole path Damaged.
PathReading readPathLines(std::string_view text, const NetAddress& sender);

// crashmail writes the packet's addresses and why it filed the mail as plain
// lines at the start of the text: "PKTORIG:2:240/5.0", "PKTDEST:2:240/1.0",
// "ERROR:...". The value of the PKTORIG line among those leading lines,
// blanks at both ends dropped; nullopt without one. Text further down is the
// message's own and never read as one of these lines.
std::optional<std::string_view> packetOriginValue(std::string_view text);

}  // namespace keldrun
