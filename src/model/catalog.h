// The message catalogue: the program's numbered texts 256 to 442, as code page
// 437 bytes. Every text a user sees comes from here, often followed directly by
// a file name, tag or address ("text 278 followed by the name" is exactly that
// concatenation).
#pragma once

#include <string>
#include <string_view>

namespace keldrun {

// The text numbered n; empty for unused numbers.
std::string_view catalogText(int n);
// catalogText(n) followed directly by tail.
std::string catalogText(int n, std::string_view tail);

// The program's version text "2.03" (major 2, minor 3 as "%u.%02u"): the banner
// "KELDRUN Version %s", the tear line and the PID line of mail.
std::string versionText();

}  // namespace keldrun
