#include "model/area.h"

#include <cstdint>

#include "model/output.h"

namespace keldrun {

std::unique_ptr<AreaDef> newArea() { return std::make_unique<AreaDef>(); }

int AreaList::findArea(std::string_view tag, std::uint32_t mask, AreaDef** found) const {
    if (found != nullptr) *found = nullptr;
    if (tag.empty()) {
        // No tag: the first area in tag order that has every bit of the mask.
        for (const auto& [key, area] : areas_) {
            if (area->tag.empty()) continue;
            if (mask == 0) return 2;
            if ((area->kind & mask) == mask) {
                if (found != nullptr) *found = area.get();
                return 0;
            }
        }
        return 1;
    }
    auto it = areas_.find(tag);
    if (it == areas_.end()) return 1;
    AreaDef* area = it->second.get();
    if (mask != 0 && (area->kind & mask) != mask) return 1;
    if (found != nullptr) *found = area;
    return 0;
}

AreaDef* AreaList::find(std::string_view tag) const {
    auto it = areas_.find(tag);
    return it == areas_.end() ? nullptr : it->second.get();
}

AreaDef* AreaList::insertArea(std::unique_ptr<AreaDef>& area) {
    auto it = areas_.lower_bound(area->tag);
    if (it != areas_.end() && equalNoCase(it->first, area->tag)) return it->second.get();
    std::string key = area->tag;
    areas_.emplace_hint(it, std::move(key), std::move(area));
    return nullptr;
}

namespace {

// The map entry of an area: by its tag, or, when the tag was changed in place
// (it should go through extract), by walking the list so that the area is
// still found and the list stays whole.
template <typename Map>
typename Map::iterator entryOf(Map& areas, const AreaDef* area) {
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
    if (it != areas_.end()) areas_.erase(it);
}

std::unique_ptr<AreaDef> AreaList::extract(const AreaDef* area) {
    if (area == nullptr) return nullptr;
    auto it = entryOf(areas_, area);
    if (it == areas_.end()) return nullptr;
    std::unique_ptr<AreaDef> owned = std::move(it->second);
    areas_.erase(it);
    return owned;
}

namespace {

bool isOptionSeparator(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// The option text keeps what the tosser's area line can carry; a word that no
// longer fits is left out whole rather than cut into another option.
constexpr std::size_t MaxOptionText = 255;

}  // namespace

void applySquishOptions(std::string& options, AreaDef& area, bool traceMode) {
    std::string remaining;
    std::size_t pos = 0;
    while (pos < options.size()) {
        while (pos < options.size() && isOptionSeparator(options[pos])) ++pos;
        std::size_t end = pos;
        while (end < options.size() && !isOptionSeparator(options[end])) ++end;
        if (end == pos) break;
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
                const long long value = readDecimal(word.substr(3));
                *target = static_cast<std::int32_t>(
                    value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
                if (traceMode)
                    printScreen(format("%c:%u\n", which, static_cast<unsigned>(*target)));
                continue;
            }
        }
        if (remaining.size() + word.size() + 1 <= MaxOptionText) {
            appendText(remaining, word);
            appendText(remaining, " ");
        }
    }
    options = std::move(remaining);
}

}  // namespace keldrun
