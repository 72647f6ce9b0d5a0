// Maintenance requests: help, rescan, password, notification, and for nodes
// with the flag U creating, removing and renaming areas; %ERROR from other
// robots.
//
//   helpRequest      %HELP, subject switch H or ?: the HELPFILE as a mail of its
//                    own into the request's netmail area ("Hilfetext ist
//                    unterwegs"), or "Hilfetext ist nicht vorhanden"
//   rescanRequest    %RESCAN TAG (needs RESCANCOMMAND; not for our own system)
//   passwordRequest  %PWD NEW: the first word, case kept, becomes the node's
//                    password from the next request on
//   notifyRequest    %NOTIFY, +%NOTIFY / -%NOTIFY: the node's address in or out
//                    of NEWAREANOTIFYNET
//   killRequest      ~TAG, %KILL TAG
//   createRequest    &TAG ["description"]: the requester becomes the uplink
//   renameRequest    #OLD NEW
//   errorRequest     %ERROR 1 TAG from an automatic sender: an area ordered
//                    from that robot which it cannot supply is removed again
//
// Removing and renaming tell the area's other links through lines for their
// robots: "-TAG", or for nodes with the flag S "~TAG" and "#OLD NEW", queued
// with the area's own address as sender when it has one.
//
// Tags and passwords come from outside: a new tag (create, rename) or a new
// password that a configuration line could not carry as it stands is refused
// with a reply line and never stored.
#pragma once

#include <string_view>

#include "model/node.h"
#include "model/reply.h"
#include "model/run_state.h"
#include "model/settings.h"
#include "msgbase/msgbase.h"

namespace keldrun {

// area: the netmail area of the request, which receives the help mail.
void helpRequest(Settings& settings, RunState& run, Reply& reply, MsgArea* area,
                 const NodeDef& requester);
void rescanRequest(const Settings& settings, const RunState& run, Reply& reply,
                   std::string_view argument, const NodeDef& requester);
void passwordRequest(RunState& run, Reply& reply, std::string_view argument, NodeDef& requester);
void notifyRequest(Settings& settings, RunState& run, Reply& reply, const NodeDef& requester,
                   bool on);
void killRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                 const NodeDef& requester);
void createRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                   const NodeDef& requester);
void renameRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                   const NodeDef& requester);
void errorRequest(Settings& settings, RunState& run, Reply& reply, std::string_view argument,
                  const NodeDef& requester);

}  // namespace keldrun
