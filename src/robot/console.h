// The console commands that are the robot's own requests run for the
// operator:
//
//   keldrun KILL   TAG                heading "Lösche Area "
//   keldrun PAUSE  ADDRESS [GROUPS]   heading "Pause Node"
//   keldrun ACTIVE ADDRESS [GROUPS]   heading "Aktiv Node"
//
// Each outputs its heading at level 2, checks its parameters, and then calls
// the request routine a node's %KILL, %PAUSE or %ACTIVE calls, so the console
// and the robot decide and answer alike.
//
// KILL removes the area for our own system: the requester is the node
// definition of the main address, whose flag U, groups and level decide as for
// any node. Failing checks (the command ends, never the run):
//   empty tag                 "Fehler: Keine Area angegeben !" (level 3)
//   main address undefined    "Adresse ist nicht definiert, " and the main
//                             address (level 1)
// The request routines' reply lines are shown and logged; none is sent.
//
// PAUSE and ACTIVE read the address on top of zeros, so parts left out are 0
// (PAUSE 100/5 looks for 0:100/5); an empty address matches no node. GROUPS
// narrows the node's groups as in the request. Failing check:
//   no node definition        "Adresse ist nicht definiert, " and the address
//                             as typed (level 3)
#pragma once

#include <string_view>

#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

void consoleKill(Settings& settings, RunState& run, std::string_view tag);
void consolePause(Settings& settings, RunState& run, std::string_view address,
                  std::string_view groups);
void consoleActive(Settings& settings, RunState& run, std::string_view address,
                   std::string_view groups);

}  // namespace keldrun
