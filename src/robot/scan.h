// The request robot's scan: find the request mails in the netmail area (the
// NETMAIL folder, or else every managed net area), authenticate each, carry out
// its subject switches and text lines, answer it with one reply, and delete it
// or keep it marked as received.
//
// A message is a request when it is not yet received, is addressed to one of
// our own addresses and, by the first word of its To name, to one of the robot
// names (ALIAS), and its sender name is not in IGNOREMSGSFROM. Every other
// message is left alone, unreported.
//
// Sender: the origin address (any of our own addresses counts as the main
// address: that node is the superuser). Password: the subject up to its first
// blank, compared exactly, or without regard to case with IGNOREPASSWORDCASE;
// the rest of the subject holds switches (-L list, -Q query, -U unlinked, -R
// rescan, -H or -? help). A password, right or wrong, never reaches the screen or the log.
//
// The reply (To the node's sysopName or "Sysop", subject "Antwort auf
// Anfrage", from the address the request was sent to) quotes every switch and
// line as "Kommando: ..." followed by nine equals signs, the command's lines
// and an empty line. It is written into the area the request came from.
//
// Fate of the request: deleted; kept with the received attribute when the node
// has the flag P, or, for an unknown sender or a wrong password, with
// KEEPFAILEDREQUESTS. An automatic request (AUTOMATIC sender name) from a node
// with the flag E gets no reply.
//
// The reply goes to the run's outbox, and the request's fate waits too: the
// run sequence writes the outbox once the run's files are in place, then calls
// finishAnsweredRequests, which deletes (or marks received) every request
// whose reply was written. A request whose reply could not be written is left
// exactly as it was, and so is every request of a run whose write-back failed
// (forgetAnsweredRequests): the next run answers them.
//
// A request's text ends at its tear line or a zero byte; other control bytes
// in it count as blanks. A message that cannot be read is reported at level 3
// with the area and the message number and left as it is; the scan goes on. In
// a Squish area every message present when the scan began is visited once, in
// order.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/run_state.h"
#include "model/settings.h"
#include "msgbase/msgbase.h"

namespace keldrun {

// The SCAN command. 0, or 5 when the NETMAIL folder or a managed net area
// cannot be opened (reported at level 3 with NetmailOrNetareaMissing and its name; the other
// net areas are still scanned).
int scanRequests(Settings& settings, RunState& run);

// Visits every message of one open netmail area; name: "NETMAIL" or the tag.
void scanNetmailArea(Settings& settings, RunState& run, MsgArea& area, std::string_view name);

// Examines one open message and, if it is a request, carries it out, answers
// it and disposes of it; closes the message in every case. number: its
// present number in the area.
void handleRequestMail(Settings& settings, RunState& run, MsgArea& area,
                       std::unique_ptr<MsgMessage> message, std::uint32_t number,
                       std::string_view name);

// After the outbox was written: deletes or marks received the requests whose
// replies were written, reports the others at level 3. The number of requests
// whose reply was not written or that could not be finished.
[[nodiscard]] int finishAnsweredRequests();
// The write-back failed: every request stays as it is.
void forgetAnsweredRequests();

}  // namespace keldrun
