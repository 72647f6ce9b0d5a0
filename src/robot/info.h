// %INFO: what this system knows of the requesting node, as a short block in
// the reply. Never the password.
//
//   Adresse       : 2:240/10
//   Sysop         : Dora Duerr                  ("nicht angegeben" without
//                                               SYSOPNAME)
//   Gruppen       : A, b (nur Lesen)            the groups the node has: its
//                                               own, then DEFAULTNODEGROUPS
//                                               letters its own lack; a letter
//                                               that gives read access only is
//                                               marked ("keine" without any)
//   Level         : 10
//   Rescan        : erlaubt                     node flag R
//   %AVAIL        : nicht erlaubt               node flag I
//   Areas anlegen : nicht erlaubt               node flag U
//   Mailattribute : Crash, Hold                 flags C, H, K, T ("keine")
//   Notify        : an                          in NEWAREANOTIFYNET or not
//   Areas         : 3 aufgeschaltet, 2 aktiv, 1 passiv
//
// Node flags are taken with DEFAULTNODEFLAGS as %LIST and the rest of the
// robot take them. "Aufgeschaltet" counts the areas %QUERY lists (for our own
// system also the areas it keeps); "passiv" the paused links among them.
// Lines end in a carriage return; they go into the reply only.
#pragma once

#include "model/node.h"
#include "model/reply.h"
#include "model/settings.h"

namespace keldrun {

void infoReply(const Settings& settings, Reply& reply, const NodeDef& requester);

}  // namespace keldrun
