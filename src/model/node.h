// Node definitions and the node list.
//
// The node list holds the definitions newest first (the reverse of the file) and
// may hold two definitions with one address; lookups find the newest. Lookups by
// address and by net/node go through indexes, never a walk of the whole list.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/address.h"

namespace keldrun {

// Where a configuration reader found a line: the file (a text equal for every
// name of one file, as the readers and writers derive it) and the line number.
// The rewrite finds the definition of each NODEDEF or NODE line by it, exactly
// as the reader read it, whatever the address was written like.
struct ConfigPlace {
    std::string file;
    std::size_t line = 0;

    friend auto operator<=>(const ConfigPlace&, const ConfigPlace&) = default;
};

// Fields are named after their NODEDEF keywords, in lower camel case.
struct NodeDef {
    NetAddress address;
    std::uint32_t nodeFlags = 0;          // model/flags.h; NodeHasAlternate
    std::optional<NetAddress> alternate;
    std::uint8_t level = 0;
    std::string groups;
    std::string newAreaFlags;
    std::string password;
    std::string areafix;
    std::string areasBbs;
    std::string newAreaPath;
    std::string sysopName;
    std::string netarea;
    char newAreaGroup = 0;                // 0 = the NEWAREAGROUP setting
    AddressList newAreaNodes;
    ConfigPlace definedAt;                // empty file: not read from a file
};

class NodeList {
public:
    // Puts the node at the front of the list (it becomes the newest) and
    // returns it.
    NodeDef& addFront(std::unique_ptr<NodeDef> node);
    // The newest definition with exactly this address, or nullptr.
    NodeDef* findNode(const NetAddress& address) const;
    // The one definition whose net and node match (points count only with
    // allowPointUplink), or nullptr when none or more than one match.
    NodeDef* findNodeByNetNode(const NetAddress& address, bool allowPointUplink) const;
    // Unlinks and releases the node.
    void removeNode(const NodeDef* node);
    // Changes a node's address and keeps the indexes right.
    void changeAddress(NodeDef* node, const NetAddress& address);
    void clear();

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    // Newest first, as the list order is defined.
    std::vector<NodeDef*> inListOrder() const;
    // Calls f(NodeDef&) newest first.
    template <typename F>
    void forEach(F&& f) const {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            if (*it) f(**it);
    }

private:
    void index(NodeDef* node);
    void unindex(NodeDef* node);

    // File order (oldest first); the list order is the reverse. A removed
    // definition leaves an empty slot, so that removing one costs no walk or
    // move of the others (the rewrite removes every node it writes).
    std::vector<std::unique_ptr<NodeDef>> nodes_;
    std::size_t count_ = 0;
    // Per address, the definitions oldest first: back() is the newest.
    std::map<NetAddress, std::vector<NodeDef*>> byAddress_;
    // The answer of the last findNode: a list of offers or links asks for
    // the same node many times in a row. Forgotten on every change.
    struct LastFound {
        NetAddress address;
        NodeDef* node = nullptr;
        bool valid = false;
    };
    mutable LastFound last_;
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<NodeDef*>> byNetNode_;
    // Each definition's place in file order (its slot in nodes_), so that a
    // changed address puts the node among its namesakes where the file has it.
    std::unordered_map<const NodeDef*, std::uint64_t> sequence_;
};

}  // namespace keldrun
