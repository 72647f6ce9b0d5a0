// Turns the argument vector into the command record. Every argument is looked
// at, so that one run reports all rejected arguments at once.
#include "frame/command_line.h"

#include "model/catalog.h"
#include "model/text.h"

namespace keldrun {
namespace {

// One command word may set several bits: SCANDEL carries both the scan and the delete bit, so it
// needs no bit of its own.
struct CommandWord {
    std::string_view word;
    std::uint32_t bits;
};

// HELP has no bit: it only asks for help.
constexpr CommandWord commandWords[] = {
    {"DELETE", CmdDelete},     {"SCAN", CmdScan},       {"SCANDEL", CmdScan | CmdDelete},
    {"QUERY", CmdQuery},       {"LIST", CmdList},       {"BAD", CmdBad},
    {"KILL", CmdKill},         {"CREATE", CmdCreate},   {"LINK", CmdLink},
    {"UNLINK", CmdUnlink},     {"AREA", CmdArea},       {"DESCRIBE", CmdDescribe},
    {"CHANGE", CmdChange},     {"PAUSE", CmdPause},     {"ACTIVE", CmdActive},
    {"AVAIL", CmdAvail},       {"RESCAN", CmdRescan},   {"ADOPT", CmdAdopt},
    {"HELP", 0},
};

// Compares whole words exactly, so the caller must pass the word upper-cased, and an abbreviation
// is not found. The result points into the constant table; null means an unknown word.
const CommandWord* findCommandWord(std::string_view upperWord) {
    for (const auto& entry : commandWords) {
        if (entry.word == upperWord) return &entry;
    }
    return nullptr;
}

// Records the rejection and lets parsing go on. The error code stays set, whatever valid arguments
// follow.
void reject(CommandLine& line, Text text, std::string_view argument) {
    line.rejections.push_back(catalogText(text, argument));
    line.commandLineError = commandLineErrorCode;
}

// Only the character after the "/" or "-" selects the option, in either case; the rest is its
// value. A lone "/" yields '\0' and ends in the default branch. When /C or /Q is repeated, the
// last one wins.
void handleOption(const std::string& argument, CommandLine& line, RunState& run) {
    const char letter = argument.size() > 1 ? upperAscii(argument[1]) : '\0';
    const std::string_view value = argument.size() > 2 ? std::string_view(argument).substr(2)
                                                       : std::string_view();
    switch (letter) {
    case '?':
    case 'H':
        run.helpRequested = true;
        break;
    case 'C':
        run.configFileName = std::string(value);
        break;
    case 'N':
        run.convertNodeLines = true;
        break;
    case 'Q':
        // Level 3 (errors, the errorlevel line) is never hidden.
        line.screenMask = std::uint32_t(readDecimal(value)) | 8u;
        break;
    case 'T':
        run.traceMode = true;
        break;
    case 'W':
        run.squishConfigChanged = true;
        run.mainConfigChanged = true;
        break;
    default:
        reject(line, Text::UnknownParameter, std::string_view(argument).substr(1));
        break;
    }
}

// The position is counted before anything is checked, so a rejected word still uses up its place
// and the words after it do not move forward. After an unknown command or HELP, commandBits stays
// 0 and every further word is rejected.
void handleWord(const std::string& argument, CommandLine& line, RunState& run) {
    const int position = line.wordCount++;
    if (position == 0) {
        const std::string upper = toUpper(argument);
        const CommandWord* command = findCommandWord(upper);
        if (!command) {
            reject(line, Text::UnknownCommand, upper);
        } else if (command->bits == 0) {
            run.helpRequested = true;
        } else {
            line.commandBits = command->bits;
        }
        return;
    }
    static constexpr std::uint32_t admitMasks[] = {firstParamMask, secondParamMask,
                                                   thirdParamMask};
    std::string* params[] = {&line.param1, &line.param2, &line.param3};
    const int index = position - 1;
    // The index test must come first, as it guards the array access. LINK (0x0080) meets 0xFFEC
    // and 0xFFCC but not 0x0A40, so its third parameter is rejected. A parameter of 254 characters
    // passes, one of 255 does not.
    if (index >= 3 || !(line.commandBits & admitMasks[index]) ||
        argument.size() > maxParamLength) {
        reject(line, Text::WrongCommandFormat, argument);
        return;
    }
    *params[index] = argument;
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string> arguments, RunState& run) {
    CommandLine line;
    for (const std::string& argument : arguments) {
        // Options may stand between words without shifting the parameter positions. An empty
        // argument counts as a word.
        if (!argument.empty() && (argument[0] == '/' || argument[0] == '-')) {
            handleOption(argument, line, run);
        } else {
            handleWord(argument, line, run);
        }
    }
    return line;
}

}  // namespace keldrun
