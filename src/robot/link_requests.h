// Connect and disconnect requests: a node changes its own links.
//
//   connectRequest        +TAG, TAG; a second word beginning with R (+TAG R,
//                         TAG,RESCAN), or the subject switch R, asks for a
//                         rescan after the connect
//   disconnectRequest     -TAG
//   connectAllRequest     +%ALL [groups], %ALL [groups]
//   disconnectAllRequest  -%ALL [groups]
//   pauseRequest          %PAUSE [groups], %PASSIVE [groups]
//   activeRequest         %ACTIVE [groups], %RESUME [groups]
//
// One area is looked up among the managed echo areas; what happens follows the
// access code (refusals answer "Zugriff verweigert..." after the tag; 4 read,
// 5 full, 6 our own system: keep or passthru). The link change and its line
// are linkNode's and unlinkNode's.
//
// A connect for an area that does not exist orders it from an uplink that
// offers it when the node has the flag A (orderArea); otherwise the answer is
// "ist nicht vorhanden" after the tag, and the node's robot is told when the
// node asks for it: flag G queues "-TAG", flag E with an automatic request
// queues "%ERROR 1 TAG".
//
// A tag holding "*" or "?" (+LINUX.*, -*.GER, FIDO.??) is an area mask: every
// managed echo area it matches is connected or disconnected as by a group
// request (areas/masks.h), with the rescan wish for each area connected; a
// mask orders nothing from uplinks and answers no other robot.
//
// Group requests work on the groups the node has (DEFAULTNODEGROUPS followed by
// its own), narrowed to the groups named in the first word; they list one line
// per area changed (pause: per area handled) and end with the count line.
// Pausing moves a link to the passive state, which lives in the main
// configuration only; resuming gives the link the access the node has now.
#pragma once

#include <string_view>

#include "model/node.h"
#include "model/reply.h"
#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

void connectRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                    const NodeDef& requester, unsigned requestFlags);
void disconnectRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                       const NodeDef& requester);
void connectAllRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                       const NodeDef& requester);
void disconnectAllRequest(Settings& settings, RunState& run, Reply& reply,
                          std::string_view argument, const NodeDef& requester);
void pauseRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                  const NodeDef& requester);
void activeRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                   const NodeDef& requester);

}  // namespace keldrun
