#include "frame/help.h"

#include <string>

#include "frame/command_line.h"
#include "model/catalog.h"
#include "model/output.h"

namespace keldrun {
namespace {

// Usage line, "Kommando:", the command lines, "Parameter:" and the options
// shown to the sysop (/T and /? are accepted but not listed).
constexpr int generalHelp[] = {384, 385, 386, 387, 388, 389, 390, 391, 392,
                               393, 394, 395, 396, 397, 398, 419, 420, 425,
                               427, 438, 399, 400, 401, 402, 403, 336, 430};

struct CommandHelp {
    std::uint32_t bit;
    int first;
    int second;  // 0 = none
};

constexpr CommandHelp commandHelps[] = {
    {CmdBad, 404, 0},      {CmdList, 406, 0},     {CmdScan, 407, 0},
    {CmdDelete, 408, 0},   {CmdQuery, 409, 0},    {CmdKill, 410, 0},
    {CmdCreate, 405, 0},   {CmdLink, 411, 0},     {CmdUnlink, 412, 0},
    {CmdArea, 413, 0},     {CmdDescribe, 414, 0}, {CmdPause, 418, 0},
    {CmdActive, 421, 0},   {CmdChange, 372, 373}, {CmdAvail, 415, 0},
    {CmdRescan, 428, 0},   {CmdAdopt, 439, 0},
};

void printHelpText(int number) {
    std::string line(catalogText(number));
    line.push_back('\n');
    printScreen(line);
}

}  // namespace

void showHelp(std::uint32_t commandBits) {
    if (commandBits == 0) {
        for (const int number : generalHelp) printHelpText(number);
        return;
    }
    for (const auto& help : commandHelps) {
        if (!(commandBits & help.bit)) continue;
        printHelpText(help.first);
        if (help.second) printHelpText(help.second);
    }
}

}  // namespace keldrun
