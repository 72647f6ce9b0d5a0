// The program entry: banner, command line, help, then the run sequence. Never
// returns: every path ends in the exit path with an exit code.
#pragma once

namespace keldrun {

[[noreturn]] void runProgram(int argc, char** argv);

}  // namespace keldrun
