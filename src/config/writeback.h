// The write-back run: the last step of a run in which the program's own files
// must change (mainConfigChanged).
//
// writeBack(settings), in this order:
//   1. every area removed in this run (Deleted) gets a line "%-20s %s\r\n" with
//      its tag and path in the deletion log (DELETELOG, appended; a log that
//      cannot be opened is reported with text 278 and skipped), and its message
//      files are deleted (deleteMessageFiles); Deleted is cleared;
//   2. the old areas file (OLDAREASCFG) is written (squishwriter.h);
//   3. the main configuration file (the /C name or KELDRUN.CFG) is rewritten
//      (mainwriter.h), also when step 2 failed.
// Returns 0, 2 when the old areas file could not be written, 3 when the main
// configuration file could not be written (also when both failed). The run
// sequence turns a nonzero result into exit code 6.
//
// deleteMessageFiles(kind, path) removes one area's message base after text 270
// with the path at level 2:
//   - a Squish base (SquishFormat): the files path.SQI, .SQB, .SQD, .SQL and
//     .SQO, in this order, each found in any case of its name;
//   - a folder of single messages: every regular file named *.msg in any case;
//     the folder itself and every other file in it stay.
// A file that is missing already counts as deleted; any other failure is
// reported with text 271 and the file's name at level 3 and the other files are
// still deleted. An area without a path deletes nothing: an empty path must
// never turn into the current folder. Returns 0, or 1 when a file could not be
// deleted.
#pragma once

#include <cstdint>
#include <string>

#include "model/settings.h"

namespace keldrun {

int writeBack(Settings& settings);
int deleteMessageFiles(std::uint32_t kind, const std::string& path);

}  // namespace keldrun
