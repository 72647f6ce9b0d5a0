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

// Squish limits of -1 ("not given") print as the largest unsigned number, as
// the dump has always shown them.
unsigned limitValue(std::int32_t value) { return static_cast<std::uint32_t>(value); }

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
    // Each printed link becomes the reference of the next line.
    output(LevelProgress, "Only : " + formatAddressList(area.links, {.stateBits = ReadOnly,
                                                                     .start = &reference,
                                                                     .keepNet = true,
                                                                     .prefix = "-x",
                                                                     .lastWritten = &reference}));
    output(LevelProgress, "Node : " + formatAddressList(area.links, {.stateBits = Active,
                                                                     .start = &reference,
                                                                     .lastWritten = &reference}));
    output(LevelProgress, "Pass : " + formatAddressList(area.links, {.stateBits = Passive}));
}

void dumpAvailableArea(const AreaDef& area) {
    output(LevelProgress, format("Avail: %s %s", area.tag.c_str(), area.path.c_str()));
    if (!area.description.empty())
        output(LevelProgress, "Desc : \"" + area.description + "\"");
    if (!area.links.empty())
        output(LevelProgress,
               "Nodes: " + formatAddressList(area.links, {.stateBits = Active}));
}

void countLine(std::size_t count) {
    output(LevelProgress,
           format("%u %s", unsigned(count), std::string(catalogText(Text::AreasHandled)).c_str()));
}

}  // namespace

std::string exitText(int code) {
    switch (code) {
    case 0: return std::string(catalogText(Text::ExitNoError));
    case 1: return std::string(catalogText(Text::ExitMainConfigMissing));
    case 2: return std::string(catalogText(Text::ExitSquishConfigMissing));
    case 3: return std::string(catalogText(Text::ExitConfigFaulty));
    case 4: return std::string(catalogText(Text::ExitCommandLineError));
    case 5: return std::string(catalogText(Text::ExitMessageBase));
    case 6: return std::string(catalogText(Text::ExitConfigNotSaved));
    case 99: return "Error: Can not initiate Desktop";
    default: return std::string(catalogText(Text::ExitUnknownError));
    }
}

int finishRun(RunContext& context, int code) {
    Settings& settings = context.settings;
    const std::string text = exitText(code);
    if (code == 0) code = context.run.normalExitLevel;

    printScreen("\n");
    output(LevelError, format("Errorlevel %u : ", unsigned(code)) + text);

    closeMessageBaseStep(context);
    releaseTosserLockStep(context);

    // Under /T show what the run leaves behind, releasing the area lists.
    // Otherwise the process's end gives their memory back at once, where
    // releasing a large hub's areas one by one would cost the run
    // milliseconds.
    if (context.run.traceMode) {
        for (const AreaDef& area : settings.areas) dumpArea(area, settings);
        countLine(settings.areas.size());
        settings.areas.clear();
        for (const AreaDef& area : settings.availableAreas) dumpAvailableArea(area);
        countLine(settings.availableAreas.size());
        settings.availableAreas.clear();
    }

    closeLog();
    releaseInstanceLockStep(context);
    return code;
}

void terminate(RunContext& context, int code) {
    const int exitCode = finishRun(context, code);
    flushOutput();
    std::exit(exitCode);
}

}  // namespace keldrun
