/*
 * Owns the node definitions in slots numbered in file order and finds them through two indexes of
 * raw pointers, by full address and by net and node. The indexes take their keys from the node's
 * current address, so a node must leave them before its address changes or it is released, and its
 * slot number must be recorded before it enters them. Slots are not reused until clear(), which
 * keeps the recorded order valid after removals.
 */
#include "model/node.h"

#include <algorithm>

namespace keldrun {

namespace {

// Inserts node into a bucket kept in file order (oldest first).
void insertInOrder(std::vector<NodeDef*>& bucket, NodeDef* node,
                   const std::unordered_map<const NodeDef*, std::uint64_t>& sequence) {
    // at() throws for a node without a recorded slot, so addFront() fills sequence_ before it
    // calls index().
    const std::uint64_t place = sequence.at(node);
    auto it = std::upper_bound(bucket.begin(), bucket.end(), place,
                               [&](std::uint64_t value, const NodeDef* other) {
                                   return value < sequence.at(other);
                               });
    bucket.insert(it, node);
}

template <typename Map, typename Key>
void eraseFromBucket(Map& map, const Key& key, const NodeDef* node) {
    auto it = map.find(key);
    if (it == map.end()) return;
    auto& bucket = it->second;
    bucket.erase(std::remove(bucket.begin(), bucket.end(), node), bucket.end());
    // An empty bucket must not stay behind: findNode() calls back() on whatever bucket it finds.
    if (bucket.empty()) map.erase(it);
}

}  // namespace

NodeDef& NodeList::addFront(std::unique_ptr<NodeDef> node) {
    NodeDef* added = node.get();
    nodes_.push_back(std::move(node));
    ++count_;
    sequence_[added] = nodes_.size() - 1;
    index(added);
    return *added;
}

void NodeList::index(NodeDef* node) {
    last_.valid = false;
    insertInOrder(byAddress_[node->address], node, sequence_);
    insertInOrder(byNetNode_[{node->address.net, node->address.node}], node, sequence_);
}

void NodeList::unindex(NodeDef* node) {
    last_.valid = false;
    eraseFromBucket(byAddress_, node->address, node);
    eraseFromBucket(byNetNode_, std::make_pair(node->address.net, node->address.node), node);
}

NodeDef* NodeList::findNode(const NetAddress& address) const {
    if (last_.valid && last_.address == address) return last_.node;
    auto it = byAddress_.find(address);
    // A miss is remembered too, as a null node with valid set, so repeated questions for an
    // unknown address also skip the map.
    last_ = {address, it == byAddress_.end() ? nullptr : it->second.back(), true};
    return last_.node;
}

NodeDef* NodeList::findNodeByNetNode(const NetAddress& address, bool allowPointUplink) const {
    auto it = byNetNode_.find({address.net, address.node});
    if (it == byNetNode_.end()) return nullptr;
    NodeDef* match = nullptr;
    for (NodeDef* node : it->second) {
        // Points are skipped before candidates are counted: with 2:280/5 and 2:280/5.1 listed, the
        // boss is found without allowPointUplink, and nullptr comes back with it.
        if (node->address.point != 0 && !allowPointUplink) continue;
        // Two candidates (other zones, or a point beside its boss) leave the
        // sender ambiguous: nobody is chosen.
        if (match != nullptr) return nullptr;
        match = node;
    }
    return match;
}

void NodeList::removeNode(const NodeDef* node) {
    if (node == nullptr) return;
    auto it = sequence_.find(node);
    if (it == sequence_.end()) return;
    const std::uint64_t slot = it->second;
    // This needs the node's address and also drops the cached answer, which may point at the node,
    // so it comes before the reset.
    unindex(nodes_[slot].get());
    sequence_.erase(it);
    nodes_[slot].reset();
    --count_;
}

void NodeList::changeAddress(NodeDef* node, const NetAddress& address) {
    if (node == nullptr) return;
    if (sequence_.find(node) == sequence_.end()) {
        // Not one of ours: only the record changes.
        node->address = address;
        return;
    }
    // Once the address is overwritten, the old buckets could no longer be found.
    unindex(node);
    node->address = address;
    index(node);
}

void NodeList::clear() {
    byAddress_.clear();
    last_.valid = false;
    byNetNode_.clear();
    sequence_.clear();
    nodes_.clear();
    count_ = 0;
}

std::vector<NodeDef*> NodeList::inListOrder() const {
    std::vector<NodeDef*> list;
    list.reserve(count_);
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
        if (*it) list.push_back(it->get());
    return list;
}

}  // namespace keldrun
