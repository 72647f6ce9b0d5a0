// The command line: which lines run which command with which parameters, and
// which arguments are rejected with which text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/command_line.h"
#include "model/catalog.h"

namespace keldrun {
namespace {

// Passes argument lists to parseCommandLine and checks both places where results appear: the
// returned CommandLine with command bits, parameters, rejections and screen mask, and the RunState
// it fills with switches. Arguments that start with "-" or "/" are options wherever they stand; of
// the others the first is the command and the next ones are its parameters. A bad argument is
// recorded and parsing goes on, so one call reports every fault.
CommandLine parse(const std::vector<std::string>& args, RunState& run) {
    return parseCommandLine(args, run);
}

TEST(CommandLine, AcceptedLines) {
    struct Case {
        std::vector<std::string> args;
        std::uint32_t bits;
        std::string param1, param2, param3;
    };
    // 254 characters is the longest parameter accepted; the rejection test uses 255 for the other
    // side of the limit.
    const std::string longest(254, 'x');
    // Command words match in any case, but parameters keep theirs. HELP and an empty line are both
    // valid and yield no command bits, so the bits alone do not tell them apart.
    const Case cases[] = {
        {{"SCAN"}, CmdScan, "", "", ""},
        {{"scandel"}, CmdScan | CmdDelete, "", "", ""},
        {{"list"}, CmdList, "", "", ""},
        {{"LiSt", "2:240/5", "NetMail"}, CmdList, "2:240/5", "NetMail", ""},  // case kept
        {{"KILL", "OS2.GER"}, CmdKill, "OS2.GER", "", ""},
        {{"CREATE", "OS2.GER", "2:240/5", "Beschreibung mit Blanks"}, CmdCreate, "OS2.GER",
         "2:240/5", "Beschreibung mit Blanks"},
        {{"AREA", "areas.bbs", "1", "ABC"}, CmdArea, "areas.bbs", "1", "ABC"},
        {{"CHANGE", "NODE", "2:240/5", "2:240/6"}, CmdChange, "NODE", "2:240/5", "2:240/6"},
        {{"RESCAN", "OS2.GER", "2:240/5"}, CmdRescan, "OS2.GER", "2:240/5", ""},
        {{"adopt"}, CmdAdopt, "", "", ""},
        // A second command word in a parameter's place is a parameter.
        {{"LINK", "SCAN", "2:240/5"}, CmdLink, "SCAN", "2:240/5", ""},
        // Options anywhere, and they are not words.
        {{"-ckeld.cfg", "AREA", "areas.bbs"}, CmdArea, "areas.bbs", "", ""},
        {{"AREA", "/w", "areas.bbs", "-ckeld.cfg"}, CmdArea, "areas.bbs", "", ""},
        {{"KILL", longest}, CmdKill, longest, "", ""},
        {{"HELP"}, 0, "", "", ""},
        {{}, 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A new RunState for each case, since the parser writes into it and switches would carry
        // over.
        RunState run;
        const CommandLine line = parse(c.args, run);
        EXPECT_EQ(line.commandLineError, 0);
        EXPECT_TRUE(line.rejections.empty()) << testing::PrintToString(line.rejections);
        EXPECT_EQ(line.commandBits, c.bits);
        EXPECT_EQ(line.param1, c.param1);
        EXPECT_EQ(line.param2, c.param2);
        EXPECT_EQ(line.param3, c.param3);
    }
}

TEST(CommandLine, RejectedArgumentsAreAllReportedInOrder) {
    // The expected texts are built from the catalogue, so the test depends on which text is chosen
    // and not on its wording.
    const std::string unknownParameter(catalogText(Text::UnknownParameter));
    const std::string unknownCommand(catalogText(Text::UnknownCommand));
    const std::string wrongFormat(catalogText(Text::WrongCommandFormat));
    const std::string tooLong(255, 'x');
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> rejections;
    };
    // The number of parameters depends on the command: one for KILL, two for LIST, three for
    // CREATE, so CREATE with five reports "d" and "e" separately. Unknown commands are shown in
    // capitals, parameters as typed, and options without their leading sign; a lone "-" therefore
    // leaves just the text.
    const Case cases[] = {
        {{"KILL", "TAG", "EXTRA"}, {wrongFormat + "EXTRA"}},
        {{"foo"}, {unknownCommand + "FOO"}},
        {{"SCAN", "x"}, {wrongFormat + "x"}},
        {{"HELP", "KILL"}, {wrongFormat + "KILL"}},
        {{"BAD", "a"}, {wrongFormat + "a"}},
        {{"ADOPT", "a"}, {wrongFormat + "a"}},
        {{"LIST", "a", "b", "c"}, {wrongFormat + "c"}},
        {{"CREATE", "a", "b", "c", "d", "e"}, {wrongFormat + "d", wrongFormat + "e"}},
        {{"-x", "/z1"}, {unknownParameter + "x", unknownParameter + "z1"}},
        {{"-"}, {unknownParameter}},
        {{"KILL", tooLong}, {wrongFormat + tooLong}},
        // The first rejection does not stop the parsing.
        {{"bogus", "/k", "p1"},
         {unknownCommand + "BOGUS", unknownParameter + "k", wrongFormat + "p1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunState run;
        const CommandLine line = parse(c.args, run);
        // The code is 4 however many arguments were rejected.
        EXPECT_EQ(line.commandLineError, 4);
        EXPECT_EQ(line.rejections, c.rejections);
    }
}

TEST(CommandLine, OptionsSetTheRunSwitches) {
    RunState run;
    // Mixes both option signs and both cases, with the command in the middle, to show that neither
    // position nor spelling matters.
    const CommandLine line = parse({"/n", "-T", "SCAN", "-Ckeld/other.cfg", "/w"}, run);
    EXPECT_EQ(line.commandLineError, 0);
    EXPECT_TRUE(run.convertNodeLines);
    EXPECT_TRUE(run.traceMode);
    EXPECT_TRUE(run.mainConfigChanged);
    EXPECT_TRUE(run.squishConfigChanged);
    EXPECT_EQ(run.configFileName, "keld/other.cfg");  // case kept
    EXPECT_FALSE(run.helpRequested);
    // No mask was given, which differs from a mask of 0: the caller can tell that its own setting
    // should stand.
    EXPECT_FALSE(line.screenMask.has_value());

    RunState plain;
    parse({"SCAN"}, plain);
    EXPECT_EQ(plain.configFileName, "KELDRUN.CFG");
    EXPECT_FALSE(plain.traceMode || plain.convertNodeLines || plain.mainConfigChanged ||
                 plain.squishConfigChanged);

    // Asking for help does not cancel the command: LIST is still in the bits, so the caller has to
    // look at helpRequested as well.
    for (const char* help : {"/?", "-h", "/H"}) {
        RunState s;
        const CommandLine l = parse({"LIST", help}, s);
        EXPECT_TRUE(s.helpRequested) << help;
        EXPECT_EQ(l.commandBits, CmdList);
    }
}

TEST(CommandLine, ScreenMaskAlwaysShowsErrors) {
    struct Case {
        const char* option;
        std::uint32_t mask;
    };
    // The mask is the leading number with bit 8 set: 1 gives 9, 3 gives 11, 7 gives 15, and 15
    // stays. Blanks before the number are skipped, reading stops at the first other character, and
    // no number counts as 0, which gives 8.
    const Case cases[] = {
        {"/q", 8}, {"/Q15", 15}, {"-q1", 9}, {"/Q 3", 11}, {"/Q7x", 15}, {"/Qx", 8},
    };
    for (const Case& c : cases) {
        RunState run;
        const CommandLine line = parse({c.option, "SCAN"}, run);
        // Has to stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(line.screenMask.has_value()) << c.option;
        EXPECT_EQ(*line.screenMask, c.mask) << c.option;
    }
}

}  // namespace
}  // namespace keldrun
