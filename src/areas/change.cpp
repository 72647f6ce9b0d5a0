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

unsigned replaceAddress(Settings& settings, const NetAddress& oldAddress,
                        const NetAddress& newAddress) {
    unsigned count = 0;
    if (replaceOwnAddress(settings.addresses, oldAddress, newAddress)) {
        ++count;
        settings.mainConfigChanged = true;
    }
    for (AreaDef& area : settings.areas) {
        if (replaceOptional(area.uplink, oldAddress, newAddress)) {
            ++count;
            settings.mainConfigChanged = true;
        }
        if (replaceOptional(area.aka, oldAddress, newAddress)) {
            ++count;
            settings.squishConfigChanged = true;
        }
        if (replaceInSorted(area.links, oldAddress, newAddress)) {
            ++count;
            settings.squishConfigChanged = true;
            settings.mainConfigChanged = true;
        }
    }
    for (AddressList* list : {&settings.newAreaNodes, &settings.newAreaNotifyNet}) {
        if (replaceInSorted(*list, oldAddress, newAddress)) {
            ++count;
            settings.mainConfigChanged = true;
        }
    }
    for (NodeDef* node : settings.nodes.inListOrder()) {
        if (node->address == oldAddress) {
            settings.nodes.changeAddress(node, newAddress);
            ++count;
            settings.mainConfigChanged = true;
        }
        if (replaceOptional(node->Alternate, oldAddress, newAddress)) {
            ++count;
            settings.mainConfigChanged = true;
        }
        if (replaceInSorted(node->NewAreaNodes, oldAddress, newAddress)) {
            ++count;
            settings.mainConfigChanged = true;
        }
    }
    return count;
}

void changeNodeAddress(Settings& settings, std::string_view keyword, std::string_view oldText,
                       std::string_view newText, const std::function<int()>& readKeyFrom) {
    output(LevelProgress, catalogText(363));
    if (keyword.empty() || oldText.empty() || newText.empty()) {
        output(LevelError, catalogText(364));
        return;
    }
    if (!equalNoCase(keyword, "NODE")) {
        output(LevelError, catalogText(316, keyword));
        return;
    }
    const NetAddress oldAddress = readZeroBased(oldText);
    // The new address is written into both files: one the next run would
    // refuse, or one a mail header cannot hold, is never taken; nor one whose
    // node is defined already or that is our own, where the change would merge
    // two nodes and hand one node's rights to the other.
    NetAddress newAddress;
    if (!readNodeAddress(newText, newAddress)) {
        output(LevelError, "Fehler: Ung\x81ltige Adresse abgelehnt, " + std::string(newText));
        return;
    }
    if (settings.isOwnAddress(newAddress)) {
        output(LevelError, "Fehler: Adresse ist eigene Adresse, " + formatAddress(newAddress));
        return;
    }
    if (settings.nodes.findNode(newAddress) != nullptr) {
        output(LevelError, "Fehler: Node ist bereits definiert, " + formatAddress(newAddress));
        return;
    }
    output(LevelError, "CHANGE NODE:");
    output(LevelError, "OLD-ADR: " + formatAddress(oldAddress));
    output(LevelError, "NEW-ADR: " + formatAddress(newAddress));

    // A tosser that links only the nodes it knows would refuse its whole file
    // for a link moved to another address.
    if (settings.tosserNodesListed && !settings.tosserNodes.findAddress(newAddress)) {
        output(LevelError, "Fehler: Kein " + std::string(settings.tosserNodeKeyword()) + " in " +
                               settings.tosserCfg() + ", " +
                               formatAddress(newAddress));
        return;
    }

    // The question's first character is the key that confirms it.
    const std::string_view question = catalogText(374);
    output(LevelError, question.substr(1));
    flushOutput();
    const int key = readKeyFrom ? readKeyFrom() : readKey();
    if (key < 0 || key > 255 || upperAscii(char(key)) != question.front()) return;

    const unsigned count = replaceAddress(settings, oldAddress, newAddress);
    output(LevelProgress, format(std::string(catalogText(416)).c_str(), count));
}

}  // namespace keldrun
