// Linking by area mask (see masks.h).
#include "areas/masks.h"

#include <string>

#include "areas/operations.h"
#include "config/tags.h"
#include "model/catalog.h"
#include "model/text.h"

namespace keldrun {

// Walks the area list once: inScope picks the areas, accessCheck yields the link mode, linkNode or
// unlinkNode acts, and their 0 or 1 results add up to the count answered last.
void countLine(Reply& reply, unsigned count) {
    if (count == 0) {
        reportLine(reply, catalogText(Text::NoMatchingAreas));
        return;
    }
    reportLine(reply,
               format("%u %s", count, std::string(catalogText(Text::AreasHandled)).c_str()));
}

unsigned linkEachArea(Settings& settings, RunState& run, Reply& reply, const NodeDef& node,
                      bool connect, bool rescan,
                      const std::function<bool(const AreaDef&)>& inScope) {
    unsigned count = 0;
    for (AreaDef& area : settings.areas) {
        if (!inScope(area)) continue;
        const std::optional<LinkMode> mode = linkModeFor(accessCheck(settings, area, node));
        // Tests for an empty optional, not for zero: OwnSystem is 0 and must still get through.
        if (!mode) continue;
        if (!connect) {
            count += unlinkNode(run, reply, area, node, *mode, false);
            continue;
        }
        if (linkNode(settings, run, reply, area, node, *mode, false) == 0) continue;
        ++count;
        // Has to follow linkNode, since rescanArea refuses a node it doesn't find among the area's
        // links.
        if (rescan && *mode != OwnSystem) rescanArea(settings, run, reply, area, node);
    }
    countLine(reply, count);
    return count;
}

unsigned linkByMask(Settings& settings, RunState& run, Reply& reply, std::string_view mask,
                    const NodeDef& node, bool connect, bool rescan) {
    return linkEachArea(settings, run, reply, node, connect, rescan, [mask](const AreaDef& area) {
        // Comparing with both bits matters: a plain nonzero test would also take areas having just
        // one of them.
        return (area.kind & (Managed | Echo)) == (Managed | Echo) && matchesMask(area.tag, mask);
    });
}

}  // namespace keldrun
