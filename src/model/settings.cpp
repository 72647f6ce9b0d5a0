#include "model/settings.h"

#include <algorithm>

#include "model/flags.h"
#include "model/text.h"

namespace keldrun {

bool NameList::contains(std::string_view name) const {
    return std::any_of(names_.begin(), names_.end(),
                       [&](const std::string& entry) { return equalNoCase(entry, name); });
}

bool NameList::add(std::string_view name) {
    if (contains(name)) return false;
    names_.emplace_back(name);
    return true;
}

bool NameList::remove(std::string_view name) {
    auto it = std::find_if(names_.begin(), names_.end(),
                           [&](const std::string& entry) { return equalNoCase(entry, name); });
    if (it == names_.end()) return false;
    names_.erase(it);
    return true;
}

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

NetAddress Settings::mainAddress() const {
    return addresses.empty() ? NetAddress{} : addresses.front().address;
}

bool Settings::isOwnAddress(const NetAddress& address) const {
    return addresses.findAddress(address) != nullptr;
}

void Settings::queueLinkRequest(const NetAddress& destination,
                                const std::optional<NetAddress>& sender,
                                std::string_view text) {
    if (linkRequestQueue.queue(destination, sender, text)) linkRequestPending = true;
}

AccessCode accessCheck(const Settings& settings, const AreaDef& area, const NodeDef& node) {
    if ((area.kind & Echo) == 0) return AccessNotLinkable;

    const int match = matchNodeGroup(node.groups, settings.defaultNodeGroups.value_or(""),
                                     area.group);
    if (match == 0) return AccessNoGroup;
    if (node.level < area.level) return AccessLevelTooLow;
    const AccessCode granted = match == 1 ? AccessFullManaged : AccessReadManaged;

    if (area.kind & Managed)
        return settings.isOwnAddress(node.address) ? AccessOwnManaged : granted;

    if (area.kind & Available) {
        AccessCode offered = granted;
        if (isNodeFlagOn(node.nodeFlags, 'A', settings.defaultNodeFlags))
            offered = static_cast<AccessCode>(granted + 3);
        return settings.isOwnAddress(node.address) ? AccessOwnOffered : offered;
    }
    return AccessNotLinkable;
}

}  // namespace keldrun
