// The request command dispatcher: one request line in, one command routine
// called.
//
// The first character decides:
//
//   %KEYWORD ...   a keyword command (table below)
//   +%ALL [g]      connect all areas of groups      -%ALL [g]   disconnect them
//   +%NOTIFY       new-area notification on         -%NOTIFY    off
//   +TAG [R]       connect one area (also TAG,R)    -TAG        disconnect it
//                  (a TAG holding "*" or "?" is an area mask: link_requests.h)
//   &TAG ["d"]     create an area                   ~TAG        remove an area
//   #OLD NEW       rename an area                   anything    connect (bare tag)
//
// Keywords after "%", tried in this order, each without regard to case over
// exactly its own length (so %LISTE is %LIST and %ALLES is %ALL with the
// groups ES): NODE HELP RESCAN ERROR LIST QUERY ACTIVE RESUME PASSIVE PAUSE
// AVAIL PWD KILL ALL NOTIFY UNLINKED INFO (%UNLINKED: the %LIST areas not yet
// linked; %INFO: what we know of the node, info.h). Anything else, and %ERROR
// from a sender that is no automatic one, is answered by unknownCommand with
// the line without its "%".
// The argument begins right after the keyword; for PWD one more character
// (the separator) is skipped.
//
// %NODE address command: only for the superuser (one of our own addresses);
// carries out the one command word for the node of exactly that address (parts
// the text leaves out are 0), with that node's rights. Words after the command
// word are dropped.
//
// Lines are handled whole, whatever their length.
#pragma once

#include <cstddef>
#include <string_view>

#include "model/node.h"
#include "model/reply.h"
#include "model/run_state.h"
#include "model/settings.h"
#include "msgbase/msgbase.h"

namespace keldrun {

// line: stripped of leading blanks. area: the netmail area the request came
// from (the help mail goes there). Returns 0; the robot does not use it.
int dispatchRequestLine(Settings& settings, RunState& run, Reply& reply, std::string_view line,
                        NodeDef& requester, MsgArea* area, unsigned requestFlags);

// "Fehler: Unbekanntes Kommando, " followed by text, output at level 1 and
// added to the reply. Returns 0.
int unknownCommand(Reply& reply, std::string_view text);

// How much of a request line its echo may show on the screen and in the log:
// a line that carries the PWD command (directly, or as the command of a %NODE
// line) ends after the keyword PWD, so that the new password is never shown;
// every other line is shown whole.
std::size_t echoShownLength(std::string_view line);

}  // namespace keldrun
