// Running an external command (the rescan command of the mail system).
//
// The command text comes from the configuration; the arguments may come from
// outside (an area tag from an uplink's list or a request mail). They never
// become part of the command text: /bin/sh runs
//
//   <command> "$1" "$2" ...
//
// with the arguments as its positional parameters, so a tag holding ";", "|",
// "$(...)" or backquotes reaches the command byte for byte and runs nothing.
#pragma once

#include <string>
#include <vector>

namespace keldrun {

// Runs command through /bin/sh with arguments and waits for it. Returns the
// command's exit code; a command ended by a signal gives 128 plus the signal,
// one that cannot be started 127 (as the shell answers a missing command).
int runShellCommand(const std::string& command, const std::vector<std::string>& arguments);

}  // namespace keldrun
