// The console commands that change areas and links directly:
//
//   keldrun CREATE TAG UPLINK ["DESCRIPTION"]   heading "Erstelle Area"
//   keldrun LINK   TAG ADDRESS                  heading "Node aufschalten"
//   keldrun UNLINK TAG ADDRESS                  heading "Node abschalten"
//   keldrun RESCAN TAG ADDRESS                  heading "Rescan Area"
//   keldrun DELETE                              (deletePassthruAreas)
//
// Each outputs its heading at level 2 and checks its parameters in this order;
// the first failing check outputs its message and ends the command (never the
// run):
//   empty tag                "Fehler: Keine Area angegeben !" (level 3)
//   empty address            "Fehler: Keine Adresse angegeben !" (level 3)
//   no node definition       "Adresse ist nicht definiert, " and the address as
//                            typed (level 3)
//   CREATE: tag exists as a managed echo area
//                            "Fehler: neue Area bereits vorhanden" (level 3)
//   LINK, UNLINK, RESCAN: no managed echo area of the tag
//                            "Keinen AREA Eintrag gefunden, " and the tag (level 3)
// Addresses are read on top of the main address (parts left out are the main
// address's, the point is 0 unless given). LINK, UNLINK and RESCAN then act on
// the node's access code as the request robot does: group or level refusal
// lines ("%-20s %s" with the tag as typed), else the operation of
// operations.h. Their reply lines are shown and logged; none is sent.
//
// LINK and UNLINK also take an area mask for the tag ("*" any run of
// characters, "?" one; quote it for the shell: keldrun LINK 'LINUX.*' 20):
// every managed echo area that matches and that the node may use is linked
// or unlinked as by a mask request (masks.h), areas the node may not use are
// skipped without a line, and the count line ends the command.
#pragma once

#include <string_view>

#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

// An address parameter of the console: read on top of the main address, the
// point 0 unless given.
NetAddress consoleAddress(const Settings& settings, std::string_view text);

void consoleCreate(Settings& settings, RunState& run, std::string_view tag, std::string_view uplink,
                   std::string_view description);
void consoleLink(Settings& settings, RunState& run, std::string_view tag, std::string_view address);
void consoleUnlink(Settings& settings, RunState& run, std::string_view tag,
                   std::string_view address);
void consoleRescan(Settings& settings, RunState& run, std::string_view tag,
                   std::string_view address);

}  // namespace keldrun
