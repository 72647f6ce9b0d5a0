// The run sequence and its steps. This file is the one place where a run's
// phases are called: each step below is where its routine is called from.
//
// Who fills which step:
//   locks (acquireInstanceLockStep, acquireTosserLockStep,
//          releaseTosserLockStep, releaseInstanceLockStep)   locks
//   readMainConfigStep, readOldAreasStep,
//   readSquishConfigStep, checkConfigStep          configuration
//   adoptAreasStep                                 ADOPT, before the check
//   openMessageBaseStep, closeMessageBaseStep      message base
//   command routines (runCommandRoutines table)    robot and area commands
//   sendLinkRequestsStep, sendNotificationStep     mail
//   writeBackStep, deliverMailStep, dropMailStep   write-back and what follows it
#include "frame/run.h"

#include "areas/adoption.h"
#include "areas/areasbbs.h"
#include "areas/badmail.h"
#include "areas/change.h"
#include "areas/console_areas.h"
#include "areas/console_lists.h"
#include "areas/operations.h"
#include "config/readers.h"
#include "config/squishwriter.h"
#include "config/tosserconfig.h"
#include "config/writeback.h"
#include "frame/exit_path.h"
#include "mail/linkrequest.h"
#include "mail/notify.h"
#include "mail/outbox.h"
#include "model/catalog.h"
#include "model/output.h"
#include "msgbase/msgbase.h"
#include "robot/console.h"
#include "robot/scan.h"

namespace keldrun {
namespace {

// Exit codes raised by the run sequence.
constexpr int exitMainConfig = 1;
constexpr int exitSquishConfig = 2;
constexpr int exitConfigCheck = 3;
constexpr int exitMessageBase = 5;
constexpr int exitWriteFailed = 6;
constexpr int exitLock = 8;

// --- command routines ---------------------------------------------------------
// Each is called with the run's context when its bit is set; the parameters are
// context.command.param1..param3 exactly as typed. They report and log their
// own errors; a nonzero result (5: the netmail or bad mail area cannot be
// opened; 6: the AREA list cannot be written) becomes the run's exit code
// unless a later step fails.

int commandScan(RunContext& context) {     // scan the netmail area for requests
    return scanRequests(context.settings, context.run);
}
int commandDelete(RunContext& context) {   // delete passthru areas without downlink
    deletePassthruAreas(context.settings, context.run);
    return 0;
}
int commandBad(RunContext& context) {  // bad mail scan
    return scanBadMail(context.settings, context.run);
}
int commandKill(RunContext& context) {     // param1 tag
    consoleKill(context.settings, context.run, context.command.param1);
    return 0;
}
int commandList(RunContext& context) {    // param1 address, param2 net area
    consoleList(context.settings, context.run, context.command.param1, context.command.param2);
    return 0;
}
int commandArea(RunContext& context) {     // param1 file, param2 mode, param3 groups
    const CommandLine& c = context.command;
    return exportAreas(context.settings, c.param1, c.param2, c.param3) == ExportUnwritten
               ? ExportUnwritten
               : 0;
}
int commandDescribe(RunContext& context) {   // param1 file, param2 OVER
    importDescriptions(context.settings, context.run, context.command.param1,
                       context.command.param2);
    return 0;
}
int commandQuery(RunContext& context) {   // param1 address, param2 net area
    consoleQuery(context.settings, context.run, context.command.param1, context.command.param2);
    return 0;
}
int commandCreate(RunContext& context) {   // param1 tag, param2 uplink, param3 description
    consoleCreate(context.settings, context.run, context.command.param1,
                  context.command.param2, context.command.param3);
    return 0;
}
int commandLink(RunContext& context) {     // param1 tag, param2 address
    consoleLink(context.settings, context.run, context.command.param1, context.command.param2);
    return 0;
}
int commandUnlink(RunContext& context) {   // param1 tag, param2 address
    consoleUnlink(context.settings, context.run, context.command.param1, context.command.param2);
    return 0;
}
int commandChange(RunContext& context) {   // param1 NODE, param2 old, param3 new address
    const CommandLine& c = context.command;
    changeNodeAddress(context.settings, context.run, c.param1, c.param2, c.param3);
    return 0;
}
int commandPause(RunContext& context) {    // param1 address, param2 groups
    consolePause(context.settings, context.run, context.command.param1, context.command.param2);
    return 0;
}
int commandActive(RunContext& context) {   // param1 address, param2 groups
    consoleActive(context.settings, context.run, context.command.param1, context.command.param2);
    return 0;
}
int commandAvail(RunContext& context) {   // param1 address, param2 net area
    consoleAvail(context.settings, context.run, context.command.param1, context.command.param2);
    return 0;
}
int commandRescan(RunContext& context) {   // param1 tag, param2 address
    consoleRescan(context.settings, context.run, context.command.param1, context.command.param2);
    return 0;
}

struct CommandRoutine {
    std::uint16_t bit;
    int (*run)(RunContext&);
};

// The fixed order: SCANDEL scans first, and the deletion sees what the scan
// changed.
constexpr CommandRoutine commandRoutines[] = {
    {CmdScan, commandScan},         {CmdDelete, commandDelete},   {CmdBad, commandBad},
    {CmdKill, commandKill},         {CmdList, commandList},       {CmdArea, commandArea},
    {CmdDescribe, commandDescribe}, {CmdQuery, commandQuery},     {CmdCreate, commandCreate},
    {CmdLink, commandLink},         {CmdUnlink, commandUnlink},   {CmdChange, commandChange},
    {CmdPause, commandPause},       {CmdActive, commandActive},   {CmdAvail, commandAvail},
    {CmdRescan, commandRescan},
};

}  // namespace

// --- locks ----------------------------------------------------------------------
// A taken lock is kept in context.instanceLock / context.tosserLock. The release
// steps run on every path of the exit path, so they must do nothing for a lock
// that was never taken or is no longer held.

// A lock held elsewhere makes the run say so once (WaitingForOtherProcess, on the screen
// only) and wait without limit.
static void sayWaiting() {
    printScreen(std::string(catalogText(Text::WaitingForOtherProcess)) + "\n");
    flushOutput();
}

int acquireInstanceLockStep(RunContext& context) {
    if (!context.instanceLock)
        context.instanceLock = std::make_unique<SystemLock>("\\SEM32\\KELDRUN");
    return context.instanceLock->acquire(sayWaiting);
}
// crashmail's lock is its "<prefs>.busy" file, hpt's its LockFile; the wait
// names the file, which a killed tosser may have left behind.
int acquireTosserLockStep(RunContext& context) {
    const Settings& settings = context.settings;
    if (!context.tosserLock) {
        // hpt's LockFile, when its fidoconfig names one (read before the
        // lock, as hpt does); without one hpt has no lock of its own.
        std::optional<std::string> huskyLock;
        if (settings.fidoConfig)
            huskyLock = settings.husky.lockFile ? settings.husky.lockFile
                                                : huskyLockFile(*settings.fidoConfig);
        if (settings.crashmailCfg)
            context.tosserLock = SystemLock::busyFile(*settings.crashmailCfg + ".busy");
        else if (huskyLock)
            context.tosserLock = SystemLock::busyFile(*huskyLock, true);
        else
            context.tosserLock = std::make_unique<SystemLock>("\\SEM\\SQUISH\\DEFAULT");
    }
    if (!context.tosserLock->isBusyFile()) return context.tosserLock->acquire(sayWaiting);
    const std::string file = context.tosserLock->path();
    return context.tosserLock->acquire([&] {
        printScreen(std::string(catalogText(Text::WaitingForOtherProcess)) + " " + file + "\n");
        flushOutput();
    });
}
void releaseTosserLockStep(RunContext& context) {
    if (context.tosserLock) context.tosserLock->release();
}
void releaseInstanceLockStep(RunContext& context) {
    if (context.instanceLock) context.instanceLock->release();
}

// --- configuration ----------------------------------------------------------------

// readMainConfig(run.configFileName): 0 read, 1 not openable. Opens the log.
int readMainConfigStep(RunContext& context) {
    return readMainConfig(context.settings, context.run, context.run.configFileName);
}
// readOldAreasConfig(*settings.oldAreasCfg) when the setting is given.
void readOldAreasStep(RunContext& context) {
    if (context.settings.oldAreasCfg)
        readOldAreasConfig(context.settings, *context.settings.oldAreasCfg);
}
// The tosser's file (SQUISHCFG or CRASHMAILCFG), under the tosser's lock.
int readSquishConfigStep(RunContext& context) {
    return readTosserConfig(context.settings);
}
// ADOPT: the tosser's echo areas that KELDRUN.CFG lacks become its own. It
// runs before the check, which refuses exactly those areas.
void adoptAreasStep(RunContext& context) { adoptTosserAreas(context.settings, context.run); }
// The check; nonzero when the configuration is unusable. Marks Managed areas.
int checkConfigStep(RunContext& context) { return checkConfig(context.settings, context.run); }

// --- message base -------------------------------------------------------------------

// What the library tells beyond its results: a *.MSG folder whose numbers
// below 65536 are used up (replies then fill gaps, or cannot be written).
static void reportMessageBaseNotice(MsgNotice notice, const std::string& path) {
    switch (notice) {
    case MsgNotice::LowNumberTaken:
        output(LevelError, catalogText(Text::NoNumberAfterHighest, path));
        break;
    case MsgNotice::NoNumberLeft:
        output(LevelError, catalogText(Text::NoNumberLeft, path));
        break;
    }
}

// The library's default zone is the main address's zone (*.MSG messages
// without INTL get it). -1 when the library cannot be started.
int openMessageBaseStep(RunContext& context) {
    const Settings& settings = context.settings;
    msgLibrary().setNoticeHandler(reportMessageBaseNotice);
    const int result = msgLibrary().openApi(
        static_cast<std::uint16_t>(settings.mainAddress().zone & 0xFFFF), context.run.traceMode);
    context.messageBaseOpen = result == 0;
    return result;
}
void closeMessageBaseStep(RunContext& context) {
    msgLibrary().closeApi();
    context.messageBaseOpen = false;
}

// --- commands -------------------------------------------------------------------------

int runCommandRoutines(RunContext& context) {
    int result = 0;
    for (const auto& routine : commandRoutines) {
        if (!(context.command.commandBits & routine.bit)) continue;
        const int code = routine.run(context);
        if (result == 0) result = code;
    }
    return result;
}

// --- follow-up mail -----------------------------------------------------------------

// The queued requests to other systems' robots (run.linkRequestQueue).
void sendLinkRequestsStep(RunContext& context) { sendLinkRequests(context.settings, context.run); }
// The new-area notification of the areas created in this run.
void sendNotificationStep(RunContext& context) { notifyNewAreas(context.settings, context.run); }

// --- write-back -----------------------------------------------------------------------

// SQUISH.CFG (when it changed), the old areas file and the main configuration
// as one commit; called with the tosser's lock held when SQUISH.CFG is part.
WriteBackResult writeBackStep(RunContext& context) {
    return writeBack(context.settings, context.run);
}

// What the run did outside its files follows the commit: its mail, then the
// fate of the requests it answered. 0, or the number of mails and requests
// that could not be written or finished.
int deliverMailStep(RunContext&) {
    const int failedMail = mailOutbox().deliver();
    return failedMail + finishAnsweredRequests();
}

// The files were not written: the nodes must not hear of what they do not
// keep, and the requests stay for the next run.
void dropMailStep(RunContext&) {
    if (!mailOutbox().empty()) output(LevelError, catalogText(Text::ConfigNotSavedNoMail));
    mailOutbox().clear();
    forgetAnsweredRequests();
}

// A write-back that a killed run left half done is finished before anything
// is read, under the tosser's lock: SQUISH.CFG may be among its files.
int finishInterruptedWriteBackStep(RunContext& context) {
    const std::string& config = context.run.configFileName;
    if (!writeBackInterrupted(config)) return 0;
    // crashmail's prefs or hpt's fidoconfig may be among the files: then the
    // tosser's own lock is held (crashmail would otherwise drop areas it finds
    // new at its next rewrite; hpt would append to a file being replaced).
    context.settings.crashmailCfg = crashmailCfgNamedIn(config);
    context.settings.fidoConfig = fidoConfigNamedIn(config);
    const int locked = acquireTosserLockStep(context);
    if (locked == 0) finishInterruptedWriteBack(config);
    releaseTosserLockStep(context);
    // Taken before the settings were read: the run's own lock comes later.
    context.tosserLock.reset();
    context.settings.crashmailCfg.reset();
    context.settings.fidoConfig.reset();
    return locked == 0 ? 0 : -1;
}

// --- the sequence -----------------------------------------------------------------------

void runSequence(RunContext& context) {
    Settings& settings = context.settings;
    const RunState& run = context.run;

    if (acquireInstanceLockStep(context) != 0) terminate(context, exitLock);
    if (finishInterruptedWriteBackStep(context) != 0) terminate(context, exitLock);
    if (readMainConfigStep(context) != 0) terminate(context, exitMainConfig);
    if (settings.oldAreasCfg) readOldAreasStep(context);

    if (acquireTosserLockStep(context) != 0) terminate(context, exitLock);
    if (readSquishConfigStep(context) != 0) terminate(context, exitSquishConfig);
    releaseTosserLockStep(context);

    if (context.command.commandBits & CmdAdopt) adoptAreasStep(context);
    if (checkConfigStep(context) != 0) terminate(context, exitConfigCheck);
    if (openMessageBaseStep(context) != 0) terminate(context, exitMessageBase);

    const int commandResult = runCommandRoutines(context);

    if (run.linkRequestPending || !run.linkRequestQueue.empty()) sendLinkRequestsStep(context);
    if (run.notifyPending) sendNotificationStep(context);

    // The end of a run is one commit: every file of the write-back is in place
    // before any mail is written or any request deleted.
    int exitCode = 0;
    WriteBackResult written{RewriteDone, true};
    if (run.squishConfigChanged || run.mainConfigChanged) {
        if (run.squishConfigChanged && acquireTosserLockStep(context) != 0) {
            dropMailStep(context);
            terminate(context, exitLock);
        }
        written = writeBackStep(context);
        releaseTosserLockStep(context);
        if (written.code != RewriteDone) exitCode = exitWriteFailed;
    }
    if (written.committed) {
        if (deliverMailStep(context) != 0) exitCode = exitWriteFailed;
    } else {
        dropMailStep(context);
    }
    if (exitCode == 0) exitCode = commandResult;

    terminate(context, exitCode);
}

}  // namespace keldrun
