// CHANGE NODE (see change.h).
#include "areas/change.h"

#include <string>

#include "model/address.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"
#include "platform/keyboard.h"

namespace keldrun {
namespace {

// The own address list keeps file order and its first entry is the main
// address, which must stay first: the list is built anew with the new address
// in the old one's place, and a second entry of the new address is dropped.
bool replaceOwnAddress(AddressList& list, const NetAddress& oldAddress,
                       const NetAddress& newAddress) {
    if (!list.findAddress(oldAddress)) return false;
    if (list.front().address != oldAddress) {
        list.removeAddress(oldAddress);
        list.appendUnique(newAddress);
        return true;
    }
    AddressList rebuilt;
    rebuilt.appendUnique(newAddress);
    for (const AreaLink& entry : list)
        if (entry.address != oldAddress) rebuilt.appendUnique(entry.address, entry.state);
    list = std::move(rebuilt);
    return true;
}

// A sorted list: the new address takes the old entry's state, unless it is
// listed already, when that entry stays as it is.
bool replaceInSorted(AddressList& list, const NetAddress& oldAddress,
                     const NetAddress& newAddress) {
    const AreaLink* entry = list.findAddress(oldAddress);
    if (!entry) return false;
    const std::uint16_t state = entry->state;
    list.removeAddress(oldAddress);
    list.insertSorted(newAddress, state);
    return true;
}

bool replaceOptional(std::optional<NetAddress>& address, const NetAddress& oldAddress,
                     const NetAddress& newAddress) {
    if (!address || *address != oldAddress) return false;
    *address = newAddress;
    return true;
}

NetAddress readZeroBased(std::string_view text) {
    NetAddress address;
    parseAddress(text, address);
    return address;
}

}  // namespace

unsigned replaceAddress(Settings& settings, RunState& run, const NetAddress& oldAddress,
                        const NetAddress& newAddress) {
    unsigned count = 0;
    if (replaceOwnAddress(settings.addresses, oldAddress, newAddress)) {
        ++count;
        run.mainConfigChanged = true;
    }
    for (AreaDef& area : settings.areas) {
        if (replaceOptional(area.uplink, oldAddress, newAddress)) {
            ++count;
            run.mainConfigChanged = true;
        }
        if (replaceOptional(area.aka, oldAddress, newAddress)) {
            ++count;
            run.squishConfigChanged = true;
        }
        if (replaceInSorted(area.links, oldAddress, newAddress)) {
            ++count;
            run.squishConfigChanged = true;
            run.mainConfigChanged = true;
        }
    }
    for (AddressList* list : {&settings.newAreaNodes, &settings.newAreaNotifyNet}) {
        if (replaceInSorted(*list, oldAddress, newAddress)) {
            ++count;
            run.mainConfigChanged = true;
        }
    }
    for (NodeDef* node : settings.nodes.inListOrder()) {
        if (node->address == oldAddress) {
            settings.nodes.changeAddress(node, newAddress);
            ++count;
            run.mainConfigChanged = true;
        }
        if (replaceOptional(node->alternate, oldAddress, newAddress)) {
            ++count;
            run.mainConfigChanged = true;
        }
        if (replaceInSorted(node->newAreaNodes, oldAddress, newAddress)) {
            ++count;
            run.mainConfigChanged = true;
        }
    }
    return count;
}

void changeNodeAddress(Settings& settings, RunState& run, std::string_view keyword,
                       std::string_view oldText, std::string_view newText,
                       const std::function<int()>& readKeyFrom) {
    output(LevelProgress, catalogText(Text::GlobalChange));
    if (keyword.empty() || oldText.empty() || newText.empty()) {
        output(LevelError, catalogText(Text::TooFewParameters));
        return;
    }
    if (!equalNoCase(keyword, "NODE")) {
        output(LevelError, catalogText(Text::UnknownParameter, keyword));
        return;
    }
    const NetAddress oldAddress = readZeroBased(oldText);
    // The new address is written into both files: one the next run would
    // refuse, or one a mail header cannot hold, is never taken; nor one whose
    // node is defined already or that is our own, where the change would merge
    // two nodes and hand one node's rights to the other.
    NetAddress newAddress;
    if (!readNodeAddress(newText, newAddress)) {
        output(LevelError, catalogText(Text::InvalidAddressRefused, newText));
        return;
    }
    if (settings.isOwnAddress(newAddress)) {
        output(LevelError, catalogText(Text::AddressIsOwn, formatAddress(newAddress)));
        return;
    }
    if (settings.nodes.findNode(newAddress) != nullptr) {
        output(LevelError, catalogText(Text::NodeAlreadyDefined, formatAddress(newAddress)));
        return;
    }
    output(LevelError, "CHANGE NODE:");
    output(LevelError, "OLD-ADR: " + formatAddress(oldAddress));
    output(LevelError, "NEW-ADR: " + formatAddress(newAddress));

    // A tosser that links only the nodes it knows would refuse its whole file
    // for a link moved to another address.
    if (settings.tosserNodesListed && !settings.tosserNodes.findAddress(newAddress)) {
        output(LevelError, settings.tosserLacksNode(Text::ErrorNoNodeInTosserConfig) + ", " +
                               formatAddress(newAddress));
        return;
    }

    // The question's first character is the key that confirms it.
    const std::string_view question = catalogText(Text::ConfirmCommand);
    output(LevelError, question.substr(1));
    flushOutput();
    const int key = readKeyFrom ? readKeyFrom() : readKey();
    if (key < 0 || key > 255 || upperAscii(char(key)) != question.front()) return;

    const unsigned count = replaceAddress(settings, run, oldAddress, newAddress);
    output(LevelProgress, format(std::string(catalogText(Text::EntriesFoundCount)).c_str(), count));
}

}  // namespace keldrun
