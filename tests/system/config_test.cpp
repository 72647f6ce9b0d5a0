// Reading and checking the configuration as a batch file sees it: a complete
// system passes with its areas merged from both files, a faulty one reports
// every fault and ends with exit code 3, missing files end with 1 and 2, and
// the log holds the run's lines from the banner on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"

namespace keldrun::systest {
namespace {

const char* const completeMain =
    "; KELDRUN.CFG of 2:240/1\n"
    "ADDRESS 2:240/1\n"
    "LOGFILE keldrun.log\n"
    "DEFAULTAREADESCR \"Keine Beschreibung\"\n"
    "OLDAREASCFG OldAreas.Cfg\n"
    "NEWAREAPATH msgbase\n"
    "NEWAREAFLAGS -$m500\n"
    "NEWAREAGROUP A\n"
    "DEFAULTAREAFLAGS +R\n"
    "DEFAULTNODEFLAGS +K\n"
    "DEFAULTNODEGROUPS A\n"
    "RESCANCOMMAND squish rescan\n"
    "INCLUDE Nodes.Cfg\n"
    "ECHOAREA OS2.GER A \"OS/2 deutsch\" +R #2:240/5 2:240/7\n"
    "ECHOAREA LINUX.GER B \"Linux\" -R\n"
    "NETAREA NETMAIL\n";

const char* const nodesFile =
    "NODEDEF 2:240/5\n"
    "  Password: geheim\n"
    "  Groups: AB\n"
    "  Nodeflags: +K +A\n"
    "END\n"
    "NODE 2:240/7 anders A +H\n";

const char* const completeSquish =
    "ADDRESS 2:240/1\n"
    "Compress Compress.Cfg\n"
    "NETAREA NETMAIL netmail\n"
    "BADAREA BAD_MSGS msgbase/bad\n"
    "EchoArea OS2.GER msgbase/Os2Ger/ -$ -$m200 2:240/5 7 -x10\n"
    "ECHOAREA LINUX.GER msgbase/linux -$ 2:240/5\n";

void writeComplete(const MailSystem& system) {
    system.writeFiles({{"KELDRUN.CFG", crlf(completeMain)},
                       {"Nodes.Cfg", crlf(nodesFile)},
                       {"SQUISH.CFG", crlf(completeSquish)},
                       {"OldAreas.Cfg", crlf("ECHOAREA OLD.GER A \"Alt\" +R\n")}});
}

// The run's log lines without their times, from the banner up to the check.
const std::string completeLogStart =
    "* DD Mon hh:mm:ss KELD KELDRUN Version 2.03\r\n"
    "+ DD Mon hh:mm:ss KELD Lese: KELDRUN.CFG\r\n"
    "+ DD Mon hh:mm:ss KELD Lese: Nodes.Cfg\r\n"
    "+ DD Mon hh:mm:ss KELD Lese: OldAreas.Cfg\r\n"
    "+ DD Mon hh:mm:ss KELD Lese: SQUISH.CFG\r\n"
    "+ DD Mon hh:mm:ss KELD \x9a" "berpr\x81" "fe Konfiguration\r\n";

TEST(ConfigRun, CompleteConfigurationPassesWithMergedAreas) {
    MailSystem system;
    writeComplete(system);
    RunResult r = system.run({"DELETE", "/T"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("Fehler:"), std::string::npos) << r.out;
    // The dump of the exit path shows each area as both files made it: path,
    // limits and active links from SQUISH.CFG, group, description, flags,
    // uplink and passive links from the main file.
    const std::string os2 =
        "Echo : OS2.GER msgbase/Os2Ger\n"
        "Group: A d4294967295 m200 s4294967295\n"
        "Flag : +R \n"
        "Descr: \"OS/2 deutsch\"\n"
        "Link : 2:240/5\n";
    EXPECT_NE(r.out.find(os2), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Echo : OLD.GER \nGroup: A"), std::string::npos) << r.out;
    std::string log = logWithoutTimes(system.readFile("keldrun.log"));
    EXPECT_EQ(log.substr(0, completeLogStart.size()), completeLogStart) << log;
    EXPECT_NE(log.find("KELD Errorlevel 0 : Abbruch ohne Fehler\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("\n# "), std::string::npos) << "a warning: " << log;
    // Nothing was changed, so nothing was written.
    EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(completeMain));
    EXPECT_EQ(system.readFile("SQUISH.CFG"), crlf(completeSquish));
}

TEST(ConfigRun, EveryFaultOfOneRunIsReportedBeforeExitCodeThree) {
    MailSystem system;
    system.writeFile("KELDRUN.CFG", crlf(
        "ECHOAREA EARLY A 7\n"             // needs the main address before any ADDRESS
        "ADDRESS 2:240/1\n"
        "LOGFILE keldrun.log\n"
        "OLDAREASCFG OldAreas.Cfg\n"
        "NEWAREAPATH msgbase\n"
        "NEWAREAFLAGS -$\n"
        "NEWAREAGROUP A\n"
        "DEFAULTNODEGROUPS A\n"
        "FOOBAR 1\n"
        "NODEDEF 2:240/5\n"
        "  Groups: A\n"
        "END\n"
        "ECHOAREA MAINONLY A \"x\" +R\n"
        "ECHOAREA MAINONLY A \"twice\"\n"));
    system.writeFile("SQUISH.CFG", crlf(
        "ECHOAREA SQUISHONLY msgbase/sq 2:240/5\n"
        "ECHOAREA EARLY msgbase/early 2:240/5\n"));
    system.writeFile("OldAreas.Cfg", "");
    RunResult r = system.run({"DELETE"});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    const std::vector<std::string> expected{
        "Fehler: Adresse ohne Zone vor der ersten ADDRESS-Zeile, 7 (KELDRUN.CFG:1)",
        "Fehler: Unbekanntes Schlüsselwort, FOOBAR (KELDRUN.CFG:9)",
        "Fehler: Area ist doppelt vorhanden, MAINONLY (KELDRUN.CFG:14)",
        "Fehler: DEFAULTAREADESCR fehlt !",
        "Fehler: Passwort fehlt, 2:240/5",
        "Fehler: Area ist nicht in SQUISH-Konfigurationsdatei, MAINONLY",
        "Fehler: Area ist nicht in KELDRUN-Konfigurationsdatei, SQUISHONLY",
        "Errorlevel 3 : Fehler: Konfiguration nicht in Ordnung",
    };
    std::vector<std::string> errors;
    for (const std::string& line : splitLines(r.out))
        if (line.starts_with("Fehler") || line.starts_with("Errorlevel")) errors.push_back(line);
    EXPECT_EQ(errors, expected) << r.out;
    // Warnings are logged too (the default log mask holds level 0).
    std::string log = system.readFile("keldrun.log");
    EXPECT_NE(log.find("# "), std::string::npos) << log;
    EXPECT_NE(log.find("KELD Fehler: Passwort fehlt, 2:240/5\r\n"), std::string::npos) << log;
}

TEST(ConfigRun, MissingMainFileEndsWithOne) {
    MailSystem system;
    RunResult r = system.run({"DELETE", "-cKeld.Cfg"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Fehler: Kann Datei nicht öffnen, Keld.Cfg\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Errorlevel 1 : Fehler: Keldrun-Konfigurationsdatei nicht gefunden"),
              std::string::npos) << r.out;
}

TEST(ConfigRun, MainFileFoundInAnyCase) {
    MailSystem system;
    writeComplete(system);
    std::filesystem::rename(system.path("KELDRUN.CFG"), system.path("keldrun.cfg"));
    RunResult r = system.run({"DELETE"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST(ConfigRun, MissingSquishConfigEndsWithTwoAndLeavesTheTossersLockFree) {
    MailSystem system;
    writeComplete(system);
    std::filesystem::remove(system.path("SQUISH.CFG"));
    RunResult r = system.run({"DELETE"});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find("Fehler: Kann Datei nicht öffnen, SQUISH.CFG\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Errorlevel 2 : Fehler: Squish-Konfigurationsdatei nicht gefunden"),
              std::string::npos) << r.out;
    // The tosser can take its lock at once.
    std::string lockFile = (system.tmpDir() / "SEM/SQUISH/DEFAULT").string();
    int fd = ::open(lockFile.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << "the run never took the tosser's lock";
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    std::string log = system.readFile("keldrun.log");
    EXPECT_NE(log.find("KELD Lese: SQUISH.CFG\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace keldrun::systest
