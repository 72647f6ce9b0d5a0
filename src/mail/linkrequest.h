// Link request mail: the requests this system makes to other systems' area
// manager robots ("+TAG" to order an area, "-TAG" or "~TAG" to cancel it,
// rescans, ...), collected in RunState::linkRequestQueue while the commands
// run and sent once, after them.
//
// Every queue entry becomes one netmail to the destination node's robot (its
// AREAFIX: name, or "CONFMGR"), with the node's password as subject, from the
// entry's sender address or else from the address chooseSenderAddress picks,
// through the node's netmail area. An entry whose destination has no node
// definition is reported with NodeNotDefined and dropped; one whose netmail area
// cannot be opened is dropped too. The run goes on in every case, and the
// queue is empty afterwards.
#pragma once

#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

void sendLinkRequests(Settings& settings, RunState& run);

}  // namespace keldrun
