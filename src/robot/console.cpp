// The console's KILL, PAUSE and ACTIVE (see console.h).
#include "robot/console.h"

#include "model/catalog.h"
#include "model/output.h"
#include "robot/links.h"
#include "robot/maintenance.h"

namespace keldrun {
namespace {

// The node of a PAUSE or ACTIVE address, or nullptr after the message.
const NodeDef* pausedNode(const Settings& settings, int heading, std::string_view address) {
    output(LevelProgress, catalogText(heading));
    const NodeDef* node = nullptr;
    if (!address.empty()) {
        NetAddress parsed;
        parseAddress(address, parsed);
        node = settings.nodes.findNode(parsed);
    }
    if (node == nullptr) output(LevelError, catalogText(342, address));
    return node;
}

}  // namespace

void consoleKill(Settings& settings, RunState& run, std::string_view tag) {
    output(LevelProgress, catalogText(351));
    if (tag.empty()) {
        output(LevelError, catalogText(326));
        return;
    }
    const NodeDef* own = settings.nodes.findNode(settings.mainAddress());
    if (own == nullptr) {
        output(LevelChange, catalogText(342, formatAddress(settings.mainAddress())));
        return;
    }
    Reply unsent;
    killRequest(settings, run, unsent, tag, *own);
}

void consolePause(Settings& settings, RunState& run, std::string_view address,
                  std::string_view groups) {
    Reply unsent;
    if (const NodeDef* node = pausedNode(settings, 417, address))
        pauseRequest(settings, run, unsent, groups, *node);
}

void consoleActive(Settings& settings, RunState& run, std::string_view address,
                   std::string_view groups) {
    Reply unsent;
    if (const NodeDef* node = pausedNode(settings, 422, address))
        activeRequest(settings, run, unsent, groups, *node);
}

}  // namespace keldrun
