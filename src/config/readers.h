// Reading the configuration files into the model.
//
// Calling sequence of a run (the tosser's lock is held around the third call):
//
//   readMainConfig(settings, settings.configFileName)   1 -> exit code 1
//   readOldAreasConfig(settings, *settings.oldAreasCfg)  result not examined
//   readTosserConfig(settings) (tosserconfig.h)          1 -> exit code 2
//     (readSquishConfig, crashmail's prefs with CRASHMAILCFG, hpt's
//     fidoconfig with FIDOCONFIG)
//   checkConfig(settings)                                1 -> exit code 3
//
// Each reader takes every file whole through a ConfigSource (the disk unless a
// test gives another) and reads it once. Problems of single lines are reported
// through output() with the catalogue text first, then the file and line number
// ("Fehler: Unbekanntes Schlüsselwort, FOO (KELDRUN.CFG:12)"), and reading goes
// on with the next line; only a file that cannot be opened ends a reader with 1.
//
// INCLUDE, in the main configuration file and in SQUISH.CFG, reads the named
// file at that point with the same rules; a file that is already being read
// (directly or through other files) is refused with a level-3 line naming it.
//
// Addresses written without a zone are read on top of the main address (the
// first ADDRESS). A line that needs it before any ADDRESS is known is reported
// at level 3, its missing parts are read as 0, and settings.configFaults is
// counted up so that the configuration check fails: such an address would be
// wrong, and a write-back would make it permanent.
#pragma once

#include <string>

#include "config/source.h"
#include "model/settings.h"

namespace keldrun {

// The main configuration file and the files it includes. Makes the log mask
// unset before reading, opens the log file (LOGFILE, else KELDRUN.LOG) and runs
// the finishing steps after the last line. 0, or 1 when the file cannot be
// opened (for reading and writing).
int readMainConfig(Settings& settings, const std::string& fileName,
                   ConfigSource& source = fileSource());

// The old areas file. 0, or 1 when it cannot be opened.
int readOldAreasConfig(Settings& settings, const std::string& fileName,
                       ConfigSource& source = fileSource());

// SQUISH.CFG and the files it includes, merged into the area list. 0, or 1 when
// the file cannot be opened.
int readSquishConfig(Settings& settings, const std::string& fileName,
                     ConfigSource& source = fileSource());

// Reports missing settings, incomplete node definitions and areas defined in
// only one of the two files; marks areas of both files Managed. 0 usable, 1 when
// any error was reported (also one counted in settings.configFaults).
int checkConfig(Settings& settings);

// The uplinks' area lists into settings.availableAreas (the AVAIL list and the
// creation of offered areas load them when the list is empty).
void loadUplinkLists(Settings& settings, ConfigSource& source = fileSource());
// One node's list; 0, or 1 when the file cannot be opened.
int readUplinkList(Settings& settings, const NodeDef& node,
                   ConfigSource& source = fileSource());

}  // namespace keldrun
