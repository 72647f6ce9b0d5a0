// Areas and the area list.
//
// AreaDef is one echo, net, bad or dupe area as the configuration files describe
// it. The area list is ordered by tag (case-insensitive) and holds each tag once;
// lookups by tag step on from the last place, else search the tree, or an
// index of the tags once such searches have become many. Removing an area
// releases it with everything it owns. A listed area's tag is changed only
// through extract and insertArea.
// The same holds for its path once paths have been looked up (pathTaken,
// highestNumberAfter): their index is kept up to date on insert and removal.
// The areas of one node (areasLinkedTo) come from an index of every area's
// links, built on the first lookup and built anew after an area joined or
// left the list or a link was added that nobody told it of (noteLink).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/address.h"
#include "model/pool.h"
#include "model/text.h"

namespace keldrun {

// Origin and type bits of AreaDef::kind.
enum AreaKind : std::uint32_t {
    InSquishCfg = 0x0001,
    InMainCfg = 0x0002,
    FromOldAreasCfg = 0x0004,
    Managed = 0x0008,
    Deleted = 0x0010,
    Created = 0x0020,
    SquishOptionF = 0x0040,   // the Squish option -f
    Passthru = 0x0080,        // the Squish option -0
    OwnAka = 0x0100,          // the Squish option -p gave the area its aka
    SquishFormat = 0x0200,    // a -$ option: the base is a Squish base
    Echo = 0x0400,
    Bad = 0x0800,
    Dupe = 0x1000,
    Net = 0x2000,
    Available = 0x4000,
    JamFormat = 0x8000,       // the base is a JAM base (path without extension)
};

// What an area's entry in the tosser's file says beyond the model's own
// fields. A tosser file that keeps these is rewritten with them as read, so
// that an entry the run did not change keeps its meaning.
enum TosserOption : std::uint32_t {
    TosserMandatory = 0x01,        // the tosser's robot unlinks nobody but the feed
    TosserDefaultReadOnly = 0x02,  // links its robot makes are read-only
    TosserNoDupeCheck = 0x04,
    TosserNoSeenByCheck = 0x08,
};
struct TosserEntry {
    bool read = false;                 // the entry came from the tosser's file
    std::optional<NetAddress> feed;    // the link the area comes from
    AddressList writeOnly;             // links that may post and are sent nothing
    AddressList imports;               // further destinations of a net area
    AddressList banned;                // nodes the tosser's robot must not link
    std::optional<std::string> description;
    char group = 0;
    std::uint32_t options = 0;         // TosserOption bits
};

// An area's TosserEntry, held apart: only the tosser files that say more
// than the model (crashmail's, fidoconfig) fill it, and a hub of SQUISH.CFG
// keeps tens of thousands of areas without one.
class TosserPart {
public:
    TosserPart() = default;
    TosserPart(const TosserPart& other)
        : entry_(other.entry_ ? std::make_unique<TosserEntry>(*other.entry_) : nullptr) {}
    TosserPart& operator=(const TosserPart& other) {
        if (this != &other) *this = TosserPart(other);
        return *this;
    }
    TosserPart(TosserPart&&) noexcept = default;
    TosserPart& operator=(TosserPart&&) noexcept = default;
    ~TosserPart() = default;

    // What the tosser's file says; an empty entry when it said nothing.
    const TosserEntry& get() const { return entry_ ? *entry_ : empty(); }
    const TosserEntry* operator->() const { return &get(); }
    // The entry to fill in, made on the first call.
    TosserEntry& set() {
        if (!entry_) entry_ = std::make_unique<TosserEntry>();
        return *entry_;
    }

private:
    static const TosserEntry& empty();
    std::unique_ptr<TosserEntry> entry_;
};

struct AreaDef {
    std::uint32_t kind = 0;
    std::uint32_t flags = 0;       // area flags (model/flags.h)
    char group = 0;                // 0 = none
    std::int32_t days = -1;        // -$d, -1 = not given
    std::int32_t maxMsgs = -1;     // -$m
    std::int32_t skipMsgs = -1;    // -$s
    std::uint8_t level = 0;        // 0 = none
    std::optional<NetAddress> uplink;
    std::optional<NetAddress> aka;
    std::string tag;
    std::string description;       // empty = none
    std::string path;
    std::string squishOptions;     // each kept option followed by one blank
    AddressList links;             // ascending, unique
    TosserPart tosser;
};

std::unique_ptr<AreaDef> newArea();

class AreaList {
    using Map = std::map<std::string, std::unique_ptr<AreaDef>, NoCaseLess,
                         PoolAllocator<std::pair<const std::string, std::unique_ptr<AreaDef>>>>;

public:
    // Iterates the areas in tag order, yielding AreaDef&.
    template <typename MapIterator, typename Area>
    class Iterator {
    public:
        Iterator() = default;
        explicit Iterator(MapIterator it) : it_(it) {}
        Area& operator*() const { return *it_->second; }
        Area* operator->() const { return it_->second.get(); }
        Iterator& operator++() { ++it_; return *this; }
        Iterator operator++(int) { Iterator old = *this; ++it_; return old; }
        bool operator==(const Iterator&) const = default;
        MapIterator base() const { return it_; }

    private:
        MapIterator it_{};
    };
    using iterator = Iterator<Map::iterator, AreaDef>;
    using const_iterator = Iterator<Map::const_iterator, const AreaDef>;

    // 0 and the area when found; 1 and nullptr when not found; 2 and nullptr
    // when neither tag nor mask is given and the list is not empty. An empty tag
    // means "no tag": the first area whose kind holds every bit of mask is found.
    int findArea(std::string_view tag, std::uint32_t mask, AreaDef** found) const;
    // The area with this tag (case-insensitive), of any kind, or nullptr.
    AreaDef* find(std::string_view tag) const;
    // Inserts at the ascending place and returns nullptr, taking ownership. When
    // an area with the same tag is present, inserts nothing, leaves area with the
    // caller and returns the present one.
    AreaDef* insertArea(std::unique_ptr<AreaDef>& area);
    // Unlinks the area and releases it.
    void removeArea(const AreaDef* area);
    iterator erase(iterator position);
    // Unlinks the area and hands it to the caller (renaming: change the tag,
    // then insert again).
    std::unique_ptr<AreaDef> extract(const AreaDef* area);
    void clear();

    bool empty() const { return areas_.empty(); }
    std::size_t size() const { return areas_.size(); }
    iterator begin() { return iterator(areas_.begin()); }
    iterator end() { return iterator(areas_.end()); }
    const_iterator begin() const { return const_iterator(areas_.begin()); }
    const_iterator end() const { return const_iterator(areas_.end()); }

    // Whether an area whose kind holds a bit of mask has path (compared
    // without regard to case).
    bool pathTaken(std::string_view path, std::uint32_t mask) const;
    // The highest number that stands directly after base (compared without
    // regard to case) in the path of an area whose kind holds a bit of mask;
    // 0 when there is none. See numberAfter.
    unsigned long long highestNumberAfter(std::string_view base, std::uint32_t mask) const;

    // The listed areas whose links hold address, in tag order, so that the
    // lists of one node cost its own areas, not the hub's. An area the node
    // has left during the run may still be among them: callers check the
    // link, as they would on every area.
    std::vector<AreaDef*> areasLinkedTo(const NetAddress& address) const;
    // Whether areasLinkedTo answers from the index as it stands, without
    // building it (anew): a list that would otherwise look into every area's
    // links asks this first.
    bool linksIndexed() const {
        return links_ && links_->additions == AddressList::additionCount();
    }
    // Called right after a link of address was added to the listed area
    // (AddressList::insertSorted returned 0): keeps the index without
    // building it anew. The index is a cache beside the links, so a reader
    // of the list may keep it.
    void noteLink(const AreaDef& area, const NetAddress& address) const;

private:
    // The listed areas by lowered path, and per base asked for the areas
    // numbered after it: built on the first lookup, so that a run creating
    // thousands of areas does not walk the whole list for each.
    struct PathIndex {
        std::unordered_multimap<std::string, const AreaDef*> byPath;
        std::map<std::string, std::multimap<unsigned long long, const AreaDef*>> numbered;
    };
    PathIndex& pathIndex() const;
    void indexArea(const AreaDef& area) const;
    void unindexArea(const AreaDef& area) const;

    // Every listed area's links by node: the areas in tag order (areas), and
    // per node the positions of its areas, ascending (one flat array, a
    // node's part from start[n] to start[n + 1]); the links added since
    // (added, ascending per node). additions is AddressList::additionCount()
    // as far as the index holds it.
    struct LinkIndex {
        struct Hash {
            std::size_t operator()(const NetAddress& a) const;
        };
        // The nodes' numbers by address: open addressing in one array, since
        // a hub's links are looked up here one by one when the index is built.
        class Nodes {
        public:
            static constexpr std::uint32_t none = UINT32_MAX;
            // The node's number, given it as next when it is new.
            std::uint32_t add(const NetAddress& address, std::uint32_t next);
            std::uint32_t find(const NetAddress& address) const;

        private:
            struct Slot {
                NetAddress address;
                std::uint32_t number = none;
            };
            std::uint32_t place(const NetAddress& address, std::uint32_t next);
            void grow();
            std::vector<Slot> slots_ = std::vector<Slot>(1024);
            std::size_t used_ = 0;
        };
        std::vector<AreaDef*> areas;
        Nodes nodes;
        std::vector<std::uint32_t> start;
        std::vector<std::uint32_t> positions;
        std::unordered_map<NetAddress, std::vector<std::uint32_t>, Hash> added;
        std::uint64_t additions = 0;
    };
    LinkIndex& linkIndex() const;

    // Every listed area by its tag (case-insensitive): built once lookups
    // that the steps from the last place do not answer have become many, so
    // that lists read from other systems' files, in an order of their own, do
    // not cost a tree search each.
    // Open addressing in one array: a slot holds the map entry and a part of
    // its tag's hash (0: never used, 1: left by a removed area).
    class TagIndex {
    public:
        explicit TagIndex(std::size_t areas);
        Map::const_iterator find(std::string_view tag, Map::const_iterator none) const;
        void add(Map::const_iterator entry);
        void remove(Map::const_iterator entry);

    private:
        struct Slot {
            std::uint32_t mark = 0;
            Map::const_iterator entry{};
        };
        static std::uint64_t hash(std::string_view tag);
        static std::uint32_t markOf(std::uint64_t hash) {
            return static_cast<std::uint32_t>(hash >> 32) | 2u;
        }
        void grow();
        std::vector<Slot> slots_;
        std::size_t used_ = 0;   // areas and the slots they left
    };
    void forgetTag(Map::const_iterator entry);
    // Where tag stands in the list (the first area not before it), found by
    // stepping on from the area found or added last when that one stands
    // before tag and tag is a few areas further: files list their areas
    // mostly in the list's own order. False when the steps do not decide.
    bool seekFromHint(std::string_view tag, Map::const_iterator& at) const;

    // The place of the area found or added last (see find); forgotten when an area
    // leaves the list, and not taken along when the list is moved.
    struct Hint {
        Map::const_iterator at{};
        bool valid = false;
        Hint() = default;
        Hint(const Hint&) {}
        Hint& operator=(const Hint&) {
            valid = false;
            return *this;
        }
    };

    Map areas_;
    mutable std::unique_ptr<PathIndex> paths_;
    mutable std::unique_ptr<LinkIndex> links_;
    mutable std::unique_ptr<TagIndex> tags_;
    mutable std::size_t searches_ = 0;   // lookups the tree answered
    mutable Hint hint_;
};

// The decimal number that stands in path directly after its first baseLength
// characters (0 without digits), kept well inside the range of numbered names.
unsigned long long numberAfter(std::string_view path, std::size_t baseLength);

// Applies a text of Squish options (NEWAREAFLAGS, a node's newAreaFlags) to a
// new area and replaces the text by the options it did not absorb, each
// followed by one blank (at most 255 characters: a word that no longer fits is
// left out whole, never cut into another option). traceMode prints the -$ words
// and values on standard output through printScreen.
void applySquishOptions(std::string& options, AreaDef& area, bool traceMode = false);

}  // namespace keldrun
