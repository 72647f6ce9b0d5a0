// The exit path: every run ends here, with one exit code.
//
//   code  text                    when                            process exit code
//   0     ExitNoError             normal end                      normalExitLevel (0, or 16 after mail)
//   1     ExitMainConfigMissing   main configuration unreadable   1
//   2     ExitSquishConfigMissing SQUISH.CFG unreadable           2
//   3     ExitConfigFaulty        configuration check failed      3
//   4     ExitCommandLineError    command line rejected           4
//   5     ExitMessageBase         message base library not usable 5
//   6     ExitConfigNotSaved      writing a configuration failed  6 (also a mail or the AREA list)
//   8     ExitUnknownError        a lock could not be taken       8
//   99    "Error: Can not initiate Desktop" (fixed)                 99
//   other ExitUnknownError                                        the code
//
// The exit path prints an empty line and "Errorlevel %u : " with the text at
// level 3, closes the message base library, releases the tosser's lock if held,
// releases the area lists (under /T dumping every area and the two count lines),
// closes the log (or drops the pending log text), releases the own-instance
// lock and ends the process. No step stops it: each is tried, and the process
// ends with the chosen code.
#pragma once

#include <string>

#include "frame/run_context.h"

namespace keldrun {

// The text printed for an exit code.
std::string exitText(int code);

// All steps of the exit path but the last; returns the process exit code.
int finishRun(RunContext& context, int code);

// The exit path of the current run: finishRun, then the process ends.
[[noreturn]] void terminate(RunContext& context, int code);

}  // namespace keldrun
