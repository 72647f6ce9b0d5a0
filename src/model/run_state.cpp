#include "model/run_state.h"

#include "model/text.h"

namespace keldrun {

bool LinkRequestQueue::queue(const NetAddress& destination,
                             const std::optional<NetAddress>& sender, std::string_view text) {
    const bool first = entries_.empty();
    // A request without a sender never joins another: its sender is chosen
    // when it is sent, and may differ from any other's.
    if (sender) {
        auto it = bySender_.find({destination, *sender});
        if (it != bySender_.end()) {
            appendText(entries_[it->second].text, text);
            return false;
        }
    }
    entries_.push_back(LinkRequest{destination, sender, std::string(text)});
    if (sender) bySender_.emplace(std::make_pair(destination, *sender), entries_.size() - 1);
    return first;
}

void RunState::queueLinkRequest(const NetAddress& destination,
                                const std::optional<NetAddress>& sender, std::string_view text) {
    if (linkRequestQueue.queue(destination, sender, text)) linkRequestPending = true;
}

}  // namespace keldrun
