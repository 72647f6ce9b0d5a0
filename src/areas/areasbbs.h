// The console commands AREA and DESCRIBE: the area list exchanged with a plain
// text file in the style of AREAS.BBS, for BBS programs and other tools.
//
//   keldrun AREA FILE [MODE] [GROUPS]   writes FILE
//   keldrun DESCRIBE FILE [OVER]        takes area descriptions from FILE
//
// AREA writes, with CR LF line ends, the line
//   "; Arealiste von <main address> erstellt durch KELDRUN <version> "
// and then one line per managed echo area (Managed and Echo), in tag order,
// laid out by formatAreaLine (config/arealine.h) in the layout of the mode: the
// first character of MODE, "2" to "7"; anything else, or nothing, is mode 1.
// GROUPS, when given, keeps the areas whose group letter it holds in either
// case (matchGroup). The file is written beside its final name and renamed over
// it, so a BBS program reading it sees the old list or the new one, never half
// of one; no backup is kept (the list is made from the configuration at any
// time). An existing file is found in any case of its name.
//
// DESCRIBE reads FILE in the configuration line syntax (comments from ";" or
// "%", any line length, CR LF or LF line ends): the first word is the area
// tag, the rest the description source. When the rest holds a double quote,
// the description is the text after it up to the next one (or the end of the
// line), else the whole rest; so lists written in modes 5 and 7 read back. A
// rest made only of addresses is the uplink and links of an area that mode 5
// wrote without a description (or a mode 4 line), and is no description. A
// description is taken as far as a configuration line can carry it: it ends
// before the first control byte or double quote. Lines without a rest or with
// nothing left, and tags that name no managed echo area, are skipped. Without
// OVER only areas whose description is empty, blanks, or DEFAULTAREADESCR take
// the new one; with OVER (any case) every named area does. Each change sets
// mainConfigChanged and outputs "<tag:20> "<description>" " at level 2; the
// count line "<n> Areas geändert" ends the command.
//
// Failures end only the command:
//   empty FILE                       "Fehler: Kein Dateiname angegeben !"
//   FILE cannot be read or created   "Fehler: Kann Datei nicht öffnen, " FILE
//   writing or renaming fails        "ERROR: " or "Fehler: Kann Datei nicht
//                                    umbenennen, " with the temporary name;
//                                    the previous FILE stays as it was
// All at level 3. Both commands take time linear in the areas and the lines.
#pragma once

#include <string_view>

#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

// A list that could not be written (not a refused or missing file name): the
// run's exit code 6.
inline constexpr int ExportUnwritten = 6;
// 0 when the file was written, ExportUnwritten when it could not be, 1 when
// the command was refused.
int exportAreas(const Settings& settings, std::string_view file, std::string_view mode,
                std::string_view groups);
// The number of areas changed; -1 when the file could not be read.
int importDescriptions(Settings& settings, RunState& run, std::string_view file,
                       std::string_view option);

}  // namespace keldrun
