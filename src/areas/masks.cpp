// Linking by area mask (see masks.h).
#include "areas/masks.h"

#include <string>

#include "areas/operations.h"
#include "config/tags.h"
#include "model/catalog.h"
#include "model/text.h"

namespace keldrun {

void countLine(Settings& settings, unsigned count) {
    if (count == 0) {
        reportLine(settings, catalogText(322));
        return;
    }
    reportLine(settings, format("%u %s", count, std::string(catalogText(344)).c_str()));
}

unsigned linkByMask(Settings& settings, std::string_view mask, const NodeDef& node, bool connect,
                    bool rescan) {
    unsigned count = 0;
    for (AreaDef& area : settings.areas) {
        if ((area.kind & (Managed | Echo)) != (Managed | Echo)) continue;
        if (!matchesMask(area.tag, mask)) continue;
        const std::optional<LinkMode> mode = linkModeFor(accessCheck(settings, area, node));
        if (!mode) continue;
        if (!connect) {
            count += unlinkNode(settings, area, node, *mode, false);
            continue;
        }
        if (linkNode(settings, area, node, *mode, false) == 0) continue;
        ++count;
        if (rescan && *mode != OwnSystem) rescanArea(settings, area, node);
    }
    countLine(settings, count);
    return count;
}

}  // namespace keldrun
