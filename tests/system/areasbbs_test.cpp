// AREA and DESCRIBE as a BBS sysop uses them: the area list written in each of
// its seven layouts, compared byte for byte, for all managed echo areas or a
// group selection; the list read back into the descriptions of the
// configuration (round trips through the layouts 5 and 7), lists from other
// tools (LF line ends, overlong lines, tabs, garbage) taken only as far as a
// configuration line can carry them; and the parameter errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness.h"

namespace keldrun::systest {
namespace {

// Four managed echo areas (groups A, D, B, C), a net area, and an old area
// that only OLDAREAS.CFG holds: neither of the last two is ever listed.
const std::string hubMain =
    HubSettings().without("LOGLEVEL").without("NETMAIL").set("RESCANCOMMAND", "echo rescan").text() +
    "NODEDEF 2:240/5\n"
    "  Password: UPLINKPW\n"
    "  Groups:   ABC\n"
    "END\n"
    "NETAREA  NETMAIL\n"
    "ECHOAREA FIDO.GER    A \"Fido-Technik\" *5 +R -V #2:240/5 2:240/30\n"
    "ECHOAREA LINUX.GER   d #2:240/5 -R\n"
    "ECHOAREA OS2.GER     B \"OS/2 deutsch\" +D\n"
    "ECHOAREA PASCAL.GER  C \"Pascal f\x81r alle\" #2:240/5 +U\n";

const std::string hubSquish =
    "ADDRESS 2:240/1\n"
    "NETAREA  NETMAIL    netmail\n"
    "ECHOAREA FIDO.GER   msgbase/fidoger  -$ -$d30 1:100/1 2:240/5 -x2:240/10 2:241/7\n"
    "ECHOAREA LINUX.GER  msgbase/linuxger -0 2:240/5 2:241/7\n"
    "ECHOAREA OS2.GER    msgbase/os2ger   -$ -p2:240/1.1 2:240/10 20\n"
    "ECHOAREA PASCAL.GER msgbase/pascal   -f 2:240/5\n";

const std::string oldAreas = "ECHOAREA OLD.GER A \"Alte Area\" +R\n";

void writeHub(const MailSystem& system, const std::string& main = hubMain) {
    system.writeFiles({{"KELDRUN.CFG", crlf(main)},
                       {"SQUISH.CFG", crlf(hubSquish)},
                       {"OLDAREAS.CFG", crlf(oldAreas)}});
}

const std::string head = "; Arealiste von 2:240/1 erstellt durch KELDRUN 2.03 \n";

// Each layout's four lines, in tag order FIDO.GER, LINUX.GER, OS2.GER,
// PASCAL.GER.
struct Layout {
    std::string mode;
    std::vector<std::string> lines;
};

const std::vector<Layout> layouts = {
    {"1",
     {"ECHOAREA FIDO.GER             msgbase/fidoger      -$ -$d30 -x2:240/10 1:100/1 2:240/5 241/7 ",
      "ECHOAREA LINUX.GER            msgbase/linuxger     -0 2:240/5 241/7 ",
      "ECHOAREA OS2.GER              msgbase/os2ger       -$ -p2:240/1.1 2:240/10 20 ",
      "ECHOAREA PASCAL.GER           msgbase/pascal       -f 2:240/5 "}},
    {"2",
     {"ECHOAREA FIDO.GER             A ^5 \"Fido-Technik\" +R -V ",
      "ECHOAREA LINUX.GER            D \"Keine Beschreibung\" -R ",
      "ECHOAREA OS2.GER              B \"OS/2 deutsch\" +D ",
      "ECHOAREA PASCAL.GER           C \"Pascal f\x81r alle\" +U "}},
    {"3",
     {"ECHOAREA FIDO.GER             A ^5 \"Fido-Technik\" +R -V #2:240/5 30 ",
      "ECHOAREA LINUX.GER            D \"Keine Beschreibung\" -R #2:240/5 ",
      "ECHOAREA OS2.GER              B \"OS/2 deutsch\" +D ",
      "ECHOAREA PASCAL.GER           C \"Pascal f\x81r alle\" +U #2:240/5 "}},
    // The uplink, then every active link after it: a linked uplink once more
    // (".0" right after itself); the read-only 2:240/10 and the passive
    // 2:240/30 are no active links.
    {"4",
     {"FIDO.GER             2:240/5 1:100/1 2:240/5 241/7 ",
      "LINUX.GER            2:240/5 .0 241/7 ",
      "OS2.GER              2:240/10 20 ",
      "PASCAL.GER           2:240/5 .0 "}},
    // As 4 without the uplink among the links; the default description is left
    // out.
    {"5",
     {"FIDO.GER             \"Fido-Technik\" 2:240/5 1:100/1 2:241/7 ",
      "LINUX.GER            2:240/5 241/7 ",
      "OS2.GER              \"OS/2 deutsch\" 2:240/10 20 ",
      "PASCAL.GER           \"Pascal f\x81r alle\" 2:240/5 "}},
    {"6",
     {"AREADESC FIDO.GER             \"Fido-Technik\" A ",
      "AREADESC LINUX.GER            \"Keine Beschreibung\" D ",
      "AREADESC OS2.GER              \"OS/2 deutsch\" B 2:240/1.1 ",
      "AREADESC PASCAL.GER           \"Pascal f\x81r alle\" C "}},
    {"7",
     {"FIDO.GER             Fido-Technik ",
      "LINUX.GER            ",
      "OS2.GER              OS/2 deutsch ",
      "PASCAL.GER           Pascal f\x81r alle "}},
};

std::string listOf(const std::vector<std::string>& lines) {
    std::string text = head;
    for (const std::string& line : lines) text += line + "\n";
    return crlf(text);
}

const Layout& layout(char mode) { return layouts.at(std::size_t(mode - '1')); }

TEST(AreaListRun, EachModeWritesItsLayoutByteForByte) {
    MailSystem system;
    writeHub(system);
    for (const Layout& expected : layouts) {
        SCOPED_TRACE("mode " + expected.mode);
        const std::string file = "areas" + expected.mode + ".bbs";
        const RunResult r = system.run({"AREA", file, expected.mode});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("AREAS.BBS erstellen\n\nErrorlevel 0"), std::string::npos) << r.out;
        EXPECT_EQ(system.readFile(file), listOf(expected.lines));
    }
    // Writing a list changes no configuration file and leaves nothing beside
    // the lists: no temporary file, no backup.
    EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(hubMain));
    EXPECT_EQ(system.readFile("SQUISH.CFG"), crlf(hubSquish));
    EXPECT_EQ(system.listFiles(),
              (std::vector<std::string>{"KELDRUN.CFG", "KELDRUN.LOG", "OLDAREAS.CFG", "SQUISH.CFG",
                                        "areas1.bbs", "areas2.bbs", "areas3.bbs", "areas4.bbs",
                                        "areas5.bbs", "areas6.bbs", "areas7.bbs"}));
}

TEST(AreaListRun, ModeIsTheFirstCharacterAndGroupsSelectInEitherCase) {
    MailSystem system;
    writeHub(system);
    const std::vector<std::string>& all1 = layout('1').lines;
    const std::vector<std::string>& all4 = layout('4').lines;
    const std::vector<std::string>& all7 = layout('7').lines;
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{}, all1},
        {{"9"}, all1},
        {{"0"}, all1},
        {{"x4"}, all1},
        {{"4x"}, all4},
        // ab: the groups A, a, B and b; C and D stay out.
        {{"7", "ab"}, {all7[0], all7[2]}},
        {{"4", "cD"}, {all4[1], all4[3]}},
        // A group nobody has: only the head.
        {{"4", "Z"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"AREA", "AREAS.BBS"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.size() > 2 ? args[2] + (args.size() > 3 ? " " + args[3] : "") : "-");
        const RunResult r = system.run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(system.readFile("AREAS.BBS"), listOf(c.lines));
    }
}

TEST(AreaListRun, ReplacesAnExistingListFoundInAnyCase) {
    MailSystem system;
    writeHub(system);
    // The BBS program reads areas.bbs; the batch file names it AREAS.BBS.
    system.writeFile("areas.bbs", "the previous list, much longer than the new one ... " +
                                      std::string(5000, 'x'));
    const RunResult r = system.run({"AREA", "AREAS.BBS", "7"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(system.readFile("areas.bbs"), listOf(layout('7').lines));
    EXPECT_FALSE(system.exists("AREAS.BBS"));
    EXPECT_FALSE(system.exists("areas.$$$"));
    EXPECT_FALSE(system.exists("areas.OLD"));
}

// --- DESCRIBE ---------------------------------------------------------------------

// The hub with every description gone: the areas show DEFAULTAREADESCR.
std::string withoutDescriptions(std::string main) {
    for (const std::string quoted :
         {"\"Fido-Technik\" ", "\"OS/2 deutsch\" ", "\"Pascal f\x81r alle\" "}) {
        main.erase(main.find(quoted), quoted.size());
    }
    return main;
}

TEST(DescribeRun, TakesBackWhatModesFiveAndSevenWrote) {
    for (const std::string mode : {"5", "7"}) {
        SCOPED_TRACE("mode " + mode);
        MailSystem system;
        writeHub(system);
        ASSERT_EQ(system.run({"AREA", "AREAS.BBS", mode}).exitCode, 0);
        writeHub(system, withoutDescriptions(hubMain));

        const RunResult r = system.run({"describe", "AREAS.BBS"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("Beschreibungen einf\xC3\xBCgen\n"
                             "FIDO.GER             \"Fido-Technik\" \n"
                             "OS2.GER              \"OS/2 deutsch\" \n"
                             "PASCAL.GER           \"Pascal f\xC3\xBCr alle\" \n"
                             "3 Areas ge\xC3\xA4ndert\n"),
                  std::string::npos)
            << r.out;
        // The area lines carry the descriptions again; a second export is the
        // first one, byte for byte.
        const std::string main = system.readFile("KELDRUN.CFG");
        EXPECT_NE(main.find("ECHOAREA FIDO.GER             A ^5 \"Fido-Technik\" +R -V "
                            "#2:240/5 30 \r\n"),
                  std::string::npos)
            << main;
        EXPECT_NE(main.find("ECHOAREA PASCAL.GER           C \"Pascal f\x81r alle\" +U "
                            "#2:240/5 \r\n"),
                  std::string::npos)
            << main;
        ASSERT_EQ(system.run({"AREA", "AGAIN.BBS", mode}).exitCode, 0);
        EXPECT_EQ(system.readFile("AGAIN.BBS"), system.readFile("AREAS.BBS"));
    }
}

TEST(DescribeRun, OverReplacesOwnDescriptionsOtherwiseOnlyDefaultOnes) {
    const std::string list = crlf(
        "; a list from the BBS\n"
        "FIDO.GER  \"Neu: Fido\"\n"
        "linux.ger Linux und mehr\n");
    const struct {
        std::vector<std::string> args;
        std::string fido, linux, count;
    } cases[] = {
        // Without OVER only LINUX.GER, which has the default description.
        {{"DESCRIBE", "LIST.BBS"}, "\"Fido-Technik\"", "\"Linux und mehr\"", "1"},
        {{"DESCRIBE", "LIST.BBS", "nix"}, "\"Fido-Technik\"", "\"Linux und mehr\"", "1"},
        {{"DESCRIBE", "LIST.BBS", "over"}, "\"Neu: Fido\"", "\"Linux und mehr\"", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        MailSystem system;
        writeHub(system);
        system.writeFile("LIST.BBS", list);
        const RunResult r = system.run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("\n" + c.count + " Areas ge\xC3\xA4ndert\n"), std::string::npos)
            << r.out;
        const std::string main = system.readFile("KELDRUN.CFG");
        EXPECT_NE(main.find("ECHOAREA FIDO.GER             A ^5 " + c.fido), std::string::npos)
            << main;
        EXPECT_NE(main.find("ECHOAREA LINUX.GER            D " + c.linux), std::string::npos)
            << main;
    }
}

TEST(DescribeRun, ListsFromOtherToolsAreTakenAsFarAsALineCarriesThem) {
    MailSystem system;
    writeHub(system, withoutDescriptions(hubMain));
    const std::string longText(20000, 'L');
    system.writeFile(
        "LIST.BBS",
        // LF line ends, a tab, a line of 20000 characters, a comment in the
        // description, an opening quote without a closing one, a tag the
        // configuration does not manage, a tag without a rest, binary garbage.
        "FIDO.GER\tFido\tTechnik\n"
        "OS2.GER " + longText + "\n"
        "PASCAL.GER \"Pascal; Delphi\"\n"
        "LINUX.GER \"Linux \"deutsch\" und \" mehr\n"
        "OLD.GER \"Alte Area\"\n"
        "NETMAIL \"Netzpost\"\n"
        "HUB.INFO\n"
        "\x01\x02\xff\xfe \x1a\x7f\n"
        "\n");
    const RunResult r = system.run({"DESCRIBE", "LIST.BBS"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("\n4 Areas ge\xC3\xA4ndert\n"), std::string::npos) << r.out;
    const std::string main = system.readFile("KELDRUN.CFG");
    for (const std::string line : {
             "ECHOAREA FIDO.GER             A ^5 \"Fido\" +R -V #2:240/5 30 \r\n",
             "ECHOAREA LINUX.GER            D \"Linux \" -R #2:240/5 \r\n",
             "ECHOAREA PASCAL.GER           C \"Pascal\" +U #2:240/5 \r\n",
         }) {
        EXPECT_NE(main.find(line), std::string::npos) << line << "\n" << main;
    }
    EXPECT_TRUE(main.find("ECHOAREA OS2.GER              B \"" + longText + "\" +D \r\n") !=
                std::string::npos);
    // Neither the old area nor the net area took a description.
    EXPECT_EQ(main.find("Netzpost"), std::string::npos);
    EXPECT_EQ(system.readFile("OLDAREAS.CFG"),
              "ECHOAREA OLD.GER              A \"Alte Area\" +R \r\n");
}

// --- parameter errors -----------------------------------------------------------------

TEST(AreaListRun, ParameterErrorsEndTheCommandNotTheRun) {
    MailSystem system;
    writeHub(system);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string screen;
    } cases[] = {
        {{"AREA"}, 0, "AREAS.BBS erstellen\nFehler: Kein Dateiname angegeben !\n"},
        // A list written over a configuration file would leave the hub
        // without it: refused under any spelling of its name.
        {{"AREA", "keldrun.cfg", "5"},
         0,
         "Fehler: Datei geh\xC3\xB6rt zur Konfiguration, Liste nicht geschrieben, keldrun.cfg\n"},
        {{"AREA", "./SQUISH.CFG"},
         0,
         "Fehler: Datei geh\xC3\xB6rt zur Konfiguration, Liste nicht geschrieben, ./SQUISH.CFG\n"},
        {{"DESCRIBE"}, 0, "Beschreibungen einf\xC3\xBCgen\nFehler: Kein Dateiname angegeben !\n"},
        {{"DESCRIBE", "NOSUCH.BBS", "OVER"},
         0,
         "Beschreibungen einf\xC3\xBCgen\nFehler: Kann Datei nicht \xC3\xB6" "ffnen, NOSUCH.BBS\n"},
        {{"AREA", "A.BBS", "5", "ab", "extra"}, 4, "Fehler: Falsches Kommando Formatextra\n"},
        {{"DESCRIBE", "A.BBS", "OVER", "extra"}, 4, "Fehler: Falsches Kommando Formatextra\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
        const RunResult r = system.run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_NE(r.out.find(c.screen), std::string::npos) << r.out;
    }
    EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(hubMain));
    EXPECT_EQ(system.readFile("SQUISH.CFG"), crlf(hubSquish));
    EXPECT_EQ(system.listFiles(), (std::vector<std::string>{"KELDRUN.CFG", "KELDRUN.LOG",
                                                            "OLDAREAS.CFG", "SQUISH.CFG"}));
}

// A list that cannot be written is reported, and the run ends with exit code 6
// (a file could not be written), so that the batch file sees it.
TEST(AreaListRun, AListThatCannotBeWrittenEndsTheRunWithSix) {
    const std::pair<std::string, std::string> cases[] = {
        {"missing/AREAS.BBS", "Fehler: Kann Datei nicht \xC3\xB6" "ffnen, missing/AREAS.BBS\n"},
        {"FOLDER.BBS", "ERROR: FOLDER.BBS: Is a directory\n"},
        {"FIFO.BBS", "ERROR: FIFO.BBS: Invalid argument\n"},
        {"DEVICE.BBS", "ERROR: /dev/null: Invalid argument\n"},
    };
    for (const auto& [file, report] : cases) {
        SCOPED_TRACE(file);
        MailSystem system;
        writeHub(system);
        system.makeDir("FOLDER.BBS");
        ASSERT_EQ(::mkfifo(system.path("FIFO.BBS").c_str(), 0644), 0);
        std::filesystem::create_symlink("/dev/null", system.path("DEVICE.BBS"));
        const RunResult r = system.run({"AREA", file, "5"});
        EXPECT_EQ(r.exitCode, 6) << r.out;
        EXPECT_NE(r.out.find("AREAS.BBS erstellen\n" + report), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nErrorlevel 6 : "), std::string::npos) << r.out;
        EXPECT_EQ(system.listFiles(), (std::vector<std::string>{"KELDRUN.CFG", "KELDRUN.LOG",
                                                                "OLDAREAS.CFG", "SQUISH.CFG"}));
    }
}

}  // namespace
}  // namespace keldrun::systest
