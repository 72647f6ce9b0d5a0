// The configuration check: reports what the run cannot do without and marks
// the areas that both files define as Managed.
#include "config/readers.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

int checkConfig(Settings& s, const RunState& run) {
    bool failed = s.configFaults > 0;
    auto error = [&](Text text, std::string_view tail) {
        output(LevelError, catalogText(text, tail));
        failed = true;
    };
    auto warning = [&](Text text, std::string_view tail) {
        output(LevelWarning, catalogText(text, tail));
    };

    output(LevelProgress, catalogText(Text::CheckingConfig));

    if (!s.defaultAreaDescr) error(Text::DefaultAreaDescrMissing, "");
    if (!s.rescanCommand) warning(Text::RescanCommandMissing, "");
    if (!s.oldAreasCfg) error(Text::OldAreasCfgMissing, "");
    if (!s.newAreaPath) error(Text::NewAreaPathMissing, "");
    if (s.crashmailCfg && s.squishCfgGiven) error(Text::BothTosserConfigs, "");
    if (s.fidoConfig && (s.crashmailCfg || s.squishCfgGiven)) error(Text::FidoConfigBesideOthers, "");
    // crashmail takes no Squish options: created areas are *.MSG folders.
    if (!s.newAreaFlags && !s.crashmailCfg) error(Text::NewAreaFlagsMissing, "");
    if (s.newAreaGroup == 0) error(Text::NewAreaGroupMissing, "");
    if (s.defaultAreaFlags == 0) warning(Text::DefaultAreaFlagsMissing, "");
    if (s.defaultNodeFlags == 0) warning(Text::DefaultNodeFlagsMissing, "");
    if (!s.defaultNodeGroups) error(Text::DefaultNodeGroupsMissing, "");

    s.nodes.forEach([&](const NodeDef& node) {
        std::string address = formatAddress(node.address);
        if (run.traceMode) output(LevelError, address);
        if (node.password.empty()) error(Text::PasswordMissing, address);
        if (node.groups.empty()) warning(Text::NoGroupsGiven, address);
        if (node.nodeFlags == 0) warning(Text::NoFlagsGiven, address);
        // A link of a node the tosser does not know makes it refuse its file.
        if (s.tosserNodesListed && !s.tosserNodes.findAddress(node.address))
            output(LevelWarning,
                   s.tosserLacksNode(Text::WarningNoNodeInTosserConfig) + ", " + address);
    });

    // The tosser's own robot would answer these requests as well.
    for (const std::string& name : s.tosserRobotNames)
        if (equalNoCase(name, "KELDRUN") || s.aliases.contains(name)) {
            if (s.fidoConfig) warning(Text::HptRobotName, name);
            else warning(Text::TosserRobotNameIsOurs, name);
        }

    for (AreaDef& area : s.areas) {
        if (area.tag.empty()) error(Text::NoAreaNameGiven, "");
        if (area.kind & InSquishCfg) {
            // A pass-through area of crashmail's file has no path at all.
            if (area.path.empty() && !(area.kind & Passthru)) error(Text::NoPathGiven, area.tag);
            if ((area.kind & Echo) && area.links.empty()) warning(Text::NoNodesGiven, area.tag);
        }
        if (area.kind & Echo) {
            if (area.kind & (InMainCfg | FromOldAreasCfg)) {
                if (area.group == 0) error(Text::NoGroupGiven, area.tag);
                if (area.description.empty()) warning(Text::NoDescriptionGiven, area.tag);
                if (area.flags == 0) warning(Text::NoAreaFlagsGiven, area.tag);
            }
            if ((area.kind & InSquishCfg) && !(area.kind & InMainCfg))
                error(Text::AreaNotInMainConfig, area.tag);
            if ((area.kind & InMainCfg) && !(area.kind & InSquishCfg))
                error(Text::AreaNotInSquishConfig, area.tag);
        }
        // Requests in a JAM netmail area of hpt's would go unread.
        if (s.fidoConfig && (area.kind & Net) && (area.kind & JamFormat))
            warning(Text::JamNetmailArea, area.tag);
        if ((area.kind & InMainCfg) && (area.kind & InSquishCfg)) area.kind |= Managed;
    }
    return failed ? 1 : 0;
}

}  // namespace keldrun
