// The write-back run: the last step of a run in which the files must change.
//
// writeBack(settings, run) makes the run's changes one commit:
//   1. the new texts of SQUISH.CFG and its includes (when
//      run.squishConfigChanged), the old areas file (OLDAREASCFG) and the main
//      configuration file (run.configFileName: the /C name or KELDRUN.CFG) with
//      its includes (when run.mainConfigChanged) are prepared (squishwriter.h,
//      mainwriter.h);
//   2. they are replaced as one (RewriteSet::commit with the journal beside
//      the main configuration file): all of them, or none;
//   3. only once they are in place (and mainConfigChanged), every area
//      removed in this run (Deleted) gets a line "%-20s %s\r\n" with its tag
//      and path in the deletion log (DELETELOG, appended; a log that cannot be
//      opened is reported with text 278 and skipped), and its message files
//      are deleted (deleteMessageFiles); Deleted is cleared.
// A file that cannot be read again or was changed since the run read it (the
// tosser's SQUISH.CFG), or any failure to prepare or replace a file, leaves
// every file as it was and the message bases untouched. The run sequence holds
// the tosser's lock around the whole write-back when SQUISH.CFG is part of it,
// turns a nonzero code into exit code 6, and lets the run's mail follow only a
// commit.
//
// deleteMessageFiles(kind, path) removes one area's message base after DeletingMessageFiles
// with the path at level 2:
//   - a Squish base (SquishFormat): the files path.SQI, .SQB, .SQD, .SQL and
//     .SQO, in this order, each found in any case of its name;
//   - a JAM base (JamFormat): the files path.jhr, .jdt, .jdx and .jlr;
//   - a folder of single messages: every regular file named *.msg in any case;
//     the folder itself and every other file in it stay.
// A file that is missing already counts as deleted; any other failure is
// reported with CannotDeleteFile and the file's name at level 3 and the other files are
// still deleted. An area without a path deletes nothing: an empty path must
// never turn into the current folder. Returns 0, or 1 when a file could not be
// deleted.
#pragma once

#include <cstdint>
#include <string>

#include "config/rewrite.h"
#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun {

struct WriteBackResult {
    RewriteResult code = RewriteDone;   // or the result of the first failure
    bool committed = false;  // the new files are in place
};

[[nodiscard]] WriteBackResult writeBack(Settings& settings, const RunState& run);
// The journal of the write-back, beside the main configuration file.
std::string writeBackJournal(const std::string& configFileName);
// Whether a killed run left its write-back half done.
bool writeBackInterrupted(const std::string& configFileName);
// Finishes it (platform/replace.h): the files are then all new. Reported at
// level 3 with the number of files put in place.
void finishInterruptedWriteBack(const std::string& configFileName);
// Step 3 alone. 0, or 1 when a message file could not be deleted.
int removeDeletedAreas(Settings& settings);
[[nodiscard]] int deleteMessageFiles(std::uint32_t kind, const std::string& path);

}  // namespace keldrun
