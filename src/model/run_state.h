// RunState: what one run is asked to do and what it has done so far, apart
// from the settings it reads and changes.
//
// The frame fills the options from the command line and owns the one RunState
// of a run (frame/run_context.h); every routine that marks a change, queues a
// request for another robot or traces under /T is handed it. At the run's end
// the change flags decide which files the write-back rewrites, the queue
// becomes mail, notifyPending the new-area notification, and normalExitLevel
// the exit code of a run that ends without error.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/address.h"

namespace keldrun {

// A request for another node's robot, sent after the command has run.
struct LinkRequest {
    NetAddress destination;
    std::optional<NetAddress> sender;  // absent: chosen when sending
    std::string text;                  // complete lines of the robot language
};

// Requests with the same destination and the same (present) sender share one
// entry and so one mail, in the order queued.
class LinkRequestQueue {
public:
    // Returns true when this created the queue's first entry.
    bool queue(const NetAddress& destination, const std::optional<NetAddress>& sender,
               std::string_view text);
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    void clear() { entries_.clear(); bySender_.clear(); }

private:
    std::vector<LinkRequest> entries_;
    std::map<std::pair<NetAddress, NetAddress>, std::size_t> bySender_;
};

struct RunState {
    // --- options of the command line -------------------------------------------
    std::string configFileName = "KELDRUN.CFG";   // /C
    bool helpRequested = false;                   // /? /H, HELP
    bool traceMode = false;                       // /T
    bool convertNodeLines = false;                // /N

    // --- what the run has done ---------------------------------------------------
    // The files the write-back rewrites (/W sets both).
    bool mainConfigChanged = false;
    bool squishConfigChanged = false;
    // Areas were created: the new-area notification goes out.
    bool notifyPending = false;
    // The exit code of a run that ends without error: 16 once mail was written.
    int normalExitLevel = 0;
    // Requests for other robots, sent after the commands; linkRequestPending
    // is set with the first entry and cleared once they are sent.
    LinkRequestQueue linkRequestQueue;
    bool linkRequestPending = false;

    void queueLinkRequest(const NetAddress& destination,
                          const std::optional<NetAddress>& sender, std::string_view text);
};

}  // namespace keldrun
