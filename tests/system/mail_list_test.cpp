// The console list mails LIST, QUERY and AVAIL as a batch file and the
// receiving sysop see them: a run that writes mail ends with errorlevel 16, the
// *.msg in the netmail folder carries the right header, control lines, list
// and tear line, the SERIAL saved in KELDRUN.CFG moves on (ffffffff wraps to
// 00000001), a list longer than one message arrives in numbered parts, and a
// run that sends nothing writes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "mailbox.h"
#include "msgbase/msgbase.h"

namespace keldrun::systest {
namespace {

// --- a small hub -----------------------------------------------------------------

// netmailLine: the netmail setting of the test, lines with their "\n".
std::string hubMain(const std::string& netmailLine) {
    return "; KELDRUN.CFG of the test hub 2:240/1\n" +
           HubSettings()
               .line("NETMAIL", netmailLine)
               .set("RESCANCOMMAND", "echo rescan")
               .set("SERIAL", "ffffffff")
               .text() +
           "\n"
           "NODEDEF 2:240/5          ; the uplink\n"
           "  SysopName: Uwe Uplink\n"
           "  Password:  UPLINKPW\n"
           "  Groups:    AB\n"
           "  Nodeflags: +H +C +T\n"
           "  AreasBbs:  uplink.lst\n"
           "END\n"
           "NODEDEF 2:240/10         ; a downlink\n"
           "  Password:  GEHEIM\n"
           "  Groups:    A\n"
           "END\n"
           "NODEDEF 2:240/20         ; reached through our point address\n"
           "  Password:  P20\n"
           "  Alternate: 2:240/1.7\n"
           "  Nodeflags: -K +I\n"
           "END\n"
           "NODEDEF 3:50/1.2         ; a point in another zone\n"
           "  Password:  P3\n"
           "END\n"
           "\n"
           "ECHOAREA FIDO.GER   A \"Fido-Technik\"  +R\n"
           "ECHOAREA LINUX.GER  B \"Linux deutsch\" +R 2:240/10\n"
           "ECHOAREA OS2.GER    A \"OS/2 deutsch\"  +R\n";
}

const std::string hubSquish =
    "ADDRESS 2:240/1\n"
    "NETAREA  NETMAIL    netmail\n"
    "ECHOAREA FIDO.GER   msgbase/fidoger  -$ 2:240/5 -x2:240/10\n"
    "ECHOAREA LINUX.GER  msgbase/linuxger -$\n"
    "ECHOAREA OS2.GER    msgbase/os2ger   -$ 2:240/5 2:240/10\n";

void writeHub(const MailSystem& system,
              const std::string& netmailLine = "NETMAIL           netmail/\n") {
    system.writeFiles({{"KELDRUN.CFG", crlf(hubMain(netmailLine))},
                       {"SQUISH.CFG", crlf(hubSquish)},
                       {"OLDAREAS.CFG", ""},
                       {"uplink.lst", crlf("NEW.GER \"Neue Area\"\nOS2.GER \"schon da\"\n")}});
}

// --- reading back -------------------------------------------------------------------

// The control lines that open a *.msg body (at offset 190), as a tosser
// exports them: without their 0x01 marks, joined by "|".
std::string rawKludges(const std::string& raw) {
    std::string lines;
    for (std::size_t at = 190; at < raw.size() && raw[at] == '\x01';) {
        std::size_t end = raw.find('\r', at);
        if (end == std::string::npos) end = raw.size();
        if (!lines.empty()) lines += "|";
        lines += raw.substr(at + 1, end - at - 1);
        at = end + 1;
    }
    return lines;
}

// The SERIAL line of the main configuration file as it stands.
std::string serialLine(const MailSystem& system) {
    for (const std::string& line : splitLines(system.readFile("KELDRUN.CFG"))) {
        if (line.rfind("SERIAL", 0) == 0) return line;
    }
    return "(no SERIAL line)";
}

std::string address(const MsgAddress& a) { return address4D(a); }

const std::string legend = "\r * linked\r # passive\r ~ read-only";
const std::string tearLine = "--- KELD 2.03\r";
const std::string listSubject = "\x9a" "bersicht der vorhandenen Areas";
const std::string querySubject = "\x9a" "bersicht der aufgeschalteten Areas";
const std::string availSubject = "\x9a" "bersicht aller erh\x84ltlichen Areas";

// --- tests --------------------------------------------------------------------------

TEST(ListMailRun, ListToTheUplinkWritesOneMailAndSavesTheWrappedSerial) {
    MailSystem system;
    writeHub(system);
    const RunResult r = system.run({"LIST", "240/5"});
    EXPECT_EQ(r.exitCode, 16) << r.out;
    // The mail is written once the files that keep its serial are in place.
    EXPECT_NE(r.out.find("Sende Listmail \n3 Areas bearbeitet\nSichere: OLDAREAS.CFG\n"
                         "Sichere: KELDRUN.CFG\nNetmail gesendet: 2:240/5.0\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("\nErrorlevel 16 : Abbruch ohne Fehler\n")) << r.out;

    EXPECT_EQ(system.listFiles("netmail"), std::vector<std::string>{"2.msg"});
    const std::vector<Mail> mails = readMails(system, "netmail");
    ASSERT_EQ(mails.size(), 1u);
    const Mail& mail = mails[0];
    EXPECT_EQ(mail.header.fromName(), "Flurwartdienst");
    EXPECT_EQ(mail.header.toName(), "Uwe Uplink");
    EXPECT_EQ(mail.header.subjectText(), listSubject);
    EXPECT_EQ(address(mail.header.orig), "2:240/1.0");
    EXPECT_EQ(address(mail.header.dest), "2:240/5.0");
    // +H +C +T of the node, +K of DEFAULTNODEFLAGS, and local.
    EXPECT_EQ(mail.header.attr, MsgHold | MsgCrash | MsgPrivate | MsgKill | MsgLocal);
    EXPECT_EQ(mail.control, "\x01MSGID: 2:240/1 ffffffff\x01PID: KELD 2.03");
    EXPECT_EQ(mail.text,
              "Node 2:240/5\r\r"
              "*FIDO.GER             [A] \"Fido-Technik\"\r"
              " LINUX.GER            [B] \"Linux deutsch\"\r"
              "*OS2.GER              [A] \"OS/2 deutsch\"\r"
              "3 Areas bearbeitet" + legend + "\r" + tearLine);

    // On disk the control lines open the body, each ended by a carriage return.
    const std::string raw = system.readFile("netmail/2.msg");
    ASSERT_GT(raw.size(), 190u);
    const std::string bodyStart =
        "\x01MSGID: 2:240/1 ffffffff\r\x01PID: KELD 2.03\rNode 2:240/5\r\r";
    EXPECT_EQ(raw.substr(190, bodyStart.size()), bodyStart);
    EXPECT_TRUE(raw.ends_with(tearLine + std::string(1, '\0')));

    // ffffffff was used: the next serial is 00000001, never 00000000.
    EXPECT_EQ(serialLine(system), "SERIAL 00000001\r");
    EXPECT_EQ(logFrom(system, "Sende Listmail"),
              "+ DD Mon hh:mm:ss KELD Sende Listmail \r\n"
              "  DD Mon hh:mm:ss KELD 3 Areas bearbeitet\r\n"
              "+ DD Mon hh:mm:ss KELD Sichere: OLDAREAS.CFG\r\n"
              "+ DD Mon hh:mm:ss KELD Sichere: KELDRUN.CFG\r\n"
              "  DD Mon hh:mm:ss KELD Netmail gesendet: 2:240/5.0\r\n"
              "* DD Mon hh:mm:ss KELD Errorlevel 16 : Abbruch ohne Fehler\r\n");
}

TEST(ListMailRun, ControlLinesFollowZonesPointsAndTheSavedSerial) {
    // One system, run after run: each mail takes the serial the run before saved.
    MailSystem system;
    writeHub(system);
    struct Case {
        std::vector<std::string> args;
        std::string file, to, orig, dest;
        std::string kludges;   // the control lines at the start of the file, "|" between

        std::uint32_t attr;
        std::string serialAfter;
    } cases[] = {
        // Another zone: INTL (destination first); to a point: TOPT.
        {{"QUERY", "3:50/1.2"}, "2.msg", "Sysop", "2:240/1.0", "3:50/1.2",
         "INTL 3:50/1 2:240/1|MSGID: 2:240/1 ffffffff|TOPT 2|PID: KELD 2.03",
         MsgKill | MsgLocal, "SERIAL 00000001\r"},
        // Only the node number typed; zone and net are the main address's. The
        // node's alternate address is our point: MSGID with the point, FMPT.
        {{"LIST", "20"}, "3.msg", "Sysop", "2:240/1.7", "2:240/20.0",
         "MSGID: 2:240/1.7 00000001|FMPT 7|PID: KELD 2.03", MsgLocal, "SERIAL 00000002\r"},
        {{"QUERY", "2:240/10"}, "4.msg", "Sysop", "2:240/1.0", "2:240/10.0",
         "MSGID: 2:240/1 00000002|PID: KELD 2.03", MsgKill | MsgLocal, "SERIAL 00000003\r"},
    };
    std::vector<std::string> files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const RunResult r = system.run(c.args);
        EXPECT_EQ(r.exitCode, 16) << r.out;
        files.push_back(c.file);
        EXPECT_EQ(system.listFiles("netmail"), files);
        const std::vector<Mail> mails = readMails(system, "netmail");
        ASSERT_EQ(mails.size(), files.size());
        const Mail& mail = mails.back();
        EXPECT_EQ(mail.header.toName(), c.to);
        EXPECT_EQ(address(mail.header.orig), c.orig);
        EXPECT_EQ(address(mail.header.dest), c.dest);
        EXPECT_EQ(rawKludges(system.readFile("netmail/" + c.file)), c.kludges);
        EXPECT_EQ(mail.header.attr, c.attr);
        EXPECT_TRUE(mail.text.ends_with(tearLine)) << mail.text;
        EXPECT_EQ(serialLine(system), c.serialAfter);
    }
}

TEST(ListMailRun, QueryMarksFullPassiveAndReadOnlyLinks) {
    // 2:240/10 is linked fully to OS2.GER, passively to LINUX.GER (whose group
    // it does not have) and read-only to FIDO.GER.
    MailSystem system;
    writeHub(system);
    const RunResult r = system.run({"QUERY", "2:240/10"});
    EXPECT_EQ(r.exitCode, 16) << r.out;
    const std::vector<Mail> mails = readMails(system, "netmail");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].header.subjectText(), querySubject);
    EXPECT_EQ(mails[0].text,
              "Node 2:240/10\r\r"
              "~FIDO.GER             [A] \"Fido-Technik\"\r"
              "#LINUX.GER            [B] \"Linux deutsch\"\r"
              "*OS2.GER              [A] \"OS/2 deutsch\"\r"
              "3 Areas bearbeitet\r" + legend + "\r" + tearLine);
}

TEST(ListMailRun, AvailListsTheUplinkOffersOnlyToNodesWithFlagI) {
    struct Case {
        std::string address, to, text;
    } cases[] = {
        {"2:240/10", "Sysop", "Zugriff verweigert , I-Flag fehlt\r" + tearLine},
        // OS2.GER exists here already and is not offered.
        {"2:240/20", "Sysop",
         "Node 2:240/20 Avail List\r\r"
         "NEW.GER              [A] \"Neue Area\"\r"
         "1 Areas bearbeitet\r" + tearLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        MailSystem system;
        writeHub(system);
        const RunResult r = system.run({"AVAIL", c.address});
        EXPECT_EQ(r.exitCode, 16) << r.out;
        const std::vector<Mail> mails = readMails(system, "netmail");
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].header.subjectText(), availSubject);
        EXPECT_EQ(mails[0].header.toName(), c.to);
        EXPECT_EQ(mails[0].text, c.text);
    }
}

// Descriptions in an uplink's list come from another system: a control byte
// ends them, so that no NUL cuts the mail part short and no carriage return
// starts a control or tear line of its own.
TEST(ListMailRun, AvailCutsOfferedDescriptionsAtTheirFirstControlByte) {
    MailSystem system;
    writeHub(system);
    system.writeFile("uplink.lst",
                     std::string("NEW.GER \"Neue Area\"\r\n"
                                 "NUL.GER \"Vorne\0hinten\"\r\n"
                                 "FAKE.GER \"Echt\r\x01MSGID: 2:240/5 1\r--- fake\"\r\n"
                                 "TAB.GER Vor dem\tTab\r\n",
                                 110));
    const RunResult r = system.run({"AVAIL", "2:240/20"});
    EXPECT_EQ(r.exitCode, 16) << r.out;
    const std::vector<Mail> mails = readMails(system, "netmail");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].text,
              "Node 2:240/20 Avail List\r\r"
              "FAKE.GER             [A] \"Echt\"\r"
              "NEW.GER              [A] \"Neue Area\"\r"
              "NUL.GER              [A] \"Vorne\"\r"
              "TAB.GER              [A] \"Vor dem\"\r"
              "4 Areas bearbeitet\r" + tearLine);
}

TEST(ListMailRun, RunsThatSendNothingWriteNothingAndEndWithZero) {
    struct Case {
        std::vector<std::string> args;
        std::string netmailLine;
        std::string logLines;
    } cases[] = {
        {{"QUERY", "240/99"}, "NETMAIL netmail/\n",
         "+ DD Mon hh:mm:ss KELD Sende Querymail \r\n"
         "  DD Mon hh:mm:ss KELD Adresse ist nicht definiert, 240/99\r\n"},
        {{"LIST", ""}, "NETMAIL netmail/\n",
         "+ DD Mon hh:mm:ss KELD Sende Listmail \r\n"
         "* DD Mon hh:mm:ss KELD Fehler: Keine Adresse angegeben !\r\n"},
        // Without NETMAIL the second parameter names the net area; an unknown
        // one sends nothing.
        {{"AVAIL", "2:240/20", "NOSUCH"}, "NETAREA NETMAIL\n",
         "+ DD Mon hh:mm:ss KELD Sende Availablemail \r\n"
         "+ DD Mon hh:mm:ss KELD Bearbeite Node 3:50/1.2\r\n"
         "+ DD Mon hh:mm:ss KELD Bearbeite Node 2:240/20\r\n"
         "+ DD Mon hh:mm:ss KELD Bearbeite Node 2:240/10\r\n"
         "+ DD Mon hh:mm:ss KELD Bearbeite Node 2:240/5\r\n"
         "+ DD Mon hh:mm:ss KELD Lese: uplink.lst\r\n"
         "  DD Mon hh:mm:ss KELD 1 Areas bearbeitet\r\n"
         "* DD Mon hh:mm:ss KELD Fehler: Kann Area nicht \x94" "ffnen NOSUCH\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        MailSystem system;
        writeHub(system, c.netmailLine);
        const std::string mainBefore = system.readFile("KELDRUN.CFG");
        const RunResult r = system.run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(r.out.ends_with("\nErrorlevel 0 : Abbruch ohne Fehler\n")) << r.out;
        EXPECT_EQ(system.listFiles("netmail"), std::vector<std::string>{});
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), mainBefore) << "no serial was used";
        EXPECT_EQ(logFrom(system, "KELD Sende "),
                  c.logLines + "* DD Mon hh:mm:ss KELD Errorlevel 0 : Abbruch ohne Fehler\r\n");
    }
}

TEST(ListMailRun, TheNetAreaParameterChoosesTheAreaWhenNetmailIsNotSet) {
    MailSystem system;
    system.writeFiles({{"KELDRUN.CFG", crlf(hubMain("NETAREA NETMAIL\nNETAREA NETOUT\n"))},
                       {"SQUISH.CFG", crlf(hubSquish + "NETAREA  NETOUT     netout\n")},
                       {"OLDAREAS.CFG", ""}});

    EXPECT_EQ(system.run({"LIST", "2:240/5", "netout"}).exitCode, 16);
    EXPECT_EQ(system.listFiles("netout"), std::vector<std::string>{"2.msg"});
    EXPECT_EQ(system.listFiles("netmail"), std::vector<std::string>{});
    // Empty: the first managed net area in tag order.
    EXPECT_EQ(system.run({"LIST", "2:240/5", ""}).exitCode, 16);
    EXPECT_EQ(system.listFiles("netmail"), std::vector<std::string>{"2.msg"});
}

// --- a list longer than one message ---------------------------------------------------

// The parts a body is sent in: each cut after the last carriage return among
// the first 14001 characters, closed by the End-of-part lines; the rest opens
// with the Begin-of-part lines.
std::vector<std::string> expectedParts(std::string body) {
    std::vector<std::string> parts;
    for (unsigned n = 1; body.size() > 14000; ++n) {
        const std::size_t cut = body.rfind('\r', 14000) + 1;
        parts.push_back(body.substr(0, cut) + "=========\rEnd of part " + std::to_string(n) +
                        " \r");
        body = "Begin of part " + std::to_string(n + 1) + "\r=========\r" + body.substr(cut);
    }
    parts.push_back(body);
    return parts;
}

TEST(ListMailRun, AListOfMoreThan30000CharactersArrivesInThreeNumberedParts) {
    MailSystem system;
    std::string main = hubMain("NETMAIL netmail/\n");
    std::string squish = hubSquish;
    std::string list = "Node 2:240/5\r\r";
    int areas = 3;
    list += "*FIDO.GER             [A] \"Fido-Technik\"\r";
    for (int i = 0; i < 400; ++i, ++areas) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "HUB.%04d", i);
        const std::string description = "Diskussionen der Gruppe " + std::to_string(i) +
                                        std::string(40, '-');
        main += std::string("ECHOAREA ") + tag + " A \"" + description + "\" +R\n";
        squish += std::string("ECHOAREA ") + tag + " msgbase/h" + std::to_string(i) +
                  " -$ 2:240/5\n";
        char line[128];
        std::snprintf(line, sizeof line, "*%-20s [A] \"%s\"\r", tag, description.c_str());
        list += line;
    }
    list += " LINUX.GER            [B] \"Linux deutsch\"\r"
            "*OS2.GER              [A] \"OS/2 deutsch\"\r";
    list += std::to_string(areas) + " Areas bearbeitet" + legend + "\r";
    ASSERT_GT(list.size(), 30000u);
    system.writeFiles(
        {{"KELDRUN.CFG", crlf(main)}, {"SQUISH.CFG", crlf(squish)}, {"OLDAREAS.CFG", ""}});

    const RunResult r = system.run({"LIST", "2:240/5"});
    EXPECT_EQ(r.exitCode, 16) << r.out;
    const std::vector<std::string> parts = expectedParts(list);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(system.listFiles("netmail"), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
    const std::vector<Mail> mails = readMails(system, "netmail");
    ASSERT_EQ(mails.size(), 3u);
    const char* serials[] = {"ffffffff", "00000001", "00000002"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(mails[i].text, parts[i] + tearLine);
        EXPECT_EQ(mails[i].header.subjectText(), listSubject);
        EXPECT_EQ(mails[i].header.toName(), "Uwe Uplink");
        EXPECT_EQ(mails[i].control,
                  std::string("\x01MSGID: 2:240/1 ") + serials[i] + "\x01PID: KELD 2.03");
    }
    // The part lines themselves, as the receiving sysop reads them.
    EXPECT_TRUE(mails[0].text.ends_with("\r=========\rEnd of part 1 \r" + tearLine));
    EXPECT_TRUE(mails[1].text.starts_with("Begin of part 2\r=========\r*HUB."));
    EXPECT_TRUE(mails[1].text.ends_with("\r=========\rEnd of part 2 \r" + tearLine));
    EXPECT_TRUE(mails[2].text.starts_with("Begin of part 3\r=========\r*HUB."));
    EXPECT_EQ(serialLine(system), "SERIAL 00000003\r");
    EXPECT_EQ(logFrom(system, "Sende Listmail"),
              "+ DD Mon hh:mm:ss KELD Sende Listmail \r\n"
              "  DD Mon hh:mm:ss KELD " + std::to_string(areas) + " Areas bearbeitet\r\n"
              "+ DD Mon hh:mm:ss KELD Sichere: OLDAREAS.CFG\r\n"
              "+ DD Mon hh:mm:ss KELD Sichere: KELDRUN.CFG\r\n"
              "  DD Mon hh:mm:ss KELD Netmail gesendet: 2:240/5.0\r\n"
              "  DD Mon hh:mm:ss KELD Netmail gesendet: 2:240/5.0\r\n"
              "  DD Mon hh:mm:ss KELD Netmail gesendet: 2:240/5.0\r\n"
              "* DD Mon hh:mm:ss KELD Errorlevel 16 : Abbruch ohne Fehler\r\n");
}

}  // namespace
}  // namespace keldrun::systest
