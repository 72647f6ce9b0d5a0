// New-area notification: at the end of a run that created areas (those whose
// kind holds Created), one netmail goes to every address of NEWAREANOTIFYNET
// and one echomail into every area of NEWAREANOTIFYECHO, both listing the new
// areas in tag order:
//
//   Die folgende(n) Area(s) wurde(n) gerade aufgeschaltet:
//   OS2.GER "OS/2 deutsch"
//
// Subject "neue Area". The netmail is composed as every netmail is (netmail.h);
// the echomail comes from "Flurwartdienst" to "ALL" at the area's own address
// (aka) or the main address, without INTL, and ends with the tear line and
// " * Origin: Flurwartdienst (z:n/n.p)". A recipient that cannot be served is
// reported and skipped; nothing here stops the run.
#pragma once

#include <string>
#include <string_view>

#include "model/run_state.h"
#include "model/settings.h"
#include "msgbase/msgbase.h"

namespace keldrun {

// The whole notification run.
void notifyNewAreas(Settings& settings, RunState& run);

// AreasJustConnected and one line per created area, each ended by a carriage return;
// empty when no area carries Created.
std::string notificationText(const AreaList& areas);

// 0 when the netmail was queued, 3 when no netmail area could be opened.
int sendNotifyNetmail(Settings& settings, RunState& run, const NetAddress& address,
                      std::string_view text);

// 0, or 1 when no echo area of SQUISH.CFG has this tag (reported at level 1);
// otherwise the result of writeEchomail.
int postNotifyEcho(Settings& settings, RunState& run, std::string_view tag, std::string_view text);

// Queues one echomail for the area at path (type AreaTypeSquish or
// AreaTypeStoredMsg | AreaTypeEcho) with the prepared header, to be written
// with the run's other mail (outbox.h). 0 when queued, 6 when the area cannot
// be opened.
int writeEchomail(Settings& settings, RunState& run, std::string_view tag, const std::string& path,
                  int type, MsgHeader& header, std::string_view text);

}  // namespace keldrun
