// Code page 437, the byte set of every text the program keeps, shows on the
// screen as UTF-8. Files, mail and the log keep the code page 437 bytes.
#pragma once

#include <string>
#include <string_view>

namespace keldrun {

std::string cp437ToUtf8(std::string_view text);

}  // namespace keldrun
