// The console commands LIST, QUERY and AVAIL: the operator sends a node its
// area list (listing.h) as a netmail of its own.
//
//   keldrun LIST  ADDRESS [NETAREA]    "Übersicht der vorhandenen Areas"
//   keldrun QUERY ADDRESS [NETAREA]    "Übersicht der aufgeschalteten Areas"
//   keldrun AVAIL ADDRESS [NETAREA]    "Übersicht aller erhältlichen Areas"
//
// Each outputs its heading at level 2, reads the address on top of the main
// address (zone, net and node left out are the main address's, the point is 0
// unless given), finds the node's definition, builds the list as a reply
// and writes it with sendNetmailInParts to the node's sysop (sysopName, else
// "Sysop"), with the attributes its flags ask for, in the netmail area that
// openNetmailArea chooses for the tag NETAREA (empty: the default one).
//
// Failures end only the command, never the run:
//   empty address            "Fehler: Keine Adresse angegeben !" (level 3)
//   no node definition       "Adresse ist nicht definiert, " and the address as
//                            typed (level 1); nothing is sent
//   netmail area not usable  reported by openNetmailArea; nothing is sent
#pragma once

#include <string_view>

#include "config/source.h"
#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

void consoleList(Settings& settings, RunState& run, std::string_view address,
                 std::string_view netArea);
void consoleQuery(Settings& settings, RunState& run, std::string_view address,
                  std::string_view netArea);
// source: where the uplinks' lists are read from when they are not loaded yet.
void consoleAvail(Settings& settings, RunState& run, std::string_view address,
                  std::string_view netArea, ConfigSource& source = fileSource());

}  // namespace keldrun
