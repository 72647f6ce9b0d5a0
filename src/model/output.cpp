// Screen output, trace lines and the log file. The state is the program's one
// output channel: masks, the open log, and the pending log text that collects
// the lines of a run until the main configuration has named the log file.
#include "model/output.h"

#include <chrono>
#include <cstdio>

#include "model/text.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace keldrun {
namespace {

constexpr std::uint32_t initialScreenMask = 14;  // levels 1, 2, 3
constexpr std::int32_t initialLogMask = 14;
constexpr std::size_t maxLogLine = 255;         // CR LF included

struct OutputState {
    std::uint32_t screenMask = initialScreenMask;
    std::optional<std::int32_t> logMask = initialLogMask;
    std::FILE* log = nullptr;
    bool logOpenAttempted = false;
    std::string pendingLog;
    std::chrono::steady_clock::time_point lastFlush{};
};

OutputState& state() {
    static OutputState instance;
    return instance;
}

// The mask bit of a level; levels outside 0..31 have none.
std::uint32_t levelBit(int level) {
    if (level < 0 || level >= 32) return 0;
    return std::uint32_t(1) << level;
}

char levelMark(int level) {
    static constexpr char marks[] = {'#', ' ', '+', '*', '~'};
    if (level >= 0 && level < int(sizeof marks)) return marks[level];
    return ' ';
}

// Screen and log lines are written in batches: one write per line cost a
// run most of its time when every area had a line to report. Batch files and
// waiting sysops read the screen while the run goes on, so a line goes out at
// once when nothing went out for a moment, a burst at most that moment late,
// and flushOutput writes the rest before every wait, command and the end.
constexpr auto flushInterval = std::chrono::milliseconds(50);

void flushIfDue() {
    if (std::chrono::steady_clock::now() - state().lastFlush >= flushInterval) flushOutput();
}

void writeStdout(std::string_view text) {
    const std::string converted = cp437ToUtf8(text);
    std::fwrite(converted.data(), 1, converted.size(), stdout);
    flushIfDue();
}

// Appends a log line to the open log, to the pending text while no open was
// tried, or drops it after a failed open. Write errors are ignored: the log
// must never stop a run.
void writeLogLine(int level, std::string_view text) {
    OutputState& s = state();
    const std::string line = formatLogLine(level, localNow(), text);
    if (s.log) {
        std::fwrite(line.data(), 1, line.size(), s.log);
        flushIfDue();
    } else if (!s.logOpenAttempted) {
        appendText(s.pendingLog, line);
    }
}

}  // namespace

std::string formatLogLine(int level, const LocalTime& time, std::string_view text) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* month = (time.month >= 1 && time.month <= 12) ? months[time.month - 1] : "???";
    char head[64];
    std::snprintf(head, sizeof head, "%c %02u %.3s %02u:%02u:%02u KELD ", levelMark(level),
                  unsigned(time.day), month, unsigned(time.hour), unsigned(time.minute),
                  unsigned(time.second));
    std::string line(head);
    const std::size_t room = maxLogLine - 2 - line.size();
    line.append(text.substr(0, room));
    line.append("\r\n");
    return line;
}

void output(int level, std::string_view text) {
    const std::uint32_t bit = levelBit(level);
    if (bit == 0) return;
    OutputState& s = state();
    if (bit & s.screenMask) {
        std::string line(text);
        line.push_back('\n');
        writeStdout(line);
    }
    // An unset log mask lets every level through (while the configuration is read).
    if (!s.logMask || (bit & std::uint32_t(*s.logMask))) writeLogLine(level, text);
}

void trace(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    writeStdout(line);
    writeLogLine(LevelTrace, text);
}

void printScreen(std::string_view text) { writeStdout(text); }

void flushOutput() {
    OutputState& s = state();
    std::fflush(stdout);
    if (s.log) std::fflush(s.log);
    s.lastFlush = std::chrono::steady_clock::now();
}

int openLog(const std::string& name) {
    OutputState& s = state();
    if (!s.log) {
        // "e": closed on exec, so that a rescan command started during the
        // run does not hold the log open behind it.
        s.log = std::fopen(resolveExistingPath(name).c_str(), "abe");
        if (s.log) std::setvbuf(s.log, nullptr, _IOFBF, std::size_t(1) << 16);
    }
    s.logOpenAttempted = true;
    if (!s.log) return 1;
    if (!s.pendingLog.empty()) {
        std::fwrite(s.pendingLog.data(), 1, s.pendingLog.size(), s.log);
        std::fflush(s.log);
        std::string().swap(s.pendingLog);
    }
    return 0;
}

void closeLog() {
    OutputState& s = state();
    if (s.log) {
        std::fclose(s.log);
        s.log = nullptr;
    } else {
        std::string().swap(s.pendingLog);
    }
}

bool logIsOpen() { return state().log != nullptr; }

std::uint32_t screenMask() { return state().screenMask; }
void setScreenMask(std::uint32_t mask) { state().screenMask = mask; }
std::optional<std::int32_t> logMask() { return state().logMask; }
void setLogMask(std::optional<std::int32_t> mask) { state().logMask = mask; }

void resetOutput() {
    OutputState& s = state();
    if (s.log) std::fclose(s.log);
    s = OutputState{};
}

}  // namespace keldrun
