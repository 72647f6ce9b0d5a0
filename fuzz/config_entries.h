// The entry functions of the configuration fuzz targets, shared by the
// libFuzzer programs (fuzz/config_fuzz.cpp, fuzz/arealists_fuzz.cpp) and the
// corpus replay test (tests/robot/fuzz_replay_test.cpp).
//
// Each works in its own mail system folder (workspace.h) and drives the
// readers and writers as a run does; a broken promise traps, so the fuzzer
// reports it like a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "areas/areasbbs.h"
#include "config/readers.h"
#include "config/squishwriter.h"
#include "config/tags.h"
#include "config/tosserconfig.h"
#include "config/writeback.h"
#include "model/settings.h"
#include "platform/files.h"
#include "workspace.h"

namespace keldrun::fuzz {

// The files of a mail system, in the order an input gives them.
inline constexpr const char* systemFileNames[] = {"KELDRUN.CFG", "SQUISH.CFG", "OLDAREAS.CFG",
                                                  "a.inc", "b.inc"};
// What separates the files in an input.
inline constexpr std::string_view fileSeparator = "\n~\n";

// Reads the system in the current folder as a run does; true when the check
// passes, so that the run could write it back.
inline bool readSystem(Settings& settings, RunState& run) {
    if (readMainConfig(settings, run, run.configFileName) != 0) return false;
    if (settings.oldAreasCfg) readOldAreasConfig(settings, *settings.oldAreasCfg);
    // The second file is crashmail's prefs when KELDRUN.CFG says CRASHMAILCFG.
    if (readTosserConfig(settings) != 0) return false;
    return checkConfig(settings, run) == 0;
}

// The write-back of a run with /W.
inline int writeSystem(Settings& settings) {
    closeLog();
    RunState withW;
    withW.squishConfigChanged = withW.mainConfigChanged = true;
    return writeBack(settings, withW).code;
}

// Whether the log file the configuration names is one of the files read: a
// run that logs into its own configuration changes it behind the writers'
// back, which they refuse, rightly.
inline bool logsIntoConfiguration(const Settings& settings) {
    if (!settings.logFile) return false;
    const std::string log = resolveExistingPath(*settings.logFile);
    for (const ConfigFileRead& file : settings.configFiles.filesRead())
        if (resolveExistingPath(file.name) == log) return true;
    return false;
}

// A whole configuration: KELDRUN.CFG, SQUISH.CFG (read as crashmail's prefs
// with "CRASHMAILCFG SQUISH.CFG"), OLDAREAS.CFG and two files to include, separated by fileSeparator (missing parts are missing files).
// A system that passes the check is written back; read again, it passes again,
// and a second write-back leaves every file as the first one wrote it (but
// for line ends, see below).
inline int configEntry(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!namesStayInside(input)) return 0;
    Workspace::Scope scope;
    const auto parts = splitInput(input, fileSeparator, std::size(systemFileNames));
    for (std::size_t i = 0; i < parts.size(); ++i) writeFile(systemFileNames[i], parts[i]);

    Settings first;
    RunState firstRun;
    firstRun.squishConfigChanged = firstRun.mainConfigChanged = true;
    if (!readSystem(first, firstRun) || logsIntoConfiguration(first)) return 0;
    if (writeSystem(first) != 0) return 0;

    Settings second;
    RunState secondRun;
    secondRun.squishConfigChanged = secondRun.mainConfigChanged = true;
    require(readSystem(second, secondRun));
    // Line ends aside: generated lines end as the first line of the file
    // does, and a file of mixed line ends whose first line the first
    // write-back dropped has another first line the second time.
    auto contents = [](const std::string& name) {
        std::string text = readFile(resolveExistingPath(name));
        std::erase(text, '\r');
        return text;
    };
    std::map<std::string, std::string> written;
    for (const ConfigFileRead& file : second.configFiles.filesRead())
        written[file.name] = contents(file.name);
    if (second.oldAreasCfg) written[*second.oldAreasCfg] = contents(*second.oldAreasCfg);
    require(writeSystem(second) == 0);
    for (const auto& [name, text] : written) require(contents(name) == text);
    return 0;
}

// The hub the area list entries work on: two uplinks with lists, a few areas.
inline void writeListHub() {
    writeFile("KELDRUN.CFG",
              "ADDRESS 2:240/1\r\nLOGFILE KELDRUN.LOG\r\nNETMAIL netmail/\r\n"
              "OLDAREASCFG OLDAREAS.CFG\r\nDEFAULTAREADESCR \"Keine Beschreibung\"\r\n"
              "DEFAULTAREAFLAGS +R\r\nDEFAULTNODEFLAGS +K\r\nDEFAULTNODEGROUPS A\r\n"
              "NEWAREAPATH msgbase/\r\nNEWAREAFLAGS -$\r\nNEWAREAGROUP A\r\n"
              "RESCANCOMMAND true\r\n"
              "NODEDEF 2:240/5\r\n  Password: UP5\r\n  Groups: AB\r\n  AreasBbs: uplink.lst\r\n"
              "  NewAreaGroup: B\r\nEND\r\n"
              "NODEDEF 1:100/7\r\n  Password: UP7\r\n  Groups: A\r\n  AreasBbs: other.lst\r\nEND\r\n"
              "NODE 2:240/10 PW10 A +K \"Dora\"\r\n"
              "ECHOAREA OS2.GER A \"OS/2 deutsch\" #2:240/5\r\n"
              "ECHOAREA LINUX.GER A \"Keine Beschreibung\" #2:240/5\r\n"
              "ECHOAREA FIDO.GER B \"\" #2:240/5\r\n"
              "ECHOAREA PASCAL.GER C \"Pascal; mit Semikolon\" +R\r\n"
              "NEWAREAPLACE\r\n");
    writeFile("SQUISH.CFG",
              "ADDRESS 2:240/1\r\nNETAREA NETMAIL netmail\r\n"
              "ECHOAREA OS2.GER msgbase/os2 -$ 2:240/5 2:240/10\r\n"
              "ECHOAREA LINUX.GER msgbase/linux -$ 2:240/5\r\n"
              "ECHOAREA FIDO.GER msgbase/fido -$ 2:240/5 -x2:240/10\r\n"
              "ECHOAREA PASCAL.GER msgbase/pascal -0 2:240/5\r\n");
    writeFile("OLDAREAS.CFG", "ECHOAREA OLD.GER A \"alt\" +R\r\n");
    writeFile("other.lst", "NEU.GER \"Neu\"\r\nOS2.GER\r\nWELT.GER Die Welt\r\n");
}

// The managed echo areas' descriptions, by tag.
inline std::map<std::string, std::string> descriptions(const Settings& settings) {
    std::map<std::string, std::string> found;
    for (const AreaDef& area : settings.areas)
        if ((area.kind & (Managed | Echo)) == (Managed | Echo)) found[area.tag] = area.description;
    return found;
}

// An area list of the hub. The first byte picks what reads it: even, an
// uplink's area list (uplink.lst); odd, the list DESCRIBE takes descriptions
// from (with OVER when bit 1 is set; bit 2 picks the layout AREA writes).
//
// Uplink list: every offered area has a tag a configuration line can carry, a
// description without control bytes, is no area of the hub and lists an
// offering uplink. DESCRIBE: the descriptions it took are written back and
// read again unchanged, and an AREA list of them taken again changes none.
inline int areaListEntry(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view list(reinterpret_cast<const char*>(data) + 1, size - 1);
    Workspace::Scope scope;
    writeListHub();
    Settings settings;
    RunState run;
    run.mainConfigChanged = true;
    require(readSystem(settings, run));
    if ((data[0] & 1) == 0) {
        writeFile("uplink.lst", list);
        loadUplinkLists(settings, run);
        for (const AreaDef& offer : settings.availableAreas) {
            require(carriableTag(offer.tag));
            for (const char c : offer.description) require(static_cast<unsigned char>(c) >= 32);
            const AreaDef* local = settings.areas.find(offer.tag);
            require(local == nullptr || !(local->kind & (InSquishCfg | InMainCfg)));
            require(!offer.links.empty());
        }
        return 0;
    }

    writeFile("AREAS.BBS", list);
    if (importDescriptions(settings, run, "AREAS.BBS", (data[0] & 2) ? "OVER" : "") < 0) return 0;
    const std::map<std::string, std::string> taken = descriptions(settings);
    require(writeSystem(settings) == 0);
    Settings again;
    RunState againRun;
    require(readSystem(again, againRun));
    require(descriptions(again) == taken);
    // Layout 5 quotes the descriptions; layout 7 writes them bare, so their
    // blanks at either end are lost.
    const bool bare = (data[0] & 4) != 0;
    require(exportAreas(again, "LIST.OUT", bare ? "7" : "5", "") == 0);
    require(importDescriptions(again, againRun, "LIST.OUT", "OVER") >= 0);
    for (const auto& [tag, description] : descriptions(again)) {
        const std::string& before = taken.at(tag);
        if (bare) {
            const std::size_t first = before.find_first_not_of(' ');
            const std::string trimmed =
                first == std::string::npos ? "" : before.substr(first, before.find_last_not_of(' ') + 1 - first);
            require(description == before || description == trimmed);
        } else {
            require(description == before);
        }
    }
    return 0;
}

}  // namespace keldrun::fuzz
