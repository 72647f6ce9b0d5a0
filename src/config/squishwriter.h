// The rewrite of SQUISH.CFG (with the files it includes) and the writing of the
// old areas file, at the end of a run that changed them.
//
// writeSquishConfig(settings, name) runs while the tosser's lock is held. It
// walks the old file line by line: every ECHOAREA line is replaced by its
// area's layout 1 line (arealine.h) followed by the old line's comment, or
// dropped when the model no longer holds the area as a SQUISH.CFG echo area;
// every other line (the tosser's own keywords, NETAREA, BADAREA, DUPEAREA,
// comments, blank lines, INCLUDE lines) is copied byte for byte. An INCLUDE line
// with a file name makes that file rewritten the same way at that point; an
// include of a file that is already being rewritten (a cycle) or was rewritten
// already in this run is refused with a level-3 report and the line is kept.
// Echo areas that no file held (areas created in this run) are appended to the
// top-level file in tag order. The top-level file and its included files are
// replaced together (rewrite.h): a failure leaves every one of them unchanged.
//
// writeOldAreasConfig(settings, name) writes the old areas file anew from the
// model: the layout 2 line of every echo area that is an old area
// (FromOldAreasCfg), in tag order. The old file is not read; a file that does
// not exist yet is simply created.
//
// Both consume the model's marks: an area whose line was written loses
// InSquishCfg or FromOldAreasCfg. Results as in rewrite.h (0 success; 1, 2, 4,
// 5, 6 failures), reported there.
#pragma once

#include <string>

#include "model/settings.h"

namespace keldrun {

class RewriteSet;
enum RewriteResult : int;

// Each file on its own: prepared and committed at once.
[[nodiscard]] RewriteResult writeSquishConfig(Settings& settings, const std::string& name);
[[nodiscard]] RewriteResult writeOldAreasConfig(Settings& settings, const std::string& name);
// The new texts into a set that the caller commits with the run's other
// files: RewriteDone, or RewriteFailed when a file cannot be read or was
// changed since it was read.
[[nodiscard]] RewriteResult prepareSquishConfig(Settings& settings, const std::string& name,
                                                RewriteSet& set);
void prepareOldAreasConfig(Settings& settings, const std::string& name, RewriteSet& set);

}  // namespace keldrun
