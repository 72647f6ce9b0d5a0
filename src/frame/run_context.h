// The state of one run that outlives a single step: the one Settings object
// (the whole model), the command record, and what the exit path must give back
// on every path: the two locks and the message base library.
//
// Whoever takes a lock stores it here; the exit path releases what is held, so
// a run that ends early (exit codes 1 to 8) never leaves a lock behind.
#pragma once

#include <memory>

#include "frame/command_line.h"
#include "model/settings.h"
#include "platform/lock.h"

namespace keldrun {

struct RunContext {
    Settings settings;
    CommandLine command;

    // "\SEM32\KELDRUN": taken before the configuration is read, held until the
    // exit path. Null until taken.
    std::unique_ptr<SystemLock> instanceLock;
    // "\SEM\SQUISH\DEFAULT", with CRASHMAILCFG the file "<prefs>.busy", with
    // FIDOCONFIG hpt's LockFile (when the fidoconfig names one):
    // held only while the tosser's file is read or rewritten.
    // Null or not held otherwise.
    std::unique_ptr<SystemLock> tosserLock;

    // The message base library was started (closed by the exit path on every
    // run, started or not).
    bool messageBaseOpen = false;
};

}  // namespace keldrun
