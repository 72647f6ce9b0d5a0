// The program frame as a batch file sees it: banner, command line, help, the
// errorlevel line and the exit code. These runs never get to the configuration,
// so they must leave the mail system folder and the lock folder untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace keldrun::systest {
namespace {

// Ends with one empty line. generalHelp opens with another, so the general help stands two empty
// lines below the version and a command's own help only one.
const std::string banner = "KELDRUN Version 2.03\n\n";

const std::string generalHelp =
    "\n"
    "Aufruf : KELDRUN Kommando Parameter\n"
    "Kommando:\n"
    " delete   Lösche passthru Areas ohne Downlink\n"
    " scan     Suche Netmail\n"
    " scandel  Scan und delete zusammen\n"
    " bad      Suche Badmail\n"
    " list     Schicke Liste vorhandener Areas\n"
    " query    Schicke Liste aufgeschalteter Areas\n"
    " kill     Lösche Area\n"
    " create   Erstelle Area\n"
    " link     Node auf Area schalten\n"
    " unlink   Node von Area abschalten\n"
    " area     AREAS.BBS erstellen\n"
    " describe Beschreibung aus AREAS.BBS übernehmen\n"
    " change   Globale Änderungen\n"
    " pause    setzt Node passiv\n"
    " active   setzt Node aktiv\n"
    " avail    Schicke Liste der Uplink-Areas\n"
    " rescan   Rescan einer Area\n"
    " adopt    Areas der Tosser-Konfiguration übernehmen\n"
    " help     Diese Hilfe zeigen\n"
    "Parameter:\n"
    "   -h     Hilfe über Kommando zeigen\n"
    "   -c     Konfigurationsdatei angeben\n"
    "   -qn    Bildschirmausgabe n=(1..15)\n"
    "   -n     NODE --> NODEDEF\n"
    "   -w     Schreiben der CFGs\n";

const std::string normalEnd = "\nErrorlevel 0 : Abbruch ohne Fehler\n";
const std::string commandLineEnd = "\nErrorlevel 4 : Fehler in der Kommandozeile\n";

// A configuration that would leave traces (a log file) if anything read it.
void writeTellTaleConfig(const MailSystem& system) {
    system.writeFile("KELDRUN.CFG", crlf("ADDRESS 2:240/1\nLOGFILE run.log\n"));
}

// Call it after the run, on a system that writeTellTaleConfig has prepared. The list must hold
// exactly that one file, so a run that opened the log would add run.log and fail the check.
void expectNothingTouched(const MailSystem& system) {
    EXPECT_EQ(system.listFiles(), std::vector<std::string>{"KELDRUN.CFG"});
    EXPECT_TRUE(std::filesystem::is_empty(system.tmpDir())) << "a lock was taken";
}

TEST(FrameRun, NoArgumentsShowsTheGeneralHelpAndReadsNothing) {
    MailSystem system;
    writeTellTaleConfig(system);
    // An empty argument list counts as a request for help, hence exit code 0 and not 4.
    const RunResult r = system.run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner + generalHelp + normalEnd);
    EXPECT_EQ(r.err, "");
    expectNothingTouched(system);
}

TEST(FrameRun, HelpRuns) {
    struct Case {
        std::vector<std::string> args;
        std::string help;
    };
    // Mixes the spellings that are accepted: "/" and "-" as prefix, options in either case, before
    // or after the command, and commands in lower case. SCANDEL shows the texts of SCAN and DELETE
    // one after the other, and an area tag after "CREATE -h" is let through.
    const Case cases[] = {
        {{"HELP"}, generalHelp},
        {{"/?"}, generalHelp},
        {{"list", "-h"}, "Kommando LIST: Sende Liste aller Areas\nKELDRUN LIST ADRESSE [NETAREA]\n"},
        {{"/?", "SCANDEL"},
         "Kommando SCAN: Durchsuchen der Netmailareas\nKELDRUN SCAN\n"
         "Kommando DELETE: Löschen von nicht passthru Areas\nKELDRUN DELETE\n"},
        {{"change", "/H"},
         "Kommando CHANGE: Globale Änderungen\nKELDRUN CHANGE NODE OLD-ADR NEW-ADR\n"},
        {{"CREATE", "-h", "OS2.GER"},
         "Kommando CREATE: Area erstellen\n"
         "KELDRUN CREATE AREATAG UPLINK \"Beschreibung\"\n"
         "KELDRUN CREATE OS2.GER 2:240/5 \"Beschreibung\"\n"},
        // The screen mask does not apply to help lines.
        {{"/q1", "KILL", "/h"}, "Kommando KILL: Löschen einer Area\nKELDRUN KILL AREATAG\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        MailSystem system;
        writeTellTaleConfig(system);
        const RunResult r = system.run(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, banner + c.help + normalEnd);
        expectNothingTouched(system);
    }
}

TEST(FrameRun, RejectedCommandLinesReportEveryArgumentThenTheGeneralHelp) {
    struct Case {
        std::vector<std::string> args;
        std::string rejections;
    };
    // KILL takes one argument, CREATE three and SCAN none; what goes beyond that gets a line of
    // its own, in command line order. An unknown command is echoed in upper case (foo gives FOO),
    // an unknown option as typed but without its prefix (-x gives x). HELP takes no command name,
    // unlike "/?" in the cases above. The 255 letters stand where TAG was accepted, so it is their
    // length that gets them rejected.
    const Case cases[] = {
        {{"KILL", "TAG", "EXTRA"}, "Fehler: Falsches Kommando FormatEXTRA\n"},
        {{"foo"}, "Fehler: Unbekanntes Kommando, FOO\n"},
        {{"SCAN", "now"}, "Fehler: Falsches Kommando Formatnow\n"},
        {{"HELP", "KILL"}, "Fehler: Falsches Kommando FormatKILL\n"},
        {{"-x", "bogus", "/Z9", "a", "-h"},
         "Fehler: Unbekannter Parameter, x\n"
         "Fehler: Unbekanntes Kommando, BOGUS\n"
         "Fehler: Unbekannter Parameter, Z9\n"
         "Fehler: Falsches Kommando Formata\n"},
        {{"CREATE", "T", "2:240/5", "d", "five", "six"},
         "Fehler: Falsches Kommando Formatfive\nFehler: Falsches Kommando Formatsix\n"},
        {{"KILL", std::string(255, 'A')}, "Fehler: Falsches Kommando Format" + std::string(255, 'A') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        MailSystem system;
        writeTellTaleConfig(system);
        const RunResult r = system.run(c.args);
        // One rejected argument is enough for code 4, even with -h on the same line.
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_EQ(r.out, banner + c.rejections + generalHelp + commandLineEnd);
        expectNothingTouched(system);
    }
}

TEST(FrameRun, ScreenMaskHidesLevelsButNeverErrors) {
    // Under /T the exit path shows its count lines at level 2 (progress).
    const std::string counts = "0 Areas bearbeitet\n0 Areas bearbeitet\n";
    struct Case {
        std::vector<std::string> args;
        bool showsProgress;
    };
    // The mask is a sum of bits, from 1 for level 0 to 8 for level 3, and the 8 is present
    // whatever number is given: /Q1 makes 9, which lacks the 4 of level 2, and -q4 makes 12, which
    // has it. Without a mask, progress is shown.
    const Case cases[] = {
        {{"HELP", "/T"}, true},
        {{"HELP", "/T", "/q"}, false},   // 8: level 3 only
        {{"/Q1", "HELP", "/T"}, false},  // 9: levels 0 and 3
        {{"HELP", "/T", "-q4"}, true},   // 12: levels 2 and 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        MailSystem system;
        const RunResult r = system.run(c.args);
        EXPECT_EQ(r.exitCode, 0);
        // The help and the errorlevel line appear under each of these masks; only the count lines
        // depend on them.
        EXPECT_EQ(r.out, banner + generalHelp + normalEnd + (c.showsProgress ? counts : ""));
    }
}

TEST(Harness, LogWithoutTimesKeepsEverythingButDateAndTime) {
    // The second line keeps its time because it starts with "t", which is no log marker. The third
    // is changed, as a space is one.
    EXPECT_EQ(logWithoutTimes("* 05 Mar 09:07:03 KELD KELDRUN Version 2.03\r\n"
                              "text 05 Mar 09:07:03 KELD in a line\r\n"
                              "  31 Dec 23:59:58 KELD x\r\n"),
              "* DD Mon hh:mm:ss KELD KELDRUN Version 2.03\r\n"
              "text 05 Mar 09:07:03 KELD in a line\r\n"
              "  DD Mon hh:mm:ss KELD x\r\n");
    EXPECT_EQ(crlf("a\nb\n"), "a\r\nb\r\n");
}

}  // namespace
}  // namespace keldrun::systest
