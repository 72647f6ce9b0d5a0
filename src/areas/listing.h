// The three lists that tell a node what it can have, built into a Reply:
//
//   listReply   every managed echo area open to the node (group and level, or
//               the V flag on both sides), each with the node's link mark
//   queryReply  the managed echo areas the node is linked to; for our own
//               system (an own ADDRESS) also every area it keeps (not passthru)
//   unlinkedReply  the areas of listReply that queryReply does not list: what
//               the node can still link; header "Node %s Unlinked List"
//   availReply  the areas the uplinks offer whose group the node may use;
//               needs the node flag I
//
// The request robot sends the list as part of its reply, the console commands
// LIST, QUERY and AVAIL send it as a netmail of its own. The builders change
// nothing but the reply (and, for AVAIL, load settings.availableAreas from the
// uplinks' lists when it is empty; it stays loaded for the run).
//
// Layout (lines end in a carriage return):
//
//   Node 2:240/5                               header ("... Avail List" for AVAIL,
//                                              "... Unlinked List" for UNLINKED)
//                                              empty line
//   *OS2.GER              [A] "OS/2 deutsch"   mark, tag padded to 20 (never cut),
//   ~FIDO.GER             [b] "Fido-Technik"   group, description
//   2 Areas bearbeitet                         count line, output at level 1
//    * linked / # passive / ~ read-only        legend (not AVAIL; QUERY puts
//                                              an empty line before it)
//
// The marks: "*" full link, "~" read-only (state 4 or 5), "#" passive, blank
// otherwise (so every UNLINKED line has the blank). AVAIL lines have no mark.
// With nothing to list the count line and legend are replaced by "Keine
// passenden Areas gefunden".
//
// Choices of this system where the area data is incomplete:
//   - an area without description is listed with an empty one: "" (the
//     configuration check has warned about it already);
//   - an area without group letter shows a blank between the brackets: "[ ]".
//     A zero byte there would end the mail body for every reader.
#pragma once

#include <vector>

#include "config/source.h"
#include "model/area.h"
#include "model/node.h"
#include "model/reply.h"
#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

// Whether queryReply lists the area for the node: a managed echo area the
// node is linked to (any state), or, for our own system, one it keeps.
bool isQueried(const Settings& settings, const AreaDef& area, const NodeDef& requester);
// The areas queryReply lists for the node, in tag order. A node's come from
// its links (AreaList::areasLinkedTo), so that the lists of one node cost its
// own areas; our own system's from every area.
std::vector<const AreaDef*> queriedAreas(const Settings& settings, const NodeDef& requester);

void listReply(const Settings& settings, Reply& reply, const NodeDef& requester);
void queryReply(const Settings& settings, Reply& reply, const NodeDef& requester);
void unlinkedReply(const Settings& settings, Reply& reply, const NodeDef& requester);
// source: where the uplinks' lists are read from when they are not loaded yet.
void availReply(Settings& settings, const RunState& run, Reply& reply, const NodeDef& requester,
                ConfigSource& source = fileSource());

}  // namespace keldrun
