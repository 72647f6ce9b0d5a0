// Screen output and the log file. Every report of every layer goes through
// output(level, text):
//
//   level 0 warning "#", 1 change or result " ", 2 progress "+", 3 error "*",
//   4 message base trace "~".
//
// The screen shows the levels of screenMask (text converted from code page 437
// to UTF-8), the log records those of logMask as lines
// "%c %02u %.3s %02u:%02u:%02u KELD %s\r\n" in code page 437. Lines output while
// no log file is open are kept as pending log text and written when it opens;
// after a failed open they are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace keldrun {

enum OutputLevel : int {
    LevelWarning = 0,
    LevelChange = 1,
    LevelProgress = 2,
    LevelError = 3,
    LevelTrace = 4,
};

void output(int level, std::string_view text);
// Screen and log (level 4), whatever the masks say. Only called under /T.
void trace(std::string_view text);
// Writes text to standard output as it stands (code page 437 converted), not
// logged: help lines and the few direct prints. No line feed is added: a line
// is printScreen(text + "\n"), an empty line printScreen("\n").
void printScreen(std::string_view text);
// Writes the screen and log lines still held back (they go out in batches):
// before the run waits for a lock or a key, and before it ends.
void flushOutput();

// Returns nonzero when the file could not be opened.
int openLog(const std::string& name);
void closeLog();
bool logIsOpen();

std::uint32_t screenMask();
void setScreenMask(std::uint32_t mask);
// The log mask; nullopt while unset (everything is logged while the main
// configuration is read).
std::optional<std::int32_t> logMask();
void setLogMask(std::optional<std::int32_t> mask);

// The log line of text at level at the given time, CR LF included, e.g.
// "+ 05 Mar 09:07:03 KELD Lese: KELDRUN.CFG\r\n". A line is at most 255
// bytes: a longer text is cut so that the line still ends in CR LF.
std::string formatLogLine(int level, const LocalTime& time, std::string_view text);

// Puts the output state back as at program start (for tests).
void resetOutput();

}  // namespace keldrun
