// Linking and unlinking one node on every area a mask names: the connect and
// disconnect lines of the request robot and the console's LINK and UNLINK
// whose tag holds "*" or "?" (config/tags.h: matchesMask).
//
// The managed echo areas whose tag matches are taken in tag order, each
// checked with accessCheck exactly as a single request would be: codes 4, 5
// and 6 link or unlink with the mode they give, every other code (a group the
// node lacks, a level too low) skips the area without a line, as %ALL does.
// Each area that changes gives the result line of linkNode or unlinkNode
// (called with alwaysReport off); a wanted rescan runs for each area that a
// connect changed, never for our own system. The routine ends with the count
// line. A mask never orders an area from an uplink and never writes to
// another system's robot: it names areas that are here, nothing else.
//
// Every change stays in memory; the run rewrites each file once at its end.
#pragma once

#include <functional>
#include <string_view>

#include "model/node.h"
#include "model/reply.h"
#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

// The count line that ends every routine over many areas: "%u Areas
// bearbeitet", or "Keine passenden Areas gefunden" for 0; output at level 1
// and added to the reply.
void countLine(Reply& reply, unsigned count);

// Links (connect) or unlinks node on every area of the list that inScope
// takes, each checked with accessCheck as above (a rescan, when wanted, for
// each area a connect changed); answers the count line and returns the number
// of areas changed. The mask requests and the group requests (%ALL, -%ALL)
// differ only in the areas they take.
unsigned linkEachArea(Settings& settings, RunState& run, Reply& reply, const NodeDef& node,
                      bool connect, bool rescan,
                      const std::function<bool(const AreaDef&)>& inScope);

// Links (connect) or unlinks node on every area matching mask; answers the
// count line and returns the number of areas changed.
unsigned linkByMask(Settings& settings, RunState& run, Reply& reply, std::string_view mask,
                    const NodeDef& node, bool connect, bool rescan);

}  // namespace keldrun
