#include "model/area.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "model/output.h"

namespace keldrun {

std::unique_ptr<AreaDef> newArea() { return std::make_unique<AreaDef>(); }

// One entry that never changes serves every part without its own; being static, it outlives any
// reference that get() hands out.
const TosserEntry& TosserPart::empty() {
    static const TosserEntry none;
    return none;
}

int AreaList::findArea(std::string_view tag, std::uint32_t mask, AreaDef** found) const {
    // Cleared first, so that each return other than 0 leaves the caller with nullptr.
    if (found != nullptr) *found = nullptr;
    if (tag.empty()) {
        // No tag: the first area in tag order that has every bit of the mask.
        for (const auto& [key, area] : areas_) {
            if (area->tag.empty()) continue;
            // Asked inside the loop, so that a list without a tagged area gives 1 and not 2, even
            // when no mask was given.
            if (mask == 0) return 2;
            if ((area->kind & mask) == mask) {
                if (found != nullptr) *found = area.get();
                return 0;
            }
        }
        return 1;
    }
    AreaDef* area = find(tag);
    if (area == nullptr) return 1;
    // Every bit of the mask must be set: with Echo and Passthru asked for (0x0480), an area of
    // kind 0x0400 is not found.
    if (mask != 0 && (area->kind & mask) != mask) return 1;
    if (found != nullptr) *found = area;
    return 0;
}

AreaList::TagIndex::TagIndex(std::size_t areas) {
    // The size stays a power of two, because the searches wrap with size - 1 as a bit mask. The
    // table starts at most half full: 31 areas fit in 64 slots, 100 areas need 202 and get 256.
    std::size_t size = 64;
    while (size < 2 * areas + 2) size *= 2;
    slots_.resize(size);
}

std::uint64_t AreaList::TagIndex::hash(std::string_view tag) {
    std::uint64_t h = 0xcbf29ce484222325u;
    // Letters are lowered before they are mixed in, since tags that equalNoCase holds equal must
    // reach the same slot. The cast keeps bytes above 127 from being widened as negative numbers.
    for (char c : tag) h = (h ^ static_cast<unsigned char>(lowerAscii(c))) * 0x100000001b3u;
    return h ^ (h >> 29);
}

AreaList::Map::const_iterator AreaList::TagIndex::find(std::string_view tag,
                                                       Map::const_iterator none) const {
    const std::uint64_t h = hash(tag);
    const std::uint32_t mark = markOf(h);
    const std::size_t mask = slots_.size() - 1;
    // The loop needs no bound: add keeps at least half of the slots never used, and such a slot
    // ends the search. A slot left by a removed area has mark 1, which markOf never returns (its
    // results are 2 or more), so the search steps over it.
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.mark == 0) return none;
        if (slot.mark == mark && equalNoCase(slot.entry->first, tag)) return slot.entry;
    }
}

void AreaList::TagIndex::add(Map::const_iterator entry) {
    // This comes before the slot is chosen, because growing changes the mask and moves every
    // entry. With 64 slots, 32 may be used; the next add grows the table. The caller must know
    // that the tag is not in the index yet, as nothing here looks for it.
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::uint64_t h = hash(entry->first);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = h & mask;
    while (slots_[at].mark > 1) at = (at + 1) & mask;
    // A slot taken over from a removed area is already counted in used_.
    if (slots_[at].mark == 0) ++used_;
    slots_[at] = Slot{markOf(h), entry};
}

void AreaList::TagIndex::remove(Map::const_iterator entry) {
    // The hash is taken from the map's key, not from the area's own tag, so the slot is found even
    // if that tag was changed in place. The entry must still be in the map.
    const std::uint64_t h = hash(entry->first);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = h & mask; slots_[at].mark != 0; at = (at + 1) & mask)
        if (slots_[at].mark > 1 && slots_[at].entry == entry) {
            // Setting 0 here would end searches too early for tags that were placed beyond this
            // slot when it was taken. The slot stays counted in used_ until the table is rebuilt.
            slots_[at].mark = 1;
            return;
        }
}

void AreaList::TagIndex::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    std::size_t areas = 0;
    // Only live entries count, so rebuilding also gets rid of the slots that removed areas left:
    // 32 used slots with 2 live areas give a table of 64 again. Asking for twice the live areas
    // leaves room enough that the add calls below do not grow it once more.
    for (const Slot& slot : old) areas += slot.mark > 1;
    *this = TagIndex(areas * 2);
    for (const Slot& slot : old)
        if (slot.mark > 1) add(slot.entry);
}

bool AreaList::seekFromHint(std::string_view tag, Map::const_iterator& at) const {
    if (!hint_.valid) return false;
    auto it = std::next(hint_.at);
    // Mostly the very next area.
    if (it != areas_.end() && equalNoCase(it->first, tag)) {
        at = it;
        return true;
    }
    // Steps only go forward, so a tag at or before the last place is left to the caller's full
    // search.
    if (compareNoCase(hint_.at->first, tag) >= 0) return false;
    constexpr int mostSteps = 8;
    for (int step = 0; step < mostSteps; ++step, ++it) {
        // True with an area other than the one sought is an answer too: the tag is not listed, and
        // at is where it would be inserted. With A, B, D listed and the last place at A, a search
        // for C stops at D.
        if (it == areas_.end() || compareNoCase(it->first, tag) >= 0) {
            at = it;
            return true;
        }
    }
    return false;
}

AreaDef* AreaList::find(std::string_view tag) const {
    Map::const_iterator it;
    if (seekFromHint(tag, it)) {
        // When this fails, the tag is known to be missing without a search. The area before it
        // always exists then, because seekFromHint only returns places after the last one.
        if (it != areas_.end() && equalNoCase(it->first, tag)) {
            hint_.at = it;
            return it->second.get();
        }
        // Not listed: the next lookup of the same file starts here.
        hint_.at = std::prev(it);
        return nullptr;
    }
    // The tree answers until the searches cost about what building the index
    // costs (a quarter of the list's size); from then on, the index.
    if (!tags_ && ++searches_ > 64 && searches_ > areas_.size() / 4) {
        // With 100 areas the 65th search builds the index, with 1000 areas the 251st. That search
        // is already answered from it.
        tags_ = std::make_unique<TagIndex>(areas_.size());
        for (auto entry = areas_.cbegin(); entry != areas_.cend(); ++entry) tags_->add(entry);
    }
    // Both ways report a miss as the end of the map. The last place is then left as it was.
    it = tags_ ? tags_->find(tag, areas_.cend()) : areas_.find(tag);
    if (it == areas_.end()) return nullptr;
    hint_.at = it;
    hint_.valid = true;
    return it->second.get();
}

void AreaList::forgetTag(Map::const_iterator entry) {
    if (tags_) tags_->remove(entry);
}

AreaDef* AreaList::insertArea(std::unique_ptr<AreaDef>& area) {
    // A file read in tag order adds each area at the end, or just after the
    // area it added or found last.
    Map::const_iterator it;
    // On success, it is either the area with the same tag or the exact place for the new one. The
    // area passed in must not be null.
    if (!seekFromHint(area->tag, it)) {
        it = areas_.cend();
        // Without a usable last place the end is tried first; the tree is searched only if the
        // last tag does not stand before the new one.
        if (areas_.empty() || compareNoCase(std::prev(it)->first, area->tag) >= 0)
            it = areas_.lower_bound(area->tag);
    }
    if (it != areas_.end() && equalNoCase(it->first, area->tag)) return it->second.get();
    std::string key = area->tag;
    // Taken before the move, which leaves the caller's pointer null. The area itself stays where
    // it is in memory, so the reference still holds for indexArea.
    const AreaDef& added = *area;
    const auto entry = areas_.emplace_hint(it, std::move(key), std::move(area));
    if (tags_) tags_->add(entry);
    hint_.at = entry;
    hint_.valid = true;
    // The link index numbers areas by their position in tag order, and a new area shifts all those
    // after it.
    links_.reset();
    if (paths_) indexArea(added);
    return nullptr;
}

namespace {

// The map entry of an area: by its tag, or, when the tag was changed in place
// (it should go through extract), by walking the list so that the area is
// still found and the list stays whole.
template <typename Map>
typename Map::iterator entryOf(Map& areas, const AreaDef* area) {
    // The pointer decides, not the tag: an unlisted area that shares its tag with a listed one
    // must not take that one out.
    auto it = areas.find(area->tag);
    if (it != areas.end() && it->second.get() == area) return it;
    for (it = areas.begin(); it != areas.end(); ++it)
        if (it->second.get() == area) return it;
    return areas.end();
}

}  // namespace

void AreaList::removeArea(const AreaDef* area) {
    if (area == nullptr) return;
    auto it = entryOf(areas_, area);
    if (it == areas_.end()) return;
    // The path index and the tag index are told first, as they read the area's path and the
    // entry's key, which erasing the entry destroys. After that, area points to nothing.
    if (paths_) unindexArea(*area);
    forgetTag(it);
    hint_.valid = false;
    links_.reset();
    areas_.erase(it);
}

AreaList::iterator AreaList::erase(iterator position) {
    // The position must be that of a listed area, not end(). The result is the area after it, so a
    // loop that erases goes on from there.
    if (paths_) unindexArea(*position);
    forgetTag(position.base());
    hint_.valid = false;
    links_.reset();
    return iterator(areas_.erase(position.base()));
}

void AreaList::clear() {
    areas_.clear();
    tags_.reset();
    // Counting starts anew, so that a refilled list earns its tag index by its own searches.
    searches_ = 0;
    paths_.reset();
    links_.reset();
    hint_.valid = false;
}

std::unique_ptr<AreaDef> AreaList::extract(const AreaDef* area) {
    if (area == nullptr) return nullptr;
    auto it = entryOf(areas_, area);
    if (it == areas_.end()) return nullptr;
    // The path must still be the one that was indexed; a caller changes tag or path only after
    // this call and then inserts the area again.
    if (paths_) unindexArea(*area);
    // Ownership moves out before the entry is erased, otherwise the erase would release the area.
    std::unique_ptr<AreaDef> owned = std::move(it->second);
    forgetTag(it);
    hint_.valid = false;
    links_.reset();
    areas_.erase(it);
    return owned;
}

unsigned long long numberAfter(std::string_view path, std::size_t baseLength) {
    unsigned long long number = 0;
    // Digits are no longer added once the number has reached 100000000000000, so the result has at
    // most 15 digits and cannot overflow. For "ab0042.x" and a base length of 2 the result is 42;
    // a path shorter than the base gives 0.
    for (std::size_t i = baseLength; i < path.size() && path[i] >= '0' && path[i] <= '9'; ++i)
        if (number < 100000000000000ULL) number = number * 10 + (path[i] - '0');
    return number;
}

namespace {

// The key under which equalNoCase-equal texts meet.
std::string lowered(std::string_view text) {
    std::string key(text);
    for (char& c : key) c = lowerAscii(c);
    return key;
}

// Adds to numbered the area when its path is base followed by a number.
void noteNumbered(std::multimap<unsigned long long, const AreaDef*>& numbered,
                  const std::string& loweredBase, const std::string& loweredPath,
                  const AreaDef& area) {
    if (!loweredPath.starts_with(loweredBase)) return;
    const unsigned long long number = numberAfter(loweredPath, loweredBase.size());
    // Neither a path without digits nor one numbered 0 is kept; highestNumberAfter answers 0 for
    // these anyway.
    if (number > 0) numbered.emplace(number, &area);
}

template <typename Multimap, typename Key>
void eraseEntry(Multimap& map, const Key& key, const AreaDef* area) {
    // Several areas may share a path or a number, so the pointer picks the one entry to take out.
    auto [first, last] = map.equal_range(key);
    for (; first != last; ++first)
        if (first->second == area) {
            map.erase(first);
            return;
        }
}

}  // namespace

AreaList::PathIndex& AreaList::pathIndex() const {
    if (!paths_) {
        paths_ = std::make_unique<PathIndex>();
        paths_->byPath.reserve(areas_.size());
        // Only paths are gathered here; the numbers after a base are worked out when
        // highestNumberAfter is first asked for that base.
        for (const auto& [key, area] : areas_) paths_->byPath.emplace(lowered(area->path), area.get());
    }
    return *paths_;
}

void AreaList::indexArea(const AreaDef& area) const {
    const std::string path = lowered(area.path);
    // Every base asked for so far gets the new area, so highestNumberAfter need not walk the paths
    // again.
    for (auto& [base, numbered] : paths_->numbered) noteNumbered(numbered, base, path, area);
    paths_->byPath.emplace(path, &area);
}

void AreaList::unindexArea(const AreaDef& area) const {
    // Both keys are worked out anew from the area's path, so it must equal the one that was
    // indexed; otherwise the entries stay behind.
    const std::string path = lowered(area.path);
    for (auto& [base, numbered] : paths_->numbered)
        if (path.starts_with(base)) eraseEntry(numbered, numberAfter(path, base.size()), &area);
    eraseEntry(paths_->byPath, path, &area);
}

bool AreaList::pathTaken(std::string_view path, std::uint32_t mask) const {
    auto [first, last] = pathIndex().byPath.equal_range(lowered(path));
    // Several areas may have the same path, and one bit in common with mask is enough, whereas
    // findArea wants all bits. A mask of 0 matches nothing.
    for (; first != last; ++first)
        if (first->second->kind & mask) return true;
    return false;
}

unsigned long long AreaList::highestNumberAfter(std::string_view base, std::uint32_t mask) const {
    PathIndex& index = pathIndex();
    const std::string key = lowered(base);
    auto found = index.numbered.find(key);
    if (found == index.numbered.end()) {
        found = index.numbered.emplace(key, std::multimap<unsigned long long, const AreaDef*>{}).first;
        // The whole list is walked once per base. With base "/e/a", the paths "/e/a7" and "/E/A12"
        // are noted as 7 and 12, and the search from the top meets 12 first.
        for (const auto& [path, area] : index.byPath) noteNumbered(found->second, key, path, *area);
    }
    // Kinds change in place (a removed area turns Deleted), so they are
    // checked here rather than in the index.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
        if (it->second->kind & mask) return it->first;
    return 0;
}

std::size_t AreaList::LinkIndex::Hash::operator()(const NetAddress& a) const {
    std::uint64_t h = static_cast<std::uint32_t>(a.zone);
    h = h * 0x9E3779B1u + static_cast<std::uint32_t>(a.net);
    h = h * 0x9E3779B1u + static_cast<std::uint32_t>(a.node);
    h = h * 0x9E3779B1u + static_cast<std::uint32_t>(a.point);
    // High bits are folded into the low ones, as Nodes picks its slot from the low bits alone.
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// The slot of address: found, or taken for it as number next. The caller
// keeps at least half of the slots free.
inline std::uint32_t AreaList::LinkIndex::Nodes::place(const NetAddress& address,
                                                       std::uint32_t next) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = Hash()(address) & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.number == none) {
            slot.address = address;
            slot.number = next;
            ++used_;
            return next;
        }
        if (slot.address == address) return slot.number;
    }
}

// Apart from add, so that add, called for every link of the hub while the
// index is built, is small enough to be written into that loop.
void AreaList::LinkIndex::Nodes::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    used_ = 0;
    for (const Slot& slot : old)
        if (slot.number != none) place(slot.address, slot.number);
}

std::uint32_t AreaList::LinkIndex::Nodes::add(const NetAddress& address, std::uint32_t next) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    return place(address, next);
}

std::uint32_t AreaList::LinkIndex::Nodes::find(const NetAddress& address) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = Hash()(address) & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.number == none) return none;
        if (slot.address == address) return slot.number;
    }
}

AreaList::LinkIndex& AreaList::linkIndex() const {
    if (linksIndexed()) return *links_;
    links_ = std::make_unique<LinkIndex>();
    LinkIndex& index = *links_;
    // The count of additions at building time; linksIndexed compares it with the current one to
    // see whether links were added since.
    index.additions = AddressList::additionCount();
    index.areas.reserve(areas_.size());
    std::size_t linkCount = 0;
    for (const auto& [key, area] : areas_) {
        index.areas.push_back(area.get());
        linkCount += area->links.size();
    }
    // First the node of every link, then each node's part of the flat array
    // (a counting sort): a hub's links are held once more, without a vector
    // per node that grows.
    std::vector<std::uint32_t> nodeOf;
    nodeOf.reserve(linkCount);
    // Each area's link count, for the second pass: it then touches the flat
    // arrays alone, not every area once more.
    std::vector<std::uint32_t> linksOf(index.areas.size());
    std::vector<std::uint32_t> count;
    for (std::size_t position = 0; position < index.areas.size(); ++position) {
        const AddressList& links = index.areas[position]->links;
        linksOf[position] = static_cast<std::uint32_t>(links.size());
        for (const AreaLink& link : links) {
            const auto fresh = static_cast<std::uint32_t>(count.size());
            const std::uint32_t node = index.nodes.add(link.address, fresh);
            // Known nodes have numbers below count.size(), so getting fresh back means that the
            // node is new and needs a counter.
            if (node == fresh) count.push_back(0);
            ++count[node];
            nodeOf.push_back(node);
        }
    }
    index.start.assign(count.size() + 1, 0);
    // Running sums give each node its part. If area 0 links to nodes 0 and 1 and area 1 to node 1,
    // nodeOf is 0, 1, 1, count is 1, 2 and start is 0, 1, 3; positions becomes 0, 0, 1, and node 1
    // owns its last two places.
    for (std::size_t n = 0; n < count.size(); ++n) index.start[n + 1] = index.start[n] + count[n];
    index.positions.resize(nodeOf.size());
    std::vector<std::uint32_t> next(index.start.begin(), index.start.end() - 1);
    std::size_t link = 0;
    // The links are met in the same order as in the first pass, which is what lets link run
    // through nodeOf. As areas go by in ascending order, each node's part comes out ascending, as
    // the merge in areasLinkedTo requires.
    for (std::uint32_t position = 0; position < index.areas.size(); ++position)
        for (std::uint32_t i = 0; i < linksOf[position]; ++i)
            index.positions[next[nodeOf[link++]]++] = position;
    return index;
}

std::vector<AreaDef*> AreaList::areasLinkedTo(const NetAddress& address) const {
    const LinkIndex& index = linkIndex();
    std::vector<std::uint32_t> positions;
    if (const std::uint32_t node = index.nodes.find(address); node != LinkIndex::Nodes::none)
        positions.assign(index.positions.begin() + index.start[node],
                         index.positions.begin() + index.start[node + 1]);
    if (auto added = index.added.find(address); added != index.added.end()) {
        const std::size_t read = positions.size();
        positions.insert(positions.end(), added->second.begin(), added->second.end());
        // Both halves are ascending: 2, 7 from the index and 5, 7 added since become 2, 5, 7. The
        // same area stands in both when its link was removed and then added again.
        std::inplace_merge(positions.begin(), positions.begin() + read, positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
    std::vector<AreaDef*> result;
    result.reserve(positions.size());
    for (std::uint32_t position : positions) result.push_back(index.areas[position]);
    return result;
}

// To be called after each single addition: the index is kept only if it lacks exactly one. If it
// stands at 40 and the count is 41 it is updated; at 42 it is left stale.
void AreaList::noteLink(const AreaDef& area, const NetAddress& address) const {
    // Without an index there is nothing to keep; with one that missed another
    // addition it is built anew on its next use anyway.
    if (!links_ || links_->additions + 1 != AddressList::additionCount()) return;
    LinkIndex& index = *links_;
    // A binary search works because areas is in tag order; the pointer is compared afterwards,
    // since another area may have that tag.
    const auto at = std::lower_bound(index.areas.begin(), index.areas.end(), &area,
                                     [](const AreaDef* a, const AreaDef* b) {
                                         return compareNoCase(a->tag, b->tag) < 0;
                                     });
    if (at == index.areas.end() || *at != &area) return;   // not listed: built anew
    std::vector<std::uint32_t>& added = index.added[address];
    const auto position = static_cast<std::uint32_t>(at - index.areas.begin());
    const auto place = std::lower_bound(added.begin(), added.end(), position);
    if (place == added.end() || *place != position) added.insert(place, position);
    // Only here does the index count as current again. The return above leaves the old count, so
    // that linksIndexed keeps saying no.
    index.additions = AddressList::additionCount();
}

namespace {

bool isOptionSeparator(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// The option text keeps what the tosser's area line can carry; a word that no
// longer fits is left out whole rather than cut into another option.
constexpr std::size_t MaxOptionText = 255;

}  // namespace

// With "-0 -$m500 -p1" the area gets Passthru and SquishFormat and a maxMsgs of 500, and "-p1 " is
// left in options.
void applySquishOptions(std::string& options, AreaDef& area, bool traceMode) {
    std::string remaining;
    std::size_t pos = 0;
    while (pos < options.size()) {
        while (pos < options.size() && isOptionSeparator(options[pos])) ++pos;
        std::size_t end = pos;
        while (end < options.size() && !isOptionSeparator(options[end])) ++end;
        if (end == pos) break;
        // The word is a view into options, so the kept words are gathered in remaining and options
        // is replaced only after the loop.
        const std::string_view word(options.data() + pos, end - pos);
        pos = end;

        if (word == "-0") {
            area.kind |= Passthru;
            continue;
        }
        if (word == "-f") {
            area.kind |= SquishOptionF;
            continue;
        }
        if (word.starts_with("-$")) {
            // Set for every word that starts with "-$". One with an unknown letter, such as "-$x",
            // sets the bit and is also kept in the text.
            area.kind |= SquishFormat;
            const char which = word.size() > 2 ? word[2] : '\0';
            if (traceMode)
                printScreen(format("%.*s %u\n", static_cast<int>(word.size()), word.data(),
                                   static_cast<unsigned>(static_cast<unsigned char>(which))));
            std::int32_t* target = nullptr;
            if (which == 'd') target = &area.days;
            else if (which == 'm') target = &area.maxMsgs;
            else if (which == 's') target = &area.skipMsgs;
            // A plain "-$" is held by the format bit alone, as the tosser line
            // reader holds it: kept as well, it would stand twice on the line.
            if (word.size() == 2) continue;
            if (target != nullptr) {
                // The number starts after three characters, and a target is only set when the
                // third one is there. Values outside 32 bits are held at the nearest limit instead
                // of wrapping.
                const long long value = readDecimal(word.substr(3));
                *target = static_cast<std::int32_t>(
                    value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
                if (traceMode)
                    printScreen(format("%c:%u\n", which, static_cast<unsigned>(*target)));
                continue;
            }
        }
        // The 1 is the blank after the word: with 250 characters kept, a word of 4 still fits and
        // one of 5 does not. A shorter word further on may still be taken.
        if (remaining.size() + word.size() + 1 <= MaxOptionText) {
            appendText(remaining, word);
            appendText(remaining, " ");
        }
    }
    options = std::move(remaining);
}

}  // namespace keldrun
