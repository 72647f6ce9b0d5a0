/*
 * Looks up names and own addresses in the settings and grades what a node may do with an area.
 * Name lists are searched linearly without regard to case, so adding a name costs a full scan. The
 * access check reads the defaults and own addresses from Settings and changes nothing.
 */
#include "model/settings.h"

#include <algorithm>

#include "model/catalog.h"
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

NetAddress Settings::mainAddress() const {
    return addresses.empty() ? NetAddress{} : addresses.front().address;
}

bool Settings::isOwnAddress(const NetAddress& address) const {
    return addresses.findAddress(address) != nullptr;
}

// Tests run in a fixed order and the first failure decides: a node lacking both group and level
// gets AccessNoGroup. Own addresses must pass them too.
AccessCode accessCheck(const Settings& settings, const AreaDef& area, const NodeDef& node) {
    if ((area.kind & Echo) == 0) return AccessNotLinkable;

    const int match = matchNodeGroup(node.groups, settings.defaultNodeGroups.value_or(""),
                                     area.group);
    if (match == 0) return AccessNoGroup;
    if (node.level < area.level) return AccessLevelTooLow;
    const AccessCode granted = match == 1 ? AccessFullManaged : AccessReadManaged;

    // Tested before Available, so an area with both bits counts as managed.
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

std::string Settings::tosserLacksNode(Text text) const {
    // The file name is appended after formatting, so a percent sign in it stays literal.
    return format(std::string(catalogText(text)).c_str(), std::string(tosserNodeKeyword()).c_str()) +
           tosserCfg();
}

}  // namespace keldrun
