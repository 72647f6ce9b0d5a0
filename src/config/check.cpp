// The configuration check: reports what the run cannot do without and marks
// the areas that both files define as Managed.
#include "config/readers.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

int checkConfig(Settings& s) {
    bool failed = s.configFaults > 0;
    auto error = [&](int text, std::string_view tail) {
        output(LevelError, catalogText(text, tail));
        failed = true;
    };
    auto warning = [&](int text, std::string_view tail) {
        output(LevelWarning, catalogText(text, tail));
    };

    output(LevelProgress, catalogText(280));

    if (!s.defaultAreaDescr) error(282, "");
    if (!s.rescanCommand) warning(291, "");
    if (!s.oldAreasCfg) error(284, "");
    if (!s.newAreaPath) error(285, "");
    if (s.crashmailCfg && s.squishCfgGiven)
        error(0, "Fehler: SQUISHCFG und CRASHMAILCFG zusammen, nur eins erlaubt !");
    if (s.fidoConfig && (s.crashmailCfg || s.squishCfgGiven)) error(432, "");
    // crashmail takes no Squish options: created areas are *.MSG folders.
    if (!s.newAreaFlags && !s.crashmailCfg) error(286, "");
    if (s.newAreaGroup == 0) error(287, "");
    if (s.defaultAreaFlags == 0) warning(288, "");
    if (s.defaultNodeFlags == 0) warning(289, "");
    if (!s.defaultNodeGroups) error(290, "");

    s.nodes.forEach([&](const NodeDef& node) {
        std::string address = formatAddress(node.address);
        if (s.traceMode) output(LevelError, address);
        if (node.Password.empty()) error(292, address);
        if (node.Groups.empty()) warning(293, address);
        if (node.NodeFlags == 0) warning(294, address);
        // A link of a node the tosser does not know makes it refuse its file.
        if (s.tosserNodesListed && !s.tosserNodes.findAddress(node.address))
            warning(0, "Warnung: Kein " + std::string(s.tosserNodeKeyword()) + " in " +
                           s.tosserCfg() + ", " + address);
    });

    // The tosser's own robot would answer these requests as well.
    for (const std::string& name : s.tosserRobotNames)
        if (equalNoCase(name, "KELDRUN") || s.aliases.contains(name)) {
            if (s.fidoConfig) warning(437, name);
            else warning(0, "Warnung: AREAFIXNAME ist ein Name des Robots, " + name);
        }

    for (AreaDef& area : s.areas) {
        if (area.tag.empty()) error(299, "");
        if (area.kind & InSquishCfg) {
            // A pass-through area of crashmail's file has no path at all.
            if (area.path.empty() && !(area.kind & Passthru)) error(300, area.tag);
            if ((area.kind & Echo) && area.links.empty()) warning(296, area.tag);
        }
        if (area.kind & Echo) {
            if (area.kind & (InMainCfg | FromOldAreasCfg)) {
                if (area.group == 0) error(301, area.tag);
                if (area.description.empty()) warning(297, area.tag);
                if (area.flags == 0) warning(298, area.tag);
            }
            if ((area.kind & InSquishCfg) && !(area.kind & InMainCfg)) error(302, area.tag);
            if ((area.kind & InMainCfg) && !(area.kind & InSquishCfg)) error(303, area.tag);
        }
        // Requests in a JAM netmail area of hpt's would go unread.
        if (s.fidoConfig && (area.kind & Net) && (area.kind & JamFormat)) warning(436, area.tag);
        if ((area.kind & InMainCfg) && (area.kind & InSquishCfg)) area.kind |= Managed;
    }
    return failed ? 1 : 0;
}

}  // namespace keldrun
