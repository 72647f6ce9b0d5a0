// The console help: the general help (command words and options) and one short
// help per command. Help lines go straight to standard output, whatever the
// screen mask says, and are never logged.
#pragma once

#include <cstdint>

namespace keldrun {

// The help of every command bit that is set, in the fixed order of the command
// helps; the general help when no bit is set.
void showHelp(std::uint32_t commandBits);

}  // namespace keldrun
