// The run sequence: after a successful parse, the phases of a run in their
// fixed order, each a named step in run.cpp.
//
//   1  own-instance lock                       failure: exit code 8
//   2  main configuration file                 nonzero: exit code 1
//   3  old areas file (OLDAREASCFG given)      result ignored
//   4  tosser's lock, SQUISH.CFG, release      lock 8, read 2
//   5  configuration check                     nonzero: exit code 3
//   6  message base library                    nonzero: exit code 5
//   7  command routines, fixed order: SCAN DELETE BAD KILL LIST AREA DESCRIBE
//      QUERY CREATE LINK UNLINK CHANGE PAUSE ACTIVE AVAIL RESCAN
//   8  queued link requests to uplinks, then the new-area notification (both
//      composed into the outbox, as every mail of the commands)
//   9  write-back as one commit (squishConfigChanged or mainConfigChanged):
//      SQUISH.CFG (under the tosser's lock), the old areas file and the main
//      configuration, all replaced or none   lock 8, failure 6
//  10  committed (or nothing to write): the outbox is written and the answered
//      requests deleted or marked received   a failure: 6
//      not committed: no mail, every request stays as it was
//  11  exit path with 0, 6, or the result of a command routine (5)
//
// Before step 2, a write-back that a killed run left half done is finished.
//
// Steps return 0 or the nonzero result of the routine they call; the sequence
// alone turns results into exit codes.
#pragma once

#include "config/writeback.h"
#include "frame/run_context.h"

namespace keldrun {

[[noreturn]] void runSequence(RunContext& context);

int acquireInstanceLockStep(RunContext& context);
int readMainConfigStep(RunContext& context);
void readOldAreasStep(RunContext& context);
int acquireTosserLockStep(RunContext& context);
int readSquishConfigStep(RunContext& context);
// Releases the tosser's lock if held; does nothing otherwise. Called after
// reading and after rewriting SQUISH.CFG, and by the exit path on every run.
void releaseTosserLockStep(RunContext& context);
// Releases the own-instance lock if held; does nothing otherwise. Called by the
// exit path on every run, as its last release.
void releaseInstanceLockStep(RunContext& context);
void adoptAreasStep(RunContext& context);
int checkConfigStep(RunContext& context);
int openMessageBaseStep(RunContext& context);
// 0, or the first nonzero result of a command routine (5: the netmail or bad
// mail area cannot be opened; 6: the AREA list cannot be written).
int runCommandRoutines(RunContext& context);
void sendLinkRequestsStep(RunContext& context);
void sendNotificationStep(RunContext& context);
WriteBackResult writeBackStep(RunContext& context);
int deliverMailStep(RunContext& context);
void dropMailStep(RunContext& context);
int finishInterruptedWriteBackStep(RunContext& context);
// Called by the exit path on every run, also when the library was never started.
void closeMessageBaseStep(RunContext& context);

}  // namespace keldrun
