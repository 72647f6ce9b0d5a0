// keldrun ADOPT: the echo areas of the tosser's file that KELDRUN.CFG lacks
// become managed areas, so that a hub whose tosser already carries hundreds of
// areas does not need an ECHOAREA line typed for each.
//
// Each such area gets NEWAREAGROUP, DEFAULTAREAFLAGS, the description the
// tosser's entry gives (else DEFAULTAREADESCR) and the link the tosser's entry
// marks as the area's feed as its uplink. The tosser's file itself is left as
// it is: nothing about the area changes but that KELDRUN.CFG now holds it.
// The areas are written after NEWAREAPLACE, else at the end of KELDRUN.CFG,
// by the run's write-back.
//
// Lines: the heading (level 2), "Übernehme Area: TAG" per area (level 1), a
// tag no configuration line carries refused with its line (level 3), and
// "[n] Areas übernommen" (level 1). Runs before the configuration check,
// which otherwise refuses every area KELDRUN.CFG lacks.
#pragma once

#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

// The number of areas taken; sets mainConfigChanged when there are any.
unsigned adoptTosserAreas(Settings& settings, RunState& run);

}  // namespace keldrun
