// Netmail composition and sending: the one way the program writes a message.
//
// Replies to request mails, help texts, list mails, requests to other systems'
// robots and the new-area notification all go through these operations. A
// caller composes a mail like this:
//
//   MsgHeader header{};                                  // zeroed
//   header.dest = toHeaderAddress(node.address);
//   chooseSenderAddress(settings, header, &node);        // origin address
//   header.setTo(...); header.setSubject(...);           // cut to the fields
//   setNodeAttributes(settings, header, node);           // when the node is known
//   std::unique_ptr<MsgArea> area = openNetmailArea(settings, run, node.netarea);
//   if (area) { sendNetmailInParts(settings, run, *area, header, body); area->close(); }
//
// Every message written consumes one MSGID serial (Settings::serial, saved in
// the SERIAL line of the main configuration: writing sets the run's
// mainConfigChanged) and makes a run that ends without error end with exit
// code 16 (its normalExitLevel), whether the write then succeeds or not.
//
// A netmail carries the control lines INTL (across zones, or always with
// ALWAYSINTL), MSGID (with the serial as eight lower-case hex digits), FMPT (from
// a point), TOPT (to a point) and PID, and ends with the tear line
// "--- KELD 2.03". Bodies are lines ended by a carriage return. A body longer
// than 14000 characters goes out as several messages, each with its own MSGID
// and tear line, joined by "End of part n" and "Begin of part n+1" lines.
//
// Mail is composed now and written after the run's write-back (outbox.h).
// Failures are reported through output() and never stop the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/address.h"
#include "model/catalog.h"   // versionText(): the tear line and PID
#include "model/node.h"
#include "model/run_state.h"
#include "model/settings.h"
#include "msgbase/msgbase.h"

namespace keldrun {

// The From name of every message the program writes.
inline constexpr std::string_view keldrunSenderName = "Flurwartdienst";

// A body of more characters than this is sent in parts.
inline constexpr std::size_t netmailPartLimit = 14000;

// Header addresses hold 16-bit parts: the low 16 bits of each part go in, the
// unsigned value comes out.
MsgAddress toHeaderAddress(const NetAddress& address);
NetAddress fromHeaderAddress(const MsgAddress& address);

// Sets header.orig for a mail to header.dest (set it first):
//   0  the node's alternate address (node given, nodeFlags has NodeHasAlternate)
//   1  the first own address in the destination's zone and net
//   2  the main address
int chooseSenderAddress(const Settings& settings, MsgHeader& header, const NodeDef* node);

// ORs in the attributes the node's flags ask for (DEFAULTNODEFLAGS applies):
// K kill after sending, H hold, C crash, T private.
void setNodeAttributes(const Settings& settings, MsgHeader& header, const NodeDef& node);

// The serial after one MSGID: ffffffff wraps to 00000001 (0 never follows).
std::uint32_t nextSerial(std::uint32_t serial);

// Fills date written, From name and the local attribute, consumes one serial
// (sets mainConfigChanged) and returns the control text: INTL (when allowIntl
// and the zones differ and the destination zone is not 0, or with ALWAYSINTL),
// MSGID and FMPT, TOPT, PID; each item is byte 0x01 followed by the line,
// without separators.
std::string buildControlInfo(Settings& settings, RunState& run, MsgHeader& header, bool allowIntl);

// The netmail area for outgoing mail: the NETMAIL folder when set (the tag is
// then ignored), else the managed net area of that tag, else (empty tag) the
// first managed net area in tag order. Opened with "create if missing". nullptr
// when there is none or it cannot be opened; a missing area is reported with
// CannotOpenArea (and the tag).
std::unique_ptr<MsgArea> openNetmailArea(const Settings& settings, const RunState& run,
                                         std::string_view tag);

// Composes one message: body (may be empty) and the tear line, with the control
// lines of buildControlInfo, and queues it in the run's outbox (outbox.h) for
// the area, to be written once the run's files are in place. Writing it reports
// "Netmail gesendet: z:n/n.p" at level 1, or CannotOpenArea ", NETAREA" at level 3.
void sendNetmail(Settings& settings, RunState& run, MsgArea& area, MsgHeader& header,
                 std::string_view body);

// Cuts the first part off a body longer than netmailPartLimit and returns it
// with its closing lines "=========\rEnd of part n \r"; body becomes the rest,
// headed by "Begin of part n+1\r=========\r". The cut follows the last carriage
// return among the first 14001 characters that lies beyond the part's own
// heading (headingLength characters); without one, the body is cut at 14000
// characters and a carriage return ends the cut line.
std::string cutNetmailPart(std::string& body, unsigned partNumber, std::size_t headingLength);

// Queues the body as one message, or as several when it is longer than
// netmailPartLimit; the header is the same for every part.
void sendNetmailInParts(Settings& settings, RunState& run, MsgArea& area, MsgHeader& header,
                        std::string_view body);

}  // namespace keldrun
