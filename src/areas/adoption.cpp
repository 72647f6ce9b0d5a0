// Taking the tosser's areas into KELDRUN.CFG (see adoption.h).
#include "areas/adoption.h"

#include "config/arealine.h"
#include "config/tags.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

unsigned adoptTosserAreas(Settings& settings, RunState& run) {
    output(LevelProgress, catalogText(Text::AdoptingAreas));
    unsigned taken = 0;
    for (AreaDef& area : settings.areas) {
        if ((area.kind & (InSquishCfg | Echo | InMainCfg)) != (InSquishCfg | Echo)) continue;
        if (!carriableTag(area.tag)) {
            output(LevelError, catalogText(Text::InvalidAreaNameRefused, shownTag(area.tag)));
            continue;
        }
        // Created: the line goes where the areas created in a run go.
        area.kind |= InMainCfg | Created;
        area.group = settings.newAreaGroup;
        area.flags = settings.defaultAreaFlags;
        // The tosser's own description, held here: the text seen through
        // lineSafeText must outlive the view.
        const std::string given = area.tosser->description.value_or("");
        const std::string_view description = lineSafeText(given, true);
        area.description = !description.empty() ? std::string(description)
                                                 : settings.defaultAreaDescr.value_or("");
        if (area.tosser->feed && area.links.findAddress(*area.tosser->feed))
            area.uplink = area.tosser->feed;
        output(LevelChange, catalogText(Text::AdoptingArea, area.tag));
        ++taken;
    }
    output(LevelChange, format(std::string(catalogText(Text::AreasAdopted)).c_str(), taken));
    if (taken > 0) run.mainConfigChanged = true;
    return taken;
}

}  // namespace keldrun
