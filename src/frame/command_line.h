// The command line of one run: options anywhere ("/" or "-" and one letter),
// one command word and up to three parameters.
//
//   keldrun [options] COMMAND [param1 [param2 [param3]]] [options]
//
// Options: /? /H help, /Cfile configuration file, /N NODE lines become NODEDEF
// blocks, /Qn screen mask n OR 8, /T trace, /W write both configuration files.
// Command words are compared upper-cased; parameters keep their case.
//
// Which parameters a command admits is decided by three masks of command bits
// and by nothing else: param1 needs a bit of 0xFFEC, param2 of 0xFFCC, param3 of
// 0x0A40 (CREATE, AREA, CHANGE); a fourth is never admitted. Too few parameters
// are the command routine's business.
//
// Calling sequence: parseCommandLine fills the options of the RunState and
// returns the command record with every rejection (UnknownParameter,
// UnknownCommand or WrongCommandFormat followed by the argument), so that the
// frame can report all of them before the help. A parameter longer than
// maxParamLength is rejected with WrongCommandFormat rather than cut:
// a cut tag or file name would name something else.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/run_state.h"

namespace keldrun {

// Command bits of the command record.
enum CommandBit : std::uint32_t {
    CmdDelete = 0x0001,
    CmdScan = 0x0002,
    CmdQuery = 0x0004,
    CmdList = 0x0008,
    CmdBad = 0x0010,
    CmdKill = 0x0020,
    CmdCreate = 0x0040,
    CmdLink = 0x0080,
    CmdUnlink = 0x0100,
    CmdArea = 0x0200,
    CmdDescribe = 0x0400,
    CmdChange = 0x0800,
    CmdPause = 0x1000,
    CmdActive = 0x2000,
    CmdAvail = 0x4000,
    CmdRescan = 0x8000,
    CmdAdopt = 0x10000,
};

// The bits of commands that admit parameter 1, 2 and 3.
constexpr std::uint32_t firstParamMask = 0xFFEC;
constexpr std::uint32_t secondParamMask = 0xFFCC;
constexpr std::uint32_t thirdParamMask = 0x0A40;

// A parameter holds at most this many characters.
constexpr std::size_t maxParamLength = 254;

// The exit code of a rejected command line.
constexpr int commandLineErrorCode = 4;

struct CommandLine {
    std::uint32_t commandBits = 0;   // 0 = no command
    std::string param1;
    std::string param2;
    std::string param3;
    int wordCount = 0;
    int commandLineError = 0;        // 0, or 4 once any argument was rejected
    // /Q: the new screen mask (the number OR 8), applied by the frame.
    std::optional<std::uint32_t> screenMask;
    // Every rejected argument, in order, as the line to output at level 3.
    std::vector<std::string> rejections;
};

// Parses the arguments after the program name. Options set helpRequested,
// traceMode, convertNodeLines, mainConfigChanged, squishConfigChanged and
// configFileName in run; HELP sets helpRequested.
CommandLine parseCommandLine(std::span<const std::string> arguments, RunState& run);

}  // namespace keldrun
