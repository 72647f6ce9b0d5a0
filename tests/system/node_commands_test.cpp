// The console commands that run the robot's own requests for the operator:
// KILL (removal in the name of our own system), PAUSE and ACTIVE (a node's
// links of some groups out of the tosser's configuration and back). Each run
// is checked for its lines, its exit code, the files it rewrote or left
// alone, the message files it deleted and the mail it sent to other robots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot_hub.h"

namespace keldrun::systest {
namespace {

// Our own system's definition: KILL needs the flag U and the area's group and
// level.
const std::string ownWithU =
    "NODEDEF 2:240/1\n  Password:  SELF\n  Groups:    ABC\n  Nodelevel: 10\n  Nodeflags: +U\nEND\n";

std::string hubMain(const std::string& ownNode = ownWithU) {
    return crlf(
        HubSettings().set("DEFAULTNODEFLAGS", "+R").set("SERIAL", "00000010").text() +
        ownNode +
        "NODEDEF 2:240/5          ; the uplink\n"
        "  Password:  UPLINKPW\n  Areafix:   AreaFix\n  Groups:    ABC\nEND\n"
        "NODEDEF 2:240/10         ; A full, B read-only; its robot takes remove lines\n"
        "  Password:  GEHEIM\n  Groups:    Ab\n  Nodeflags: +S\nEND\n"
        "NODEDEF 2:240/20         ; the default group A only\n"
        "  Password:  P20\nEND\n"
        "ECHOAREA FIDO.GER   B \"Fido-Technik\"  #2:240/5\n"
        "ECHOAREA HIGH.GER   A \"Nur Level 50\"  #2:240/5 *50\n"
        "ECHOAREA LINUX.GER  A \"Linux deutsch\" #2:240/5 2:240/20\n"
        "ECHOAREA OS2.GER    A \"OS/2 deutsch\"  #2:240/5\n");
}

const std::string hubSquish = crlf(
    "ADDRESS 2:240/1\n"
    "NETAREA  NETMAIL    netmail\n"
    "ECHOAREA FIDO.GER   msgbase/fidoger  2:240/5 -x10\n"
    "ECHOAREA HIGH.GER   msgbase/highger  -$ 2:240/5 20\n"
    "ECHOAREA LINUX.GER  msgbase/linuxger -$ 2:240/5 10\n"
    "ECHOAREA OS2.GER    msgbase/os2ger   -$ 2:240/5 10 20\n");

void writeHub(const MailSystem& system, const std::string& main = hubMain()) {
    system.writeFiles({{"KELDRUN.CFG", main}, {"SQUISH.CFG", hubSquish}, {"OLDAREAS.CFG", ""}},
                      {"netmail", "msgbase"});
}

// The mails a run sent, as "destination to subject text".
std::vector<std::string> sentMails(const MailSystem& system) {
    std::vector<std::string> sent;
    for (const Mail& mail : writtenMails(system))
        sent.push_back(address4D(mail.header.dest) + " " + mail.header.toName() + " " +
                       mail.header.subjectText() + " " + mail.text);
    return sent;
}

TEST(NodeCommands, KillRemovesTheAreaForOurOwnSystemAndTellsItsLinks) {
    MailSystem system;
    writeHub(system);
    for (const char* name : {"os2ger.sqd", "os2ger.sqi", "os2ger.sql", "os2ger.txt"})
        system.writeFile(std::string("msgbase/") + name, std::string(100, 'x'));
    const RunResult r = system.run({"KILL", "os2.ger"});
    EXPECT_EQ(r.exitCode, 16) << r.out;
    EXPECT_NE(r.out.find("L\xc3\xb6sche Area \n"
                         "OS2.GER              geloescht\n"),
              std::string::npos)
        << r.out;

    EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "OS2.GER"), "(no line)");
    EXPECT_EQ(areaLineOf(system, "KELDRUN.CFG", "OS2.GER"), "(no line)");
    EXPECT_EQ(system.readFile("OLDAREAS.CFG"),
              crlf("ECHOAREA OS2.GER              A \"OS/2 deutsch\" \n"));
    // The other areas stay as they were.
    EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "LINUX.GER"),
              "ECHOAREA LINUX.GER            msgbase/linuxger     -$ 2:240/5 10 ");
    // The write-back deleted the base's files and nothing else.
    EXPECT_EQ(system.listFiles("msgbase"), std::vector<std::string>{"os2ger.txt"});

    // Each remaining link's robot is told: the remove line for the node with
    // the flag S, the disconnect line for the others.
    EXPECT_EQ(sentMails(system), (std::vector<std::string>{
                                     "2:240/5.0 AreaFix UPLINKPW -OS2.GER\r" + tearLine,
                                     "2:240/10.0 CONFMGR GEHEIM ~OS2.GER\r" + tearLine,
                                     "2:240/20.0 CONFMGR P20 -OS2.GER\r" + tearLine,
                                 }));
    EXPECT_NE(logFrom(system, "KELD L\x94sche Area ")
                  .find("  DD Mon hh:mm:ss KELD OS2.GER              geloescht\r\n"),
              std::string::npos);
}

TEST(NodeCommands, KillRefusalsChangeNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string ownNode;
        std::string line;
    };
    const std::string ownGroupA =
        "NODEDEF 2:240/1\n  Password:  SELF\n  Groups:    A\n  Nodelevel: 10\n  Nodeflags: +U\nEND\n";
    const std::string ownWithoutU =
        "NODEDEF 2:240/1\n  Password:  SELF\n  Groups:    ABC\n  Nodelevel: 10\nEND\n";
    const Case cases[] = {
        {{"KILL"}, ownWithU, "Fehler: Keine Area angegeben !"},
        {{"KILL", "NOSUCH"}, ownWithU, "NOSUCH               ist nicht vorhanden"},
        {{"KILL", "high.ger"}, ownWithU, "high.ger             Zugriff verweigert , Level stimmt nicht"},
        {{"KILL", "FIDO.GER"}, ownGroupA, "FIDO.GER             Zugriff verweigert,Gruppe stimmt nicht "},
        {{"KILL", "OS2.GER"}, ownWithoutU, "Zugriff verweigert , U-Flag fehlt"},
        // The console has no rights of its own: without a definition of the
        // main address nothing can be removed.
        {{"KILL", "OS2.GER"}, "", "Adresse ist nicht definiert, 2:240/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MailSystem system;
        writeHub(system, hubMain(c.ownNode));
        const RunResult r = system.run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("L\xc3\xb6sche Area \n" + c.line + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), hubMain(c.ownNode));
        EXPECT_EQ(system.readFile("SQUISH.CFG"), hubSquish);
        EXPECT_EQ(system.readFile("OLDAREAS.CFG"), "");
        EXPECT_EQ(sentMails(system), std::vector<std::string>{});
    }
}

// A paused link lives in KELDRUN.CFG only; the tosser's line loses it.
TEST(NodeCommands, PauseAndActiveMoveLinksBetweenTheFiles) {
    struct Case {
        std::vector<std::string> args;
        std::string lines;   // after the heading
        // The area lines afterwards, in both files; none: both files unchanged.
        std::vector<std::string> squish, main;
    };
    const std::string tosserFido = "ECHOAREA FIDO.GER             msgbase/fidoger      2:240/5 ";
    const std::string tosserLinux = "ECHOAREA LINUX.GER            msgbase/linuxger     -$ 2:240/5 ";
    const std::string tosserOs2 = "ECHOAREA OS2.GER              msgbase/os2ger       -$ 2:240/5 ";
    const std::string mainFido = "ECHOAREA FIDO.GER             B \"Fido-Technik\" #2:240/5 ";
    const std::string mainLinux = "ECHOAREA LINUX.GER            A \"Linux deutsch\" #2:240/5 ";
    const std::string mainOs2 = "ECHOAREA OS2.GER              A \"OS/2 deutsch\" #2:240/5 ";
    const Case cases[] = {
        // DEFAULTNODEGROUPS and the node's own groups: full and read-only
        // links pause alike; HIGH.GER is above the node's level.
        {{"PAUSE", "2:240/10"},
         "Pause Node\n"
         "FIDO.GER             nur Lesen --> passiv\n"
         "LINUX.GER            aktiv --> passiv\n"
         "OS2.GER              aktiv --> passiv\n"
         "3 Areas bearbeitet\n",
         {tosserFido, tosserLinux, tosserOs2 + "20 "},
         {mainFido + "10 ", mainLinux + "10 20 ", mainOs2 + "10 "}},
        // The groups named narrow the node's groups; the letter counts in
        // either case.
        {{"PAUSE", "2:240/10", "b"},
         "Pause Node\nFIDO.GER             nur Lesen --> passiv\n1 Areas bearbeitet\n",
         {tosserFido},
         {mainFido + "10 "}},
        // A link that is passive already is listed and counted.
        {{"PAUSE", "2:240/20"},
         "Pause Node\n"
         "LINUX.GER            passiv --> passiv\n"
         "OS2.GER              aktiv --> passiv\n"
         "2 Areas bearbeitet\n",
         {tosserOs2 + "10 "},
         {mainOs2 + "20 "}},
        {{"PAUSE", "2:240/10", "C"}, "Pause Node\nKeine passenden Areas gefunden\n", {}, {}},
        {{"ACTIVE", "2:240/20"},
         "Aktiv Node\nLINUX.GER            passiv --> aktiv\n1 Areas bearbeitet\n",
         {tosserLinux + "10 20 "},
         {mainLinux}},
        // Group B is not the node's: the selection is empty.
        {{"ACTIVE", "2:240/20", "B"}, "Aktiv Node\nKeine passenden Areas gefunden\n", {}, {}},
        {{"ACTIVE", "2:240/10"}, "Aktiv Node\nKeine passenden Areas gefunden\n", {}, {}},
        // Parts left out are 0, not the main address's.
        {{"PAUSE", "240/10"}, "Pause Node\nAdresse ist nicht definiert, 240/10\n", {}, {}},
        {{"ACTIVE", "20"}, "Aktiv Node\nAdresse ist nicht definiert, 20\n", {}, {}},
        {{"PAUSE", "2:240/99"}, "Pause Node\nAdresse ist nicht definiert, 2:240/99\n", {}, {}},
        {{"PAUSE", "nirgendwo", "A"}, "Pause Node\nAdresse ist nicht definiert, nirgendwo\n", {}, {}},
        {{"ACTIVE"}, "Aktiv Node\nAdresse ist nicht definiert, \n", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        MailSystem system;
        writeHub(system);
        const RunResult r = system.run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("\xc3\x9c" "berpr\xc3\xbc" "fe Konfiguration\n" + c.lines),
                  std::string::npos)
            << r.out;
        if (c.squish.empty()) {
            EXPECT_EQ(system.readFile("SQUISH.CFG"), hubSquish);
            EXPECT_EQ(system.readFile("KELDRUN.CFG"), hubMain());
        }
        for (const std::string& line : c.squish)
            EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", line.substr(9, line.find(' ', 9) - 9)), line);
        for (const std::string& line : c.main)
            EXPECT_EQ(areaLineOf(system, "KELDRUN.CFG", line.substr(9, line.find(' ', 9) - 9)), line);
        EXPECT_EQ(sentMails(system), std::vector<std::string>{});
    }
}

// ACTIVE after PAUSE gives every link back the access the node has now: the
// files come out as a plain rewrite of the hub writes them, except that the
// read-only link is one made by the link operations now (-x and plain, as
// LINK writes it). Our own system pauses by making its areas passthru and
// resumes by keeping them again.
TEST(NodeCommands, ActiveAfterPauseRestoresTheLinks) {
    MailSystem rewritten;
    writeHub(rewritten);
    ASSERT_EQ(rewritten.run({"SCAN", "/W"}).exitCode, 0);
    const std::string tosserReadOnly = "msgbase/fidoger      -x2:240/10 2:240/5 \r\n";
    std::string relinked = rewritten.readFile("SQUISH.CFG");
    relinked.replace(relinked.find(tosserReadOnly), tosserReadOnly.size(),
                     "msgbase/fidoger      -x2:240/10 2:240/5 10 \r\n");

    struct Case {
        std::vector<std::string> node;
        std::string squish;
    };
    const Case cases[] = {
        {{"2:240/10"}, relinked},
        {{"2:240/1", "A"}, rewritten.readFile("SQUISH.CFG")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node[0]);
        MailSystem system;
        writeHub(system);
        std::vector<std::string> args{"PAUSE"};
        args.insert(args.end(), c.node.begin(), c.node.end());
        const RunResult paused = system.run(args);
        EXPECT_EQ(paused.exitCode, 0) << paused.out;
        EXPECT_NE(system.readFile("SQUISH.CFG"), rewritten.readFile("SQUISH.CFG"));
        args[0] = "ACTIVE";
        const RunResult resumed = system.run(args);
        EXPECT_EQ(resumed.exitCode, 0) << resumed.out;
        EXPECT_EQ(system.readFile("SQUISH.CFG"), c.squish);
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), rewritten.readFile("KELDRUN.CFG"));
    }
}

}  // namespace
}  // namespace keldrun::systest
