// The command line: which lines run which command with which parameters, and
// which arguments are rejected with which text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/command_line.h"
#include "model/catalog.h"

namespace keldrun {
namespace {

CommandLine parse(const std::vector<std::string>& args, Settings& settings) {
    return parseCommandLine(args, settings);
}

TEST(CommandLine, AcceptedLines) {
    struct Case {
        std::vector<std::string> args;
        std::uint32_t bits;
        std::string param1, param2, param3;
    };
    const std::string longest(254, 'x');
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
        Settings settings;
        const CommandLine line = parse(c.args, settings);
        EXPECT_EQ(line.commandLineError, 0);
        EXPECT_TRUE(line.rejections.empty()) << testing::PrintToString(line.rejections);
        EXPECT_EQ(line.commandBits, c.bits);
        EXPECT_EQ(line.param1, c.param1);
        EXPECT_EQ(line.param2, c.param2);
        EXPECT_EQ(line.param3, c.param3);
    }
}

TEST(CommandLine, RejectedArgumentsAreAllReportedInOrder) {
    const std::string t316(catalogText(316)), t317(catalogText(317)), t347(catalogText(347));
    const std::string tooLong(255, 'x');
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> rejections;
    };
    const Case cases[] = {
        {{"KILL", "TAG", "EXTRA"}, {t347 + "EXTRA"}},
        {{"foo"}, {t317 + "FOO"}},
        {{"SCAN", "x"}, {t347 + "x"}},
        {{"HELP", "KILL"}, {t347 + "KILL"}},
        {{"BAD", "a"}, {t347 + "a"}},
        {{"ADOPT", "a"}, {t347 + "a"}},
        {{"LIST", "a", "b", "c"}, {t347 + "c"}},
        {{"CREATE", "a", "b", "c", "d", "e"}, {t347 + "d", t347 + "e"}},
        {{"-x", "/z1"}, {t316 + "x", t316 + "z1"}},
        {{"-"}, {t316}},
        {{"KILL", tooLong}, {t347 + tooLong}},
        // The first rejection does not stop the parsing.
        {{"bogus", "/k", "p1"}, {t317 + "BOGUS", t316 + "k", t347 + "p1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Settings settings;
        const CommandLine line = parse(c.args, settings);
        EXPECT_EQ(line.commandLineError, 4);
        EXPECT_EQ(line.rejections, c.rejections);
    }
}

TEST(CommandLine, OptionsSetTheRunSwitches) {
    Settings settings;
    const CommandLine line = parse({"/n", "-T", "SCAN", "-Ckeld/other.cfg", "/w"}, settings);
    EXPECT_EQ(line.commandLineError, 0);
    EXPECT_TRUE(settings.convertNodeLines);
    EXPECT_TRUE(settings.traceMode);
    EXPECT_TRUE(settings.mainConfigChanged);
    EXPECT_TRUE(settings.squishConfigChanged);
    EXPECT_EQ(settings.configFileName, "keld/other.cfg");  // case kept
    EXPECT_FALSE(settings.helpRequested);
    EXPECT_FALSE(line.screenMask.has_value());

    Settings plain;
    parse({"SCAN"}, plain);
    EXPECT_EQ(plain.configFileName, "KELDRUN.CFG");
    EXPECT_FALSE(plain.traceMode || plain.convertNodeLines || plain.mainConfigChanged ||
                 plain.squishConfigChanged);

    for (const char* help : {"/?", "-h", "/H"}) {
        Settings s;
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
    const Case cases[] = {
        {"/q", 8}, {"/Q15", 15}, {"-q1", 9}, {"/Q 3", 11}, {"/Q7x", 15}, {"/Qx", 8},
    };
    for (const Case& c : cases) {
        Settings settings;
        const CommandLine line = parse({c.option, "SCAN"}, settings);
        ASSERT_TRUE(line.screenMask.has_value()) << c.option;
        EXPECT_EQ(*line.screenMask, c.mask) << c.option;
    }
}

}  // namespace
}  // namespace keldrun
