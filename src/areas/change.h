// The console command CHANGE: a node's address changed everywhere in the
// configuration, after the operator has confirmed it with one key.
//
//   keldrun CHANGE NODE OLD-ADDRESS NEW-ADDRESS
//
// Both addresses are read on top of zeros: parts left out are 0, so a normal
// address needs its zone. The new address must be one a node can have
// (readNodeAddress: parts up to 65535), not defined by a node definition and
// not an own address; otherwise the command ends before the question. It shows
//   CHANGE NODE:
//   OLD-ADR: <old>
//   NEW-ADR: <new>
//   Kommando ausführen (J/N) ?
// at level 3 and takes one key (platform/keyboard.h); "J" in either case
// confirms, every other key, Enter and the end of input cancel without a
// word. Confirmed, replaceAddress runs and "[<n>] Einträge gefunden" follows at
// level 2.
//
// replaceAddress changes, counting one for each entry:
//   - the own addresses: the main address keeps its first place; another own
//     address is removed and the new one appended (unless already there);
//   - every area: its uplink, its own address (aka), its link (the new address
//     takes the old link's state; when the new address is linked already, that
//     link stays as it is and the old one goes);
//   - the NEWAREANODES and NEWAREANOTIFYNET lists;
//   - every node definition: its address, its alternate address, its
//     NEWAREANODES.
// Each change sets the change flag of the file that keeps it (links both).
// The work is linear in the areas, links and node definitions.
//
// Failures end only the command (level 3): a parameter missing "Zu wenig
// Parameter !", a first parameter other than NODE "Fehler: Unbekannter
// Parameter, " and the parameter; a new address that cannot be read
// "Fehler: Ungültige Adresse abgelehnt, " and the parameter as typed, one
// with a node definition "Fehler: Node ist bereits definiert, " and one of
// our own "Fehler: Adresse ist eigene Adresse, " with the address.
#pragma once

#include <functional>
#include <string_view>

#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

// readKey gives one key's byte, or -1 when there is none; the default reads
// the keyboard.
void changeNodeAddress(Settings& settings, RunState& run, std::string_view keyword,
                       std::string_view oldText, std::string_view newText,
                       const std::function<int()>& readKey = {});
// The number of entries changed.
unsigned replaceAddress(Settings& settings, RunState& run, const NetAddress& oldAddress,
                        const NetAddress& newAddress);

}  // namespace keldrun
