#include "frame/exit_path.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "frame/run.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {
namespace {

RunContext* currentRun = nullptr;

// Squish limits of -1 ("not given") print as the largest unsigned number, as
// the dump has always shown them.
unsigned limitValue(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Links with one of the state bits, each compacted against the one printed
// before it (the first against reference, or in full without one).
std::string linkListText(const AddressList& links, std::uint16_t stateBit,
                         const NetAddress* reference, bool keepNet, const char* prefix,
                         NetAddress* lastPrinted) {
    std::string text;
    bool haveReference = reference != nullptr;
    NetAddress previous = reference ? *reference : NetAddress{};
    for (const AreaLink& link : links) {
        if (!(link.state & stateBit)) continue;
        text.append(prefix);
        text.append(haveReference ? formatAddress(compactAddress(link.address, previous, keepNet))
                                  : formatAddress(link.address));
        text.push_back(' ');
        previous = link.address;
        haveReference = true;
    }
    if (lastPrinted && haveReference) *lastPrinted = previous;
    return text;
}

void dumpArea(const AreaDef& area, const Settings& settings) {
    output(LevelProgress, format("Echo : %s %s", area.tag.c_str(), area.path.c_str()));
    // An area without a group shows a blank in the group column.
    output(LevelProgress, format("Group: %c d%u m%u s%u", area.group ? area.group : ' ',
                                 limitValue(area.days), limitValue(area.maxMsgs),
                                 limitValue(area.skipMsgs)));
    if (area.flags) output(LevelProgress, "Flag : " + areaFlagsText(area.flags));
    if (!area.description.empty())
        output(LevelProgress, "Descr: \"" + area.description + "\"");
    if (!area.squishOptions.empty()) output(LevelProgress, "SFlag: " + area.squishOptions);
    if (area.uplink) output(LevelProgress, "Link : " + formatAddress(*area.uplink));
    // The AKA, where the area has one, is what the link lists are written
    // against; otherwise the main address is.
    NetAddress reference = settings.mainAddress();
    if (area.aka) {
        output(LevelProgress, "AKA  : " + formatAddress(*area.aka));
        reference = *area.aka;
    }
    if (area.links.empty()) return;
    output(LevelProgress, "Only : " + linkListText(area.links, ReadOnly, &reference, true,
                                                   "-x", &reference));
    output(LevelProgress, "Node : " + linkListText(area.links, Active, &reference, false, "",
                                                   &reference));
    output(LevelProgress,
           "Pass : " + linkListText(area.links, Passive, nullptr, false, "", nullptr));
}

void dumpAvailableArea(const AreaDef& area) {
    output(LevelProgress, format("Avail: %s %s", area.tag.c_str(), area.path.c_str()));
    if (!area.description.empty())
        output(LevelProgress, "Desc : \"" + area.description + "\"");
    if (!area.links.empty())
        output(LevelProgress,
               "Nodes: " + linkListText(area.links, Active, nullptr, false, "", nullptr));
}

void countLine(std::size_t count) {
    output(LevelProgress, format("%u %s", unsigned(count), std::string(catalogText(344)).c_str()));
}

}  // namespace

std::string exitText(int code) {
    switch (code) {
    case 0: return std::string(catalogText(261));
    case 1: return std::string(catalogText(262));
    case 2: return std::string(catalogText(263));
    case 3: return std::string(catalogText(264));
    case 4: return std::string(catalogText(265));
    case 5: return std::string(catalogText(354));
    case 6: return std::string(catalogText(357));
    case 99: return "Error: Can not initiate Desktop";
    default: return std::string(catalogText(267));
    }
}

int finishRun(RunContext& context, int code) {
    Settings& settings = context.settings;
    const std::string text = exitText(code);
    if (code == 0) code = settings.normalExitLevel;

    printScreen("\n");
    output(LevelError, format("Errorlevel %u : ", unsigned(code)) + text);

    closeMessageBaseStep(context);
    releaseTosserLockStep(context);

    // Release the area lists; under /T show what the run leaves behind.
    if (settings.traceMode) {
        for (const AreaDef& area : settings.areas) dumpArea(area, settings);
        countLine(settings.areas.size());
    }
    settings.areas.clear();
    if (settings.traceMode) {
        for (const AreaDef& area : settings.availableAreas) dumpAvailableArea(area);
        countLine(settings.availableAreas.size());
    }
    settings.availableAreas.clear();

    closeLog();
    releaseInstanceLockStep(context);
    return code;
}

void setCurrentRun(RunContext* context) { currentRun = context; }

void terminate(RunContext& context, int code) {
    const int exitCode = finishRun(context, code);
    std::fflush(stdout);
    std::exit(exitCode);
}

void terminate(int code) {
    // Before the entry has set up its run (not the case in the program) there
    // is nothing to release but the output.
    static RunContext* fallback = new RunContext;
    terminate(currentRun ? *currentRun : *fallback, code);
}

}  // namespace keldrun
