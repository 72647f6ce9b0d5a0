// The console's KILL, PAUSE and ACTIVE (see console.h).
#include "robot/console.h"

#include "model/catalog.h"
#include "model/output.h"
#include "robot/link_requests.h"
#include "robot/maintenance.h"

namespace keldrun {
namespace {

// The node of a PAUSE or ACTIVE address, or nullptr after the message.
const NodeDef* pausedNode(const Settings& settings, Text heading, std::string_view address) {
    output(LevelProgress, catalogText(heading));
    const NodeDef* node = nullptr;
    // An empty address skips the lookup altogether. Otherwise the untouched start value of parsed
    // would be searched for, and a node defined with just that address would be paused or
    // activated although none was named.
    if (!address.empty()) {
        NetAddress parsed;
        parseAddress(address, parsed);
        node = settings.nodes.findNode(parsed);
    }
    // Both ways to end without a node, no text and no match, meet in this one message, so the
    // callers need none of their own.
    if (node == nullptr) output(LevelError, catalogText(Text::AddressNotDefined, address));
    return node;
}

}  // namespace

void consoleKill(Settings& settings, RunState& run, std::string_view tag) {
    output(LevelProgress, catalogText(Text::DeletingArea));
    if (tag.empty()) {
        output(LevelError, catalogText(Text::NoAreaGiven));
        return;
    }
    // The node is looked up before the request because killRequest takes its requester by
    // reference and so needs an existing definition.
    const NodeDef* own = settings.nodes.findNode(settings.mainAddress());
    if (own == nullptr) {
        output(LevelChange,
               catalogText(Text::AddressNotDefined, formatAddress(settings.mainAddress())));
        return;
    }
    // The request routine needs a Reply to write to. This one is local and is dropped when the
    // function returns.
    Reply unsent;
    killRequest(settings, run, unsent, tag, *own);
}

void consolePause(Settings& settings, RunState& run, std::string_view address,
                  std::string_view groups) {
    Reply unsent;
    // A null node ends the command quietly here, because pausedNode has already output the reason.
    if (const NodeDef* node = pausedNode(settings, Text::PauseNodeHeading, address))
        pauseRequest(settings, run, unsent, groups, *node);
}

void consoleActive(Settings& settings, RunState& run, std::string_view address,
                   std::string_view groups) {
    Reply unsent;
    if (const NodeDef* node = pausedNode(settings, Text::ActiveNodeHeading, address))
        activeRequest(settings, run, unsent, groups, *node);
}

}  // namespace keldrun
