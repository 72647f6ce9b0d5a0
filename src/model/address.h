// FidoNet addresses and the address lists of the model.
//
// A NetAddress is zone:net/node.point. The value -1 in zone, net or node marks a
// part left out; it occurs only in the compact forms written into lists
// (compactAddress), never in an address the model keeps.
//
// Text forms:
//   parseAddress   reads "1:100/20.5", "100/20", "20", ".5" on top of a preset
//                  address (as a rule the main address) and never fails.
//   formatAddress  "1:100/20" for a node, "1:100/20.5" for a point; parts holding
//                  -1 are left out, so a compacted list reads "1:100/1 2 5 .7 101/3".
//
// AddressList is the one record of every address list: the own addresses (file
// order, appendUnique), the NEWAREANODES and notification lists and each area's
// links (ascending, insertSorted). Lookups in a sorted list are binary searches,
// so an area with hundreds of links is never walked to find one.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keldrun {

struct NetAddress {
    std::int32_t zone = 0;
    std::int32_t net = 0;
    std::int32_t node = 0;
    std::int32_t point = 0;

    friend auto operator<=>(const NetAddress&, const NetAddress&) = default;
};

// Reads text on top of target's current values; parts not written keep them.
void parseAddress(std::string_view text, NetAddress& target);
// Whether every part that parseAddress would read from text is a number from 0
// to 2147483647: a negative or overlong part would be read as another address.
bool addressFits(std::string_view text);
// The common case of both in one pass: only digits and the separators, each
// part short enough to fit. Reads the address as parseAddress would and
// returns true; returns false, leaving target alone, for any other text.
bool readPlainAddress(std::string_view text, NetAddress& target);
// The same for the address that begins at p, for a reader that takes a line's
// words itself: reads the plain address there on top of target and
// returns where it stops (the text is that address when a blank or end
// follows), or nullptr, leaving target alone, when none begins at p.
const char* readPlainAddressPrefix(const char* p, const char* end, NetAddress& target);
// An address as a node can really have: [zone:][net/]node[.point], each part
// 1 to 5 digits up to 65535 (a mail header holds 16 bits of each), a zone only
// before a net. Reads it on top of target as parseAddress would and returns
// true; returns false, leaving target alone, for any other text.
bool readNodeAddress(std::string_view text, NetAddress& target);
// Reads a full address: parts not written are 0 (ADDRESS lines, ALTERNATE:).
NetAddress parseFullAddress(std::string_view text);
std::string formatAddress(const NetAddress& address);
// The same, appended to a text.
void appendAddress(std::string& text, const NetAddress& address);
// "%u:%u/%u.%u": all four parts, for log and mail lines.
std::string formatAddress4D(const NetAddress& address);
// The same, appended to a text: fidoconfig's area lines carry some twenty
// such addresses each.
void appendAddress4D(std::string& text, const NetAddress& address);
NetAddress compactAddress(const NetAddress& address, const NetAddress& reference,
                          bool keepNet);
void fillAddress(NetAddress& address, const NetAddress& reference);
// -1, 0 or 1 as the first unequal part of zone, net, node, point orders the
// two. An absent address on either side gives -1.
inline int compareAddress(const NetAddress* a, const NetAddress* b) {
    if (a == nullptr || b == nullptr) return -1;
    if (a->zone != b->zone) return a->zone < b->zone ? -1 : 1;
    if (a->net != b->net) return a->net < b->net ? -1 : 1;
    if (a->node != b->node) return a->node < b->node ? -1 : 1;
    if (a->point != b->point) return a->point < b->point ? -1 : 1;
    return 0;
}

// Link states of an area's links.
enum LinkState : std::uint16_t {
    Active = 1,
    Passive = 2,
    ReadOnly = 4,
};

struct AreaLink {
    NetAddress address;
    std::uint16_t state = 0;
};

class AddressList {
public:
    using const_iterator = std::vector<AreaLink>::const_iterator;
    using iterator = std::vector<AreaLink>::iterator;

    // 0 when inserted at its ascending place, 1 when the address is present
    // (that entry and its state stay unchanged). In a list kept in file order
    // the address is looked for everywhere, so it is never held twice.
    int insertSorted(const NetAddress& address, std::uint16_t state = 0);
    // Inserts many entries at once (the links of one configuration line, the
    // links of a SQUISH.CFG line merged into its area), sorting them together
    // instead of inserting one at a time: a line whose links come in
    // descending order costs n log n, not n squared. An address the list holds
    // already keeps its entry and state. Repeated addresses among the new
    // entries become one entry: its state is the OR of theirs when
    // combineStates, else the first one's.
    void insertAll(std::vector<AreaLink> entries, bool combineStates);
    // The same with the entries of other, which is left empty.
    void insertAll(AddressList&& other, bool combineStates);
    // 0 when appended at the end, 1 when present. Keeps file order.
    int appendUnique(const NetAddress& address, std::uint16_t state = 0);
    // The entry with exactly this address, or nullptr. The pointer stays valid
    // until the list changes.
    AreaLink* findAddress(const NetAddress& address);
    const AreaLink* findAddress(const NetAddress& address) const;
    // 0 when found and removed, 1 when not found.
    int removeAddress(const NetAddress& address);
    iterator erase(const_iterator position) { return entries_.erase(position); }
    void clear() { entries_.clear(); sorted_ = true; }

    // How many entries all ascending lists of the process (an area's links
    // among them; not the lists kept in file order by appendUnique, such as
    // the uplinks' offers) have taken so far. An index over the areas' links
    // (AreaList::areasLinkedTo) compares it with the additions it was told
    // of, so that a link added where nobody told it is never missed: the
    // index is then built anew.
    static std::uint64_t additionCount();

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const AreaLink& front() const { return entries_.front(); }
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    // Takes ascending entries, each address once, as insertAll does.
    void mergeAscending(std::vector<AreaLink> entries);

    std::vector<AreaLink> entries_;
    // True while the entries are ascending; appendUnique out of order clears it
    // and lookups then walk the (small, file-ordered) list.
    bool sorted_ = true;
};

// The compact list text: each entry compacted against the one before it (the
// first against reference when given, else written in full), each followed by
// one blank: "2:240/10 20 241/5 ".
std::string formatAddressList(const AddressList& list,
                              const NetAddress* reference = nullptr);

// How a list text is written, for the link texts of area lines and dumps.
struct AddressListForm {
    std::uint16_t stateBits = 0;          // entries whose state has one of these; 0: all
    const NetAddress* start = nullptr;    // the first entry is compacted against it
    const NetAddress* skip = nullptr;     // an entry that is left out
    bool keepNet = false;                 // compact the zone only
    std::string_view prefix = {};         // written before every entry ("-x")
    NetAddress* lastWritten = nullptr;    // receives the last entry written, if any
};
std::string formatAddressList(const AddressList& list, const AddressListForm& form);
// The same, appended to a text.
void appendAddressList(std::string& text, const AddressList& list, const AddressListForm& form);

}  // namespace keldrun
