// The request language as the linked sysops use it: every command form of the
// dispatcher with its answer, the access codes and the superuser with %NODE,
// the link changes in both configuration files, the group requests, the mails
// to other systems' robots, and the maintenance requests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "robot_hub.h"

namespace keldrun::systest {
namespace {

// Runs one request on a fresh hub and returns the reply's text without the
// tear line.
struct Outcome {
    RunResult run;
    std::string reply;
    std::vector<Mail> mails;   // every mail written, reply last
};

Outcome ask(MailSystem& system, const NetAddress& from, const std::string& lines,
            const std::string& fromName = "Sysop") {
    writeRequest(system, from, password(from), lines, fromName);
    Outcome o;
    o.run = system.run({"SCAN"});
    o.mails = writtenMails(system);
    for (const Mail& mail : o.mails) {
        if (mail.header.subjectText() != "Antwort auf Anfrage") continue;
        o.reply = mail.text;
        if (o.reply.ends_with(tearLine)) o.reply.resize(o.reply.size() - tearLine.size());
    }
    return o;
}

std::string doraList() {
    return "Node 2:240/10\r\r"
           "~FIDO.GER             [B] \"Fido-Technik\"\r"
           " LINUX.GER            [A] \"Linux deutsch\"\r"
           "*OS2.GER              [A] \"OS/2 deutsch\"\r"
           "3 Areas bearbeitet" + legend + "\r";
}

// --- the dispatcher ---------------------------------------------------------------------------

const std::string wrongFormat = "Fehler: Falsches Kommando Format\r";

// One request line, its answer: the lines after the echo, before the empty
// line that ends every command.
struct Answer {
    NetAddress from;
    std::string line;
    std::string answer;
};

// Each line on a fresh hub, so that the cases never see each other's changes.
void expectAnswers(const std::vector<Answer>& cases) {
    for (const Answer& c : cases) {
        SCOPED_TRACE(c.line);
        MailSystem system;
        writeRobotHub(system);
        const Outcome o = ask(system, c.from, c.line);
        EXPECT_EQ(o.run.exitCode, 16) << o.run.out;
        EXPECT_EQ(o.reply, echoed(c.line) + c.answer + "\r");
    }
}

TEST(RequestCommands, KeywordsAreKnownOverTheirOwnLengthInAnyCase) {
    expectAnswers({
        // keywords: any case, compared over their own length
        {dora, "%LIST", doraList()},
        {dora, "%list", doraList()},
        {dora, "%Liste aller Areas", doraList()},
        {dora, "%QUERY",
         "Node 2:240/10\r\r~FIDO.GER             [B] \"Fido-Technik\"\r"
         "*OS2.GER              [A] \"OS/2 deutsch\"\r2 Areas bearbeitet\r" + legend + "\r"},
        {dora, "%AVAIL", "Zugriff verweigert , I-Flag fehlt\r"},
        {uplink, "%avail",
         "Node 2:240/5 Avail List\r\rNEW.GER              [A] \"Neue Area\"\r1 Areas bearbeitet\r"},
        {dora, "%FOO bar", "Fehler: Unbekanntes Kommando, FOO bar\r"},
        {dora, "%ERROR 1 OS2.GER", "Fehler: Unbekanntes Kommando, ERROR 1 OS2.GER\r"},
    });
}

// After a %QUERY the marks of a %LIST come from the index of the links that
// the query built: a link made or dropped in between must show as it stands.
TEST(RequestCommands, AListAfterAQueryMarksTheLinksAsTheyStandThen) {
    MailSystem system;
    writeRobotHub(system);
    const Outcome o = ask(system, dora, "%QUERY\n+LINUX.GER\n-OS2.GER\n%LIST\n");
    EXPECT_EQ(o.run.exitCode, 16) << o.run.out;
    const std::string list = "Node 2:240/10\r\r"
                             "~FIDO.GER             [B] \"Fido-Technik\"\r"
                             "*LINUX.GER            [A] \"Linux deutsch\"\r"
                             " OS2.GER              [A] \"OS/2 deutsch\"\r"
                             "3 Areas bearbeitet" + legend + "\r";
    EXPECT_TRUE(o.reply.ends_with(echoed("%LIST") + list + "\r")) << o.reply;
}

TEST(RequestCommands, ConnectAndDisconnectFollowTheAccessCode) {
    expectAnswers({
        // connect and disconnect: prefix, bare tag, case of the tag
        {dora, "+LINUX.GER", "LINUX.GER            abgeschaltet --> aktiv\r"},
        {dora, "linux.ger", "LINUX.GER            abgeschaltet --> aktiv\r"},
        {dora, "+OS2.GER", "OS2.GER              aktiv --> aktiv\r"},
        {dora, "+FIDO.GER", "FIDO.GER             nur Lesen --> nur Lesen\r"},
        {dora, "- OS2.GER", "OS2.GER              aktiv --> abgeschaltet\r"},
        {dora, "-%OS2.GER%", "OS2.GER              aktiv --> abgeschaltet\r"},
        {dora, "-LINUX.GER", "LINUX.GER            abgeschaltet --> abgeschaltet\r"},
        {dora, "+", wrongFormat},
        {dora, "-", wrongFormat},
        {dora, "FOO", "FOO                  ist nicht vorhanden\r"},
        {dora, "-FOO", "FOO                  ist nicht vorhanden\r"},
        // access codes: group (2), level (3), read (4), own system (6)
        {dora, "+PASCAL.GER", "PASCAL.GER           Zugriff verweigert,Gruppe stimmt nicht \r"},
        {dora, "-PASCAL.GER", "PASCAL.GER           Zugriff verweigert,Gruppe stimmt nicht \r"},
        {uplink, "+PASCAL.GER", "PASCAL.GER           Zugriff verweigert , Level stimmt nicht\r"},
        {gustav, "+FIDO.GER", "FIDO.GER             Zugriff verweigert,Gruppe stimmt nicht \r"},
        {hub, "+PASCAL.GER", "PASCAL.GER           passthru --> aktiv\r"},
        {hub, "-OS2.GER", "OS2.GER              aktiv --> passthru\r"},
    });
}

TEST(RequestCommands, NodeNotifyAndMaintenanceLinesGetTheirAnswers) {
    expectAnswers({
        // notification
        {dora, "%NOTIFY", "Notify an\r"},
        {dora, "+%notify", "Notify an\r"},
        {dora, "-%NOTIFY", "Notify aus\r"},
        // %NODE: only for the superuser, the node in full
        {dora, "%NODE 2:240/11 +OS2.GER", "Zugriff verweigert , nur fuer Superuser\r"},
        {hub, "%NODE 2:240/11 +OS2.GER", "OS2.GER              abgeschaltet --> aktiv\r"},
        {hub, "%NODE 2:240/11 %PAUSE A B", "LINUX.GER            passiv --> passiv\r"
                                           "1 Areas bearbeitet\r"},
        {hub, "%NODE 240/11 +OS2.GER", "Adresse ist nicht definiert, 240/11\r"},
        {hub, "%NODE 2:240/11", wrongFormat},
        // maintenance
        {dora, "%PWD", wrongFormat},
        {dora, "%RESCAN OS2.GER", "OS2.GER              Rescan durchgef\x81hrt\r"},
        {dora, "%RESCAN LINUX.GER", "LINUX.GER            ist abgeschaltet , Rescan verweigert\r"},
        {gustav, "%RESCAN LINUX.GER", "LINUX.GER            ist passiv , Rescan verweigert\r"},
        {hub, "%RESCAN OS2.GER", "OS2.GER              Rescan Superuser verweigert\r"},
        {dora, "%RESCAN", wrongFormat},
        {dora, "%KILL OS2.GER", "Zugriff verweigert , U-Flag fehlt\r"},
        {dora, "~NOSUCH", "NOSUCH               ist nicht vorhanden\r"},
        {dora, "&NEW.AREA", "Zugriff verweigert , U-Flag fehlt\r"},
        {dora, "&OS2.GER \"schon da\"", "OS2.GER              Fehler: neue Area bereits vorhanden\r"},
        {dora, "&NETMAIL", "NETMAIL              Fehler: neue Area bereits vorhanden\r"},
        {dora, "#OS2.GER OS2.NEU", "Zugriff verweigert , U-Flag fehlt\r"},
        {uplink, "#OS2.GER", wrongFormat},
        {uplink, "#NOSUCH NEW", "NOSUCH               ist nicht vorhanden\r"},
        {uplink, "#OS2.GER FIDO.GER", "Fehler: neue Area bereits vorhanden\r"},
        // Renaming needs the group among the node's own groups; removing
        // takes DEFAULTNODEGROUPS too, and the level.
        {{2, 240, 13, 0}, "#OS2.GER OS2.NEU", "OS2.GER              Zugriff verweigert,Gruppe stimmt nicht \r"},
        {{2, 240, 13, 0}, "%KILL os2.ger", "OS2.GER              geloescht\r"},
        {uplink, "~PASCAL.GER", "PASCAL.GER           Zugriff verweigert , Level stimmt nicht\r"},
        {uplink, "#OS2.GER BAD;TAG", "Fehler: Ung\x81ltiger Areaname abgelehnt, BAD;TAG\r"},
        {uplink, "&BAD;TAG \"Beschreibung\"", "Fehler: Ung\x81ltiger Areaname abgelehnt, BAD;TAG\r"},
    });
}

// The hub's KELDRUN.CFG has no NEWAREANOTIFYNET line: the first %NOTIFY adds
// one, and after the last -%NOTIFY dropped it the next %NOTIFY adds it again.
TEST(RequestCommands, NotifyIsKeptWhenTheFileHasNoLineForIt) {
    MailSystem system;
    writeRobotHub(system);
    const std::string notifyOn = "Notify        : an\r";
    for (const char* lines : {"%NOTIFY", "-%NOTIFY", "+%NOTIFY"}) {
        SCOPED_TRACE(lines);
        const bool on = lines[0] != '-';
        EXPECT_EQ(ask(system, dora, lines).reply,
                  echoed(lines) + (on ? "Notify an\r\r" : "Notify aus\r\r"));
        const std::string main = system.readFile("KELDRUN.CFG");
        EXPECT_EQ(main.find("NEWAREANOTIFYNET 2:240/10 \r\n") != std::string::npos, on) << main;
        // The next run reads what this one saved.
        EXPECT_EQ(ask(system, dora, "%INFO").reply.find(notifyOn) != std::string::npos, on);
    }
}

// --- links in both files ----------------------------------------------------------------------

TEST(RequestCommands, LinkChangesAreWrittenToTheFileThatKeepsThem) {
    struct Case {
        NetAddress from;
        std::string lines;
        std::string squishOs2, mainOs2;   // the OS2.GER lines afterwards
        std::string squishLinux, mainLinux;
    } cases[] = {
        {dora, "-OS2.GER\n+LINUX.GER\n",
         "ECHOAREA OS2.GER              msgbase/os2ger       -$ 2:240/5 12 ",
         "ECHOAREA OS2.GER              A \"OS/2 deutsch\" +R #2:240/5 ",
         "ECHOAREA LINUX.GER            msgbase/linuxger     -$ 2:240/5 10 ",
         "ECHOAREA LINUX.GER            A \"Linux deutsch\" +R #2:240/5 11 "},
        // Pausing moves the link from SQUISH.CFG into the main configuration.
        {dora, "%PAUSE\n",
         "ECHOAREA OS2.GER              msgbase/os2ger       -$ 2:240/5 12 ",
         "ECHOAREA OS2.GER              A \"OS/2 deutsch\" +R #2:240/5 10 ",
         "ECHOAREA LINUX.GER            msgbase/linuxger     -$ 2:240/5 ",
         "ECHOAREA LINUX.GER            A \"Linux deutsch\" +R #2:240/5 11 "},
        // Resuming: Gustav's passive LINUX.GER link becomes active again.
        {gustav, "%RESUME\n",
         "ECHOAREA OS2.GER              msgbase/os2ger       -$ 2:240/5 10 12 ",
         "ECHOAREA OS2.GER              A \"OS/2 deutsch\" +R #2:240/5 ",
         "ECHOAREA LINUX.GER            msgbase/linuxger     -$ 2:240/5 11 ",
         "ECHOAREA LINUX.GER            A \"Linux deutsch\" +R #2:240/5 "},
        // The superuser pauses by making the area passthru.
        {hub, "%PAUSE A\n",
         "ECHOAREA OS2.GER              msgbase/os2ger       -0 -$ 2:240/5 10 12 ",
         "ECHOAREA OS2.GER              A \"OS/2 deutsch\" +R #2:240/5 1 ",
         "ECHOAREA LINUX.GER            msgbase/linuxger     -0 -$ 2:240/5 ",
         "ECHOAREA LINUX.GER            A \"Linux deutsch\" +R #2:240/5 1 11 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        MailSystem system;
        writeRobotHub(system);
        const Outcome o = ask(system, c.from, c.lines);
        EXPECT_EQ(o.run.exitCode, 16) << o.run.out;
        EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "OS2.GER"), c.squishOs2) << o.reply;
        EXPECT_EQ(areaLineOf(system, "KELDRUN.CFG", "OS2.GER"), c.mainOs2);
        EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "LINUX.GER"), c.squishLinux);
        EXPECT_EQ(areaLineOf(system, "KELDRUN.CFG", "LINUX.GER"), c.mainLinux);
    }
}

TEST(RequestCommands, GroupRequestsListTheChangedAreasAndCountThem) {
    struct Case {
        NetAddress from;
        std::string line, answer;
    } cases[] = {
        // Dora has Ab and the default A: FIDO.GER (B) read-only, LINUX.GER and
        // OS2.GER (A) full; OS2.GER is linked already and not listed.
        {dora, "%ALL",
         "LINUX.GER            abgeschaltet --> aktiv\r1 Areas bearbeitet\r"},
        {dora, "+%ALL B",
         "0" "" "Keine passenden Areas gefunden\r"},
        {dora, "-%ALL",
         "FIDO.GER             nur Lesen --> abgeschaltet\r"
         "OS2.GER              aktiv --> abgeschaltet\r2 Areas bearbeitet\r"},
        {dora, "%ALLES", "Keine passenden Areas gefunden\r"},
        {dora, "%PAUSE",
         "FIDO.GER             nur Lesen --> passiv\r"
         "OS2.GER              aktiv --> passiv\r2 Areas bearbeitet\r"},
        {dora, "%PASSIVE b",
         "FIDO.GER             nur Lesen --> passiv\r1 Areas bearbeitet\r"},
        {dora, "%PAUSE C", "Keine passenden Areas gefunden\r"},
        {dora, "%ACTIVE", "Keine passenden Areas gefunden\r"},
        {gustav, "%ACTIVE A", "LINUX.GER            passiv --> aktiv\r1 Areas bearbeitet\r"},
        // Our own system pauses by making areas passthru; PASCAL.GER is
        // passthru already and gets no line.
        {hub, "%PAUSE",
         "FIDO.GER             aktiv --> passiv\r"
         "LINUX.GER            aktiv --> passiv\r"
         "OS2.GER              aktiv --> passiv\r3 Areas bearbeitet\r"},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.line);
        if (c.answer.starts_with("0")) c.answer.erase(0, 1);
        MailSystem system;
        writeRobotHub(system);
        const Outcome o = ask(system, c.from, c.line);
        EXPECT_EQ(o.reply, echoed(c.line) + c.answer + "\r");
    }
    // A paused read-only link comes back read-only: the access is Dora's now.
    MailSystem system;
    writeRobotHub(system);
    const Outcome o = ask(system, dora, "%PAUSE B\n%ACTIVE\n");
    EXPECT_EQ(o.reply, echoed("%PAUSE B") + "FIDO.GER             nur Lesen --> passiv\r"
                       "1 Areas bearbeitet\r\r" +
                       echoed("%ACTIVE") + "FIDO.GER             passiv --> nur Lesen\r"
                       "1 Areas bearbeitet\r\r");
    EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "FIDO.GER"),
              "ECHOAREA FIDO.GER             msgbase/fidoger      -$ -x2:240/10 2:240/5 10 ");
}

// --- mails to other robots --------------------------------------------------------------------

TEST(RequestCommands, OtherRobotsAreToldWhatTheyMustKnow) {
    struct Sent {
        std::string dest, to, subject, text;
    };
    struct Case {
        const char* what;
        NetAddress from;
        std::string fromName, lines, answer;
        std::vector<Sent> sent;   // the mails besides the reply, in order
    } cases[] = {
        {"flag G: an unknown tag is disconnected at the node's robot", gustav, "Sysop", "+NOSUCH",
         "NOSUCH               ist nicht vorhanden\r",
         {{"2:240/11.0", "CONFMGR", "GPW", "-NOSUCH\r"}}},
        {"flag E, automatic request: the error goes back, no reply", {2, 240, 20, 0},
         "Flurwartdienst", "+NOSUCH", "",
         {{"2:240/20.0", "CONFMGR", "ROBOT", "%ERROR 1 NOSUCH\r"}}},
        {"flag A: the area is ordered from the uplink that offers it", dora, "Sysop",
         "+new.ger R",
         "new.ger              automatisch bestellt\r"
         "new.ger              abgeschaltet --> aktiv\r"
         "new.ger              Rescan durchgef\x81hrt\r",
         {{"2:240/5.0", "AreaFix", "UPLINKPW", "+new.ger\r"}}},
        {"the superuser orders for itself and asks the uplink for the rescan", hub, "Sysop",
         "+NEW.GER,R",
         "NEW.GER              automatisch bestellt\r"
         "NEW.GER              aktiv --> aktiv\r",
         // Requests queued without a sender address go out one mail each.
         {{"2:240/5.0", "AreaFix", "UPLINKPW", "+NEW.GER\r"},
          {"2:240/5.0", "AreaFix", "UPLINKPW", "%RESCAN NEW.GER\r\n"}}},
        {"removal: flag S gets the remove line, others the disconnect line", uplink, "Sysop",
         "~OS2.GER", "OS2.GER              geloescht\r",
         {{"2:240/10.0", "CONFMGR", "geheim", "-OS2.GER\r"},
          {"2:240/12.0", "CONFMGR", "SPW", "~OS2.GER\r"}}},
        {"rename: flag S gets the rename line, the requester nothing", uplink, "Sysop",
         "#OS2.GER OS2.NEU", "Area umbenannt,OS2.GER -> OS2.NEU\r",
         {{"2:240/10.0", "CONFMGR", "geheim", "-OS2.GER\r"},
          {"2:240/12.0", "CONFMGR", "SPW", "#OS2.GER OS2.NEU\r"}}},
        {"%ERROR 1 from the uplink's robot removes the area it cannot supply", uplink,
         "FLURWARTDIENST", "%ERROR 1 FIDO.GER", "FIDO.GER             geloescht\r",
         {{"2:240/10.0", "CONFMGR", "geheim", "-FIDO.GER\r"}}},
        {"%ERROR with another code changes nothing", uplink, "FLURWARTDIENST",
         "%ERROR 2 FIDO.GER", "", {}},
        {"%ERROR from another node's robot changes nothing", {2, 240, 20, 0}, "FLURWARTDIENST",
         "%ERROR 1 FIDO.GER", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MailSystem system;
        writeRobotHub(system);
        const Outcome o = ask(system, c.from, c.lines, c.fromName);
        const bool mailWritten = c.from.node != 20 || !c.sent.empty();
        EXPECT_EQ(o.run.exitCode, mailWritten ? 16 : 0) << o.run.out;
        std::vector<std::string> seen, expected;
        for (const Mail& mail : o.mails) {
            if (mail.header.subjectText() == "Antwort auf Anfrage") continue;
            seen.push_back(address4D(mail.header.dest) + " " + mail.header.toName() + " " +
                           mail.header.subjectText() + " " + mail.text);
        }
        for (const Sent& s : c.sent)
            expected.push_back(s.dest + " " + s.to + " " + s.subject + " " + s.text + tearLine);
        EXPECT_EQ(seen, expected);
        if (c.from.node == 20) {
            EXPECT_EQ(o.reply, "") << "no reply to a robot with flag E";
        } else {
            EXPECT_EQ(o.reply, echoed(c.lines) + c.answer + "\r");
        }
    }
}

TEST(RequestCommands, CreatedRemovedAndRenamedAreasReachBothFiles) {
    MailSystem system;
    writeRobotHub(system);
    const Outcome o = ask(system, uplink,
                          "&NEU.GER \"Neue deutsche Area\n~FIDO.GER\n#LINUX.GER LINUX.NEU\n");
    EXPECT_EQ(o.reply, echoed("&NEU.GER \"Neue deutsche Area") +
                           "NEU.GER              erstellt\r\r" + echoed("~FIDO.GER") +
                           "FIDO.GER             geloescht\r\r" + echoed("#LINUX.GER LINUX.NEU") +
                           "Area umbenannt,LINUX.GER -> LINUX.NEU\r\r");
    // The new area's options are the area operations' business; its link and
    // description are the request's.
    EXPECT_TRUE(areaLineOf(system, "SQUISH.CFG", "NEU.GER").ends_with(" 2:240/5 "));
    EXPECT_EQ(areaLineOf(system, "KELDRUN.CFG", "NEU.GER"),
              "ECHOAREA NEU.GER              A \"Neue deutsche Area\" +R +U #2:240/5 ");
    EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "FIDO.GER"), "(no line)");
    EXPECT_EQ(areaLineOf(system, "KELDRUN.CFG", "FIDO.GER"), "(no line)");
    EXPECT_NE(areaLineOf(system, "OLDAREAS.CFG", "FIDO.GER"), "(no line)");
    EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "LINUX.GER"), "(no line)");
    EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "LINUX.NEU"),
              "ECHOAREA LINUX.NEU            msgbase/linuxger     -$ 2:240/5 ");
    EXPECT_EQ(areaLineOf(system, "KELDRUN.CFG", "LINUX.NEU"),
              "ECHOAREA LINUX.NEU            A \"Linux deutsch\" +R #2:240/5 11 ");
    // The screen and log show createArea's own line, the reply the short one.
    EXPECT_NE(logFrom(system, "Kommando: &NEU.GER").find("KELD Erstelle Area: NEU.GER\r\n"),
              std::string::npos);
}

// A description that a configuration line cannot carry whole is the same for
// both files and for the notifications: control bytes of a request count as
// blanks, a comment start cuts it; no mail carries a control line the request
// smuggled in.
TEST(RequestCommands, ACreatedAreasDescriptionIsCutAlikeForFilesAndNotices) {
    const struct {
        std::string description, carried;
    } cases[] = {
        {"lf\n\x01MSGID: 1:1/1 1", "lf  MSGID: 1:1/1 1"},
        {"\x01" "FLAGS DIR", " FLAGS DIR"},
        {"Neu; alt", "Neu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.carried);
        MailSystem system;
        writeRobotHub(system, "NEWAREANOTIFYNET 2:240/10\nNEWAREANOTIFYECHO OS2.GER\n");
        writeMail(system, "netmail",
                  {.subject = "UPLINKPW", .orig = uplink,
                   .text = "&NEW.S \"" + c.description + "\"\r"});
        const RunResult r = system.run({"SCAN"});
        EXPECT_EQ(r.exitCode, 16) << r.out;
        EXPECT_EQ(areaLineOf(system, "KELDRUN.CFG", "NEW.S"),
                  "ECHOAREA NEW.S                A \"" + c.carried + "\" +R +U #2:240/5 ");
        const std::string notice =
            "Die folgende(n) Area(s) wurde(n) gerade aufgeschaltet:\rNEW.S \"" + c.carried + "\"\r";
        std::vector<std::string> notices;
        for (const Mail& mail : writtenMails(system))
            if (mail.header.subjectText() == "neue Area")
                notices.push_back(address4D(mail.header.dest) + " " + mail.text);
        for (const Mail& mail : readMails(system, "msgbase/os2ger", AreaTypeSquish))
            notices.push_back("OS2.GER " + mail.text);
        EXPECT_EQ(notices, (std::vector<std::string>{
                               "2:240/10.0 " + notice + tearLine,
                               "OS2.GER " + notice + tearLine +
                                   " * Origin: Flurwartdienst (2:240/1.0)\r",
                           }));
    }
}

// A base that lies where the new area's would, but under another case (here
// the tosser's own, named by a line of its own), belongs to no area: the new
// area gets a numbered name, and removing it leaves that base alone.
TEST(RequestCommands, ABaseOfAnotherCaseIsNeitherTakenNorRemoved) {
    MailSystem system;
    writeRobotHub(system);
    replaceInFile(system, "SQUISH.CFG", "NETAREA", "Track    msgbase/track\r\nNETAREA");
    system.writeFile("msgbase/track.sqd", "the tosser's base");
    system.writeFile("msgbase/track.sqi", "its index");
    EXPECT_EQ(ask(system, uplink, "&TRACK").reply, echoed("&TRACK") + "TRACK                erstellt\r\r");
    EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "TRACK"),
              "ECHOAREA TRACK                msgbase/0001         -$ 2:240/5 ");
    EXPECT_TRUE(system.exists("msgbase/0001.sqd"));
    EXPECT_EQ(ask(system, uplink, "~TRACK").reply, echoed("~TRACK") + "TRACK                geloescht\r\r");
    EXPECT_EQ(system.readFile("msgbase/track.sqd"), "the tosser's base");
    EXPECT_EQ(system.readFile("msgbase/track.sqi"), "its index");
    EXPECT_FALSE(system.exists("msgbase/0001.sqd"));
}

// --- help -----------------------------------------------------------------------------------------

TEST(RequestCommands, HelpIsAMailOfItsOwnUpToTheEndOfFileMark) {
    const std::string missing = "Hilfetext ist nicht vorhanden\r";
    struct Case {
        const char* what;
        std::string helpFile;   // absent when empty
        std::string answer, helpText;
        // A FIFO under the help file's name, or the HELPFILE line naming a
        // device: refused unopened, as a missing file, and the run goes on.
        bool fifo = false;
        const char* device = nullptr;
    } cases[] = {
        {"help file", "Hilfe\r\nZeile 2\r\n\x1a" "danach\r\n", "Hilfetext ist unterwegs\r",
         "Hilfe\r\nZeile 2\r\n"},
        {"no help file", "", missing, ""},
        {"a FIFO as help file", "", missing, "", true},
        {"a device as help file", "", missing, "", false, "/dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MailSystem system;
        writeRobotHub(system);
        if (!c.helpFile.empty()) system.writeFile("KELDRUN.USE", c.helpFile);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(system.path("KELDRUN.USE").c_str(), 0644), 0);
        }
        if (c.device) replaceInFile(system, "KELDRUN.CFG", "KELDRUN.USE", c.device);
        const Outcome o = ask(system, dora, "%HELP");
        EXPECT_NE(o.run.exitCode, 128 + 14) << "still waiting at the help file";
        EXPECT_EQ(o.reply, echoed("%HELP") + c.answer + "\r");
        std::vector<std::string> help;
        for (const Mail& mail : o.mails)
            if (mail.header.subjectText() == "KELDRUN Hilfetext")
                help.push_back(mail.header.toName() + "|" + mail.text);
        if (c.helpFile.empty()) {
            EXPECT_TRUE(help.empty());
        } else {
            EXPECT_EQ(help, std::vector<std::string>{"Dora Duerr|" + c.helpText + tearLine});
        }
    }
}

}  // namespace
}  // namespace keldrun::systest
