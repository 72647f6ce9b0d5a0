// The uplinks' area lists: the areas other systems offer, loaded into
// availableAreas when the AVAIL list or the creation of an offered area needs
// them.
#include <algorithm>

#include "config/readers.h"
#include "config/reading.h"
#include "config/syntax.h"
#include "config/tags.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {
void loadUplinkLists(Settings& settings, const RunState& run, ConfigSource& source) {
    for (NodeDef* node : settings.nodes.inListOrder()) {
        output(LevelProgress, catalogText(Text::ProcessingNode, formatAddress(node->address)));
        if (!node->areasBbs.empty()) readUplinkList(settings, run, *node, source);
    }
}

int readUplinkList(Settings& settings, const RunState& run, const NodeDef& node,
                   ConfigSource& source) {
    ReadingPlace place(settings, source);
    std::string contents;
    if (place.enter(node.areasBbs, false, contents) != 0) return 1;
    output(LevelProgress, catalogText(Text::Reading, node.areasBbs));
    LineReader lines(contents);
    ConfigLine entry;
    while (readConfigLine(lines, entry) != LineKind::End) {
        place.setLine(entry.line.number);
        std::string_view tag = entry.keyword;
        // Tags come from other systems: one the configuration could not carry
        // back is refused, never stored.
        if (!carriableTag(tag)) {
            output(LevelError,
                   catalogText(Text::InvalidAreaNameRefused, shownTag(tag)) + place.where());
            continue;
        }
        if (const AreaDef* local = settings.areas.find(tag);
            local != nullptr && (local->kind & (InSquishCfg | InMainCfg)))
            continue;

        AreaDef* offer = settings.availableAreas.find(tag);
        if (offer == nullptr) {
            auto area = newArea();
            area->tag = std::string(tag);
            area->kind = Available;
            std::string_view rest = entry.arguments;
            if (std::size_t quote = rest.find('"'); quote != std::string_view::npos) {
                rest.remove_prefix(quote + 1);
                rest = rest.substr(0, rest.find('"'));
            }
            // The description goes into list mails: a control byte there (a
            // NUL, a carriage return starting a line of its own, a kludge
            // mark) ends it, as it would end a tag.
            const auto control = std::find_if(rest.begin(), rest.end(), [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return byte < 32 || byte == 127;
            });
            area->description = std::string(rest.begin(), control);
            area->uplink = node.address;
            area->group = node.newAreaGroup ? node.newAreaGroup : settings.newAreaGroup;
            area->flags = settings.defaultAreaFlags;
            offer = area.get();
            settings.availableAreas.insertArea(area);
        }
        // The offering uplinks stay in the order their lists were read: the
        // first of them is the area's uplink, and AVAIL takes the group of the
        // first one the requester may use.
        offer->links.appendUnique(node.address, Active);
        if (run.traceMode)
            output(LevelProgress,
                   format("New %u:%u/%u.%u %-20s ", node.address.zone, node.address.net,
                          node.address.node, node.address.point,
                          std::string(tag).c_str()));
    }
    place.leave();
    return 0;
}

}  // namespace keldrun
