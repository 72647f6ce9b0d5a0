// Area removal: deleteArea and the DELETE run (see operations.h).
#include <string>

#include "areas/operations.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"

namespace keldrun {

void deleteArea(Settings& settings, RunState& run, AreaDef& area) {
    area.kind &= ~static_cast<std::uint32_t>(InSquishCfg | InMainCfg | Managed);
    area.kind |= FromOldAreasCfg | Deleted;
    settings.newAreaNotifyEcho.remove(area.tag);
    run.mainConfigChanged = true;
    run.squishConfigChanged = true;
}

void deletePassthruAreas(Settings& settings, RunState& run) {
    output(LevelProgress, catalogText(Text::SearchingPassthruWithoutDownlink));
    for (AreaDef& area : settings.areas) {
        if ((area.kind & (Managed | Echo)) != (Managed | Echo) || area.links.size() != 1) continue;
        if (area.flags & AreaPlusU) {
            output(LevelChange, catalogText(Text::AreaHasUFlag, area.tag));
            continue;
        }
        if (!(area.kind & Passthru) && !isAreaFlagOn(area.flags, 'D', settings.defaultAreaFlags))
            continue;

        // The one link left is taken for the uplink only when none is recorded;
        // the unsubscribe request goes to the recorded uplink whoever is linked.
        if (!area.uplink) area.uplink = area.links.front().address;
        const NodeDef* uplink = settings.nodes.findNode(*area.uplink);
        if (uplink != nullptr && !settings.isOwnAddress(uplink->address))
            run.queueLinkRequest(uplink->address, area.aka, "-" + area.tag + "\r");
        output(LevelChange, catalogText(Text::DeletingUnlinkedArea, area.tag));
        deleteArea(settings, run, area);
    }
}

}  // namespace keldrun
