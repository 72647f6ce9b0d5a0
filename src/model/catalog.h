// The message catalogue: the program's numbered texts 256 to 431, as code page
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

// Texts beyond the numbered ones, for Husky's fidoconfig as the tosser's file
// (FIDOCONFIG), each followed directly by what it names.
inline constexpr std::string_view textTosserFilesTogether =
    "Fehler: FIDOCONFIG neben SQUISHCFG oder CRASHMAILCFG, nur eins erlaubt !";
// + "<file>:<line> <tag>"
inline constexpr std::string_view textLineOfSetOrIf =
    "Fehler: Zeile h\x84ngt von set, if oder [Variable] ab, nicht ge\x84ndert, ";
// + "<file>:<line> <tag> <address>"
inline constexpr std::string_view textLinkOfDefaults =
    "Fehler: Link aus EchoAreaDefaults, nicht ge\x84ndert, ";
// + tag
inline constexpr std::string_view textTagOfLocalArea =
    "Fehler: Tag ist schon LocalArea, Area abgelehnt, ";
// + tag
inline constexpr std::string_view textJamNetmailArea =
    "Warnung: NetmailArea im JAM-Format, KELDRUN liest sie noch nicht, ";
// + name
inline constexpr std::string_view textHptRobotName =
    "Warnung: hpt beantwortet diesen Robot-Namen selbst, ";

// The program's version text "2.03" (major 2, minor 3 as "%u.%02u"): the banner
// "KELDRUN Version %s", the tear line and the PID line of mail.
std::string versionText();

}  // namespace keldrun
