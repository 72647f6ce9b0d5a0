// The area operations that the console commands, the request robot and the bad
// mail scan share: one way to link, unlink and rescan a node, one way to create
// an area, one way to remove one.
//
// Callers find the area (findArea with Managed | Echo) and the requester's
// NodeDef, run accessCheck and choose the link mode from the AccessCode
// (linkModeFor: 4 ReadAccess, 5 FullAccess, 6 OwnSystem). The operations check
// no access rights themselves, apart from the rescan permission flags.
//
// Result lines: every operation outputs its lines at level 1 and, where they
// count, adds them with a carriage return to the caller's Reply, from which
// the robot builds its answer; console commands let theirs go unsent.
// reportLine() is that step for callers' own lines ("%-20s %s" with areaLine).
//
// Change flags (RunState): the operations set (never clear) mainConfigChanged
// and squishConfigChanged for what each file must keep; createArea also sets
// notifyPending. Nothing is written to a file here: the run writes the files
// back at its end. Requests to uplinks go into run.linkRequestQueue.
//
// Link states (AreaLink::state): 1 full, 2 passive, 4 and 5 read-only. A state
// 3, 6 or 7 (a node named several times on one SQUISH.CFG line) is shown as
// "aktiv" and normalised by linkNode to 1 or 5, which counts as a change.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/source.h"
#include "config/tags.h"   // carriableTag: tags from outside are checked first
#include "model/area.h"
#include "model/catalog.h"
#include "model/node.h"
#include "model/reply.h"
#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

enum LinkMode : int {
    OwnSystem = 0,    // the requester is the own system: keep / passthru
    FullAccess = 1,
    ReadAccess = 2,
};

// The link mode an access code leads to; nullopt for every code that links
// nothing (refusals and areas that are not managed).
std::optional<LinkMode> linkModeFor(AccessCode code);

// The "from" text of a stored link state: StatePassive, StateReadOnly (4 and
// 5), else StateActive.
Text linkStateText(std::uint16_t state);

// "%-20s %s": the tag padded to 20 characters (a longer tag in full) and a text.
std::string areaLine(std::string_view tag, std::string_view text);
// Outputs line at level 1 and adds it with "\r" to the reply.
void reportLine(Reply& reply, std::string_view line);

// --- link state operations ---------------------------------------------------------

// Connects node.address to the area (mode 1 full, 2 read-only) or, for the own
// system (mode 0), makes a passthru area a kept one. Clears the area's U flag in
// every case. Outputs "%-20s %s --> %s" (tag, state before, state after) at
// level 1. Returns 1 when the line went into the reply (something changed, or
// alwaysReport), else 0: callers acting on many areas add the results up.
int linkNode(const Settings& settings, RunState& run, Reply& reply, AreaDef& area,
             const NodeDef& node, LinkMode mode, bool alwaysReport);
// Disconnects node.address (modes 1 and 2) or, for the own system (mode 0),
// makes the area passthru. Same line and result as linkNode.
int unlinkNode(RunState& run, Reply& reply, AreaDef& area, const NodeDef& node, LinkMode mode,
               bool alwaysReport);

enum RescanResult : int {
    RescanRun = 0,         // the command ran (whatever its exit code)
    RescanRefused = 3,     // flags refuse it, or RESCANCOMMAND is not set
    RescanPassive = 4,     // the node's link is passive
    RescanNotLinked = 5,   // the node is not linked
};
// Runs RESCANCOMMAND through /bin/sh with the area's tag and the node's
// address as the separate arguments "$1" and "$2" (never pasted into the
// command text). Exit codes 0 and 2 are success; a command killed by a signal
// counts as 128 plus the signal. One result line, always output and reported.
int rescanArea(const Settings& settings, const RunState& run, Reply& reply, const AreaDef& area,
               const NodeDef& node);

// --- creation ---------------------------------------------------------------------------

// Creates the echo area tag with uplink as its uplink: fills it from the
// uplink's definition and the NEWAREA... settings (and from an older record of
// the same tag, which it replaces; the description as far as a configuration
// line carries it, lineSafeText), makes its path and message base, inserts it
// and sets squishConfigChanged, mainConfigChanged and notifyPending. Callers
// make sure no Managed echo area of the tag exists. Returns the new area, or
// nullptr when the tag is not carriable (config/tags.h): then the refusal line
// (refusedTagText and the tag) is output at level 3 and added to the
// reply, and nothing changes.
AreaDef* createArea(Settings& settings, RunState& run, Reply& reply, std::string_view tag,
                    std::optional<std::string_view> description, const NodeDef& uplink);

// The message base path for tag under base: base taken literally followed by a
// name made from the tag (8 characters without dots, or with HPFSSUPPORT 1 or
// 2 and a folder allowing long names, the long forms). A name that comes out
// empty, ".", "..", or equal to the path of a managed area, of an area of
// SQUISH.CFG (netmail, bad, dupe) or of an area removed in this run, in any
// case, is taken; so is a name whose base (folder, .sqd or .sqi) lies there
// only under another case. The path is then base followed by the highest
// number found after base in those paths plus one, "%s%04u". Never leaves
// base. An existing base of exactly the name is no obstacle: it is used as
// it stands (createMessageBase).
std::string makeAreaPath(Settings& settings, const RunState& run, std::string_view tag,
                         std::string_view base);

enum MessageBaseResult : int {
    BaseCreated = 0,
    BaseExisted = 1,   // an existing base of that path is used as it is (level 2 line)
    BaseFailed = 2,    // could not be created (CannotOpenArea and the path, level 3)
};
// Creates the area's message base (Squish with SquishFormat, else a *.MSG
// echo folder) and stores the limits (maxMsgs, skipMsgs, days). Never empties
// or replaces an existing base, nor changes its limits. The creation of the
// area goes on whatever the result.
int createMessageBase(Settings& settings, const AreaDef& area);

// Orders tag from the first uplink (in the offered area's order) that offers it
// and whose new-area group the requester may use: creates the area, queues
// "+TAG" for that uplink and reports "%-20s automatisch bestellt". Loads the
// uplinks' lists through source when they are not loaded. nullptr when no
// uplink qualifies.
AreaDef* orderArea(Settings& settings, RunState& run, Reply& reply, std::string_view tag,
                   const NodeDef& requester, ConfigSource& source = fileSource());

// --- removal --------------------------------------------------------------------------

// Marks a Managed echo area removed: it leaves both configuration files and
// goes to the old areas file at the end of the run, where its message files are
// deleted; its tag leaves NEWAREANOTIFYECHO. Sets both change flags.
void deleteArea(Settings& settings, RunState& run, AreaDef& area);

// The DELETE run: removes managed echo areas with exactly one link that are
// passthru or carry the area flag D (not those with U, which are warned about),
// queuing "-TAG" for the uplink's robot.
void deletePassthruAreas(Settings& settings, RunState& run);

}  // namespace keldrun
