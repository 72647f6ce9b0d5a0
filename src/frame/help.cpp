/*
 * Prints the console help from two constant tables of catalogue texts. Without a command bit the
 * general table is printed from top to bottom; otherwise the per-command table is searched for the
 * bits that are set. Both ways go through one routine that looks up the text and ends the line.
 */
#include "frame/help.h"

#include <optional>
#include <string>

#include "frame/command_line.h"
#include "model/catalog.h"
#include "model/output.h"

namespace keldrun {
namespace {

// Usage line, "Kommando:", the command lines, "Parameter:" and the options
// shown to the sysop (/T and /? are accepted but not listed).
constexpr Text generalHelp[] = {
    Text::HelpUsage,
    Text::HelpCommandsHeading,
    Text::HelpDelete,
    Text::HelpScan,
    Text::HelpScandel,
    Text::HelpBad,
    Text::HelpList,
    Text::HelpQuery,
    Text::HelpKill,
    Text::HelpCreate,
    Text::HelpLink,
    Text::HelpUnlink,
    Text::HelpArea,
    Text::HelpDescribe,
    Text::HelpChange,
    Text::HelpPause,
    Text::HelpActive,
    Text::HelpAvail,
    Text::HelpRescan,
    Text::HelpAdopt,
    Text::HelpHelp,
    Text::HelpParametersHeading,
    Text::HelpOptionH,
    Text::HelpOptionC,
    Text::HelpOptionQ,
    Text::HelpOptionN,
    Text::HelpOptionW,
};

struct CommandHelp {
    std::uint32_t bit;
    Text first;
    std::optional<Text> second = std::nullopt;   // a second line, for CHANGE
};

// The order of the rows is the order of printing. A command without a row here would get no help
// text at all when its bit is passed.
constexpr CommandHelp commandHelps[] = {
    {CmdBad, Text::CommandHelpBad},
    {CmdList, Text::CommandHelpList},
    {CmdScan, Text::CommandHelpScan},
    {CmdDelete, Text::CommandHelpDelete},
    {CmdQuery, Text::CommandHelpQuery},
    {CmdKill, Text::CommandHelpKill},
    {CmdCreate, Text::CommandHelpCreate},
    {CmdLink, Text::CommandHelpLink},
    {CmdUnlink, Text::CommandHelpUnlink},
    {CmdArea, Text::CommandHelpArea},
    {CmdDescribe, Text::CommandHelpDescribe},
    {CmdPause, Text::CommandHelpPause},
    {CmdActive, Text::CommandHelpActive},
    {CmdChange, Text::CommandHelpChange, Text::CommandHelpChangeSyntax},
    {CmdAvail, Text::CommandHelpAvail},
    {CmdRescan, Text::CommandHelpRescan},
    {CmdAdopt, Text::CommandHelpAdopt},
};

// The text is copied into a string of its own so that the newline can be appended.
void printHelpText(Text text) {
    std::string line(catalogText(text));
    line.push_back('\n');
    printScreen(line);
}

}  // namespace

void showHelp(std::uint32_t commandBits) {
    // Zero needs its own branch, since no row below could match it. The word HELP ends up here, as
    // it sets no bit.
    if (commandBits == 0) {
        for (const Text text : generalHelp) printHelpText(text);
        return;
    }
    // The search goes on after a match because SCANDEL sets two bits: it prints the help of SCAN,
    // then that of DELETE.
    for (const auto& help : commandHelps) {
        if (!(commandBits & help.bit)) continue;
        printHelpText(help.first);
        if (help.second) printHelpText(*help.second);
    }
}

}  // namespace keldrun
