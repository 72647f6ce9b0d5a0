// CHANGE NODE as a sysop runs it: the question, one key from standard input
// ("j" or "J" confirm; "n", Enter, a cursor key and no input at all cancel), and
// on confirmation both configuration files rewritten with the new address in
// every place, with the count line; the parameter errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace keldrun::systest {
namespace {

// 2:240/5 is the uplink of FIDO.GER and linked to both areas, in the
// NEWAREANODES and NEWAREANOTIFYNET lists and has a node definition: six
// places. 2:240/50 is linked to OS2.GER already. 2:240/2 is an own address,
// the aka of OS2.GER and the alternate address of 2:240/10. The files stand in
// the writers' own layout, so a rewrite changes only what CHANGE changed.
const std::string hubMain =
    "ADDRESS           2:240/1\n"
    "ADDRESS           2:240/2\n"
    "LOGFILE           KELDRUN.LOG\n"
    "OLDAREASCFG       OLDAREAS.CFG\n"
    "DEFAULTAREADESCR  \"Keine Beschreibung\"\n"
    "DEFAULTAREAFLAGS  +R\n"
    "DEFAULTNODEFLAGS  +K\n"
    "DEFAULTNODEGROUPS A\n"
    "NEWAREAPATH       msgbase/\n"
    "NEWAREAFLAGS      -$\n"
    "NEWAREAGROUP      A\n"
    "NEWAREANODES 2:240/5 10 \n"
    "NEWAREANOTIFYNET 2:240/5 \n"
    "RESCANCOMMAND     echo rescan\n"
    "NODEDEF 2:240/5.0 \n"
    "Groups: A\n"
    "Password: UPLINKPW\n"
    "Newareanodes: 2:240/10 \n"
    "END\n"
    "NODEDEF 2:240/10.0 \n"
    "Groups: A\n"
    "Password: GEHEIM\n"
    "Nodeflags: +R \n"
    "Alternate: 2:240/2\n"
    "END\n"
    "ECHOAREA FIDO.GER             A \"Fido-Technik\" #2:240/5 30 \n"
    "ECHOAREA OS2.GER              A \"OS/2 deutsch\" \n"
    "LOGLEVEL 15\n";

const std::string hubSquish =
    "ADDRESS 2:240/1\n"
    "NETAREA  NETMAIL    netmail\n"
    "ECHOAREA FIDO.GER             msgbase/fido         -$ 2:240/5 10 \n"
    "ECHOAREA OS2.GER              msgbase/os2          -$ -p2:240/2 2:240/5 50 \n";

std::string replacedAll(std::string text, const std::string& what, const std::string& by) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
    return text;
}

RunOptions withKey(const std::string& key) {
    RunOptions options;
    options.input = key;
    return options;
}

void writeHub(const MailSystem& system) {
    system.writeFile("KELDRUN.CFG", crlf(hubMain));
    system.writeFile("SQUISH.CFG", crlf(hubSquish));
    system.writeFile("OLDAREAS.CFG", "");
}

const std::string question =
    "Globale \xC3\x84nderung\n"
    "CHANGE NODE:\n"
    "OLD-ADR: 2:240/5\n"
    "NEW-ADR: 2:240/50\n"
    "Kommando ausf\xC3\xBChren (J/N) ?\n";

TEST(ChangeRun, JOrLowerCaseJConfirmsAndEveryPlaceTakesTheNewAddress) {
    for (const std::string key : {"j", "J", "jn"}) {
        SCOPED_TRACE("key " + key);
        MailSystem system;
        writeHub(system);
        const RunResult r =
            system.run({"change", "node", "2:240/5", "2:240/50"}, withKey(key));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(question + "[6] Eintr\xC3\xA4ge gefunden\n"), std::string::npos)
            << r.out;

        // 2:240/50 keeps its own link on OS2.GER. The node definition no
        // longer matches its NODEDEF line and goes to the end of the file, as
        // every definition that no block of the file holds.
        const std::string uplinkBlock =
            "NODEDEF 2:240/5.0 \nGroups: A\nPassword: UPLINKPW\nNewareanodes: 2:240/10 \nEND\n";
        std::string main = replacedAll(hubMain, uplinkBlock, "");
        main = replacedAll(main, "2:240/5 ", "2:240/50 ");
        main = replacedAll(main, "NEWAREANODES 2:240/50 10 ", "NEWAREANODES 2:240/10 50 ");
        main += replacedAll(uplinkBlock, "2:240/5.0", "2:240/50.0");
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(main));
        EXPECT_EQ(system.readFile("SQUISH.CFG"),
                  crlf("ADDRESS 2:240/1\n"
                       "NETAREA  NETMAIL    netmail\n"
                       "ECHOAREA FIDO.GER             msgbase/fido         -$ 2:240/10 50 \n"
                       "ECHOAREA OS2.GER              msgbase/os2          -$ -p2:240/2 "
                       "2:240/50 \n"));
        EXPECT_EQ(system.readFile("KELDRUN.OLD"), crlf(hubMain));
        EXPECT_EQ(system.readFile("SQUISH.OLD"), crlf(hubSquish));
    }
}

TEST(ChangeRun, AnyOtherKeyOrNoInputCancelsWithoutAWord) {
    // n, N, Enter (CR or LF), a cursor key's escape sequence, nothing.
    for (const std::string key : {"n", "N", "\r", "\n", "\x1b[A", ""}) {
        SCOPED_TRACE("key of " + std::to_string(key.size()) + " bytes");
        MailSystem system;
        writeHub(system);
        const RunResult r = system.run({"CHANGE", "NODE", "2:240/5", "2:240/50"}, withKey(key));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(question + "\nErrorlevel 0 : Abbruch ohne Fehler\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(hubMain));
        EXPECT_EQ(system.readFile("SQUISH.CFG"), crlf(hubSquish));
        EXPECT_FALSE(system.exists("KELDRUN.OLD"));
        EXPECT_FALSE(system.exists("SQUISH.OLD"));
    }
}

TEST(ChangeRun, AnOwnAddressAkaAndAlternateMoveTogether) {
    MailSystem system;
    writeHub(system);
    const RunResult r = system.run({"CHANGE", "NODE", "2:240/2", "2:240/7"}, withKey("J"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("[3] Eintr\xC3\xA4ge gefunden\n"), std::string::npos) << r.out;
    // The secondary own address leaves its line and is appended at the end,
    // where the addresses go that no ADDRESS line holds.
    std::string main = replacedAll(hubMain, "ADDRESS           2:240/2\n", "");
    main = replacedAll(main, "Alternate: 2:240/2\n", "Alternate: 2:240/7\n");
    main += "ADDRESS 2:240/7.0\n";
    EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(main));
    EXPECT_EQ(system.readFile("SQUISH.CFG"), crlf(replacedAll(hubSquish, "-p2:240/2", "-p2:240/7")));
}

TEST(ChangeRun, ParameterErrorsAndAddressesWithoutZone) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string screen;
    } cases[] = {
        {{"CHANGE"}, 0, "Globale \xC3\x84nderung\nZu wenig Parameter !\n\nErrorlevel 0"},
        {{"CHANGE", "NODE", "2:240/5"}, 0, "Globale \xC3\x84nderung\nZu wenig Parameter !\n"},
        {{"CHANGE", "NOTE", "2:240/5", "2:240/50"},
         0,
         "Globale \xC3\x84nderung\nFehler: Unbekannter Parameter, NOTE\n\nErrorlevel 0"},
        {{"CHANGE", "NODE", "2:240/5", "2:240/50", "2:240/60"},
         4,
         "Fehler: Falsches Kommando Format2:240/60\n"},
        // Parts left out are 0: 240/5 is 0:240/5, which is nowhere.
        {{"CHANGE", "NODE", "240/5", "240/50"},
         0,
         "OLD-ADR: 0:240/5\nNEW-ADR: 0:240/50\nKommando ausf\xC3\xBChren (J/N) ?\n"
         "[0] Eintr\xC3\xA4ge gefunden\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.args.size()) + " words, " +
                     (c.args.size() > 1 ? c.args[1] : ""));
        MailSystem system;
        writeHub(system);
        const RunResult r = system.run(c.args, withKey("j"));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_NE(r.out.find(c.screen), std::string::npos) << r.out;
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), crlf(hubMain));
        EXPECT_EQ(system.readFile("SQUISH.CFG"), crlf(hubSquish));
    }
}

}  // namespace
}  // namespace keldrun::systest
