// SCAN as the linked sysops meet it: which netmails are requests, how the
// sender is identified and the password checked, what the reply quotes, what
// becomes of the request, that a password never reaches the screen or the
// log, that damaged requests are reported and left alone, and that a Squish
// net area is walked once through although its numbers close up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot_hub.h"

namespace keldrun::systest {
namespace {

// --- which mails are requests ---------------------------------------------------------

TEST(RequestScan, OnlyUnreceivedMailToARobotNameAtAnOwnAddressIsARequest) {
    // A row sets just the header fields its rule turns on; the loop below fills in sender address,
    // password and text, so a row that is no request fails for its own reason and not for a bad
    // password.
    struct Case {
        const char* what;
        Outgoing mail;
        bool request;
    } cases[] = {
        {"robot name", {.to = "KELDRUN"}, true},
        {"first word of the To name, any case", {.to = "Keldrun Robot"}, true},
        {"a name of ALIAS", {.to = "areafix"}, true},
        {"to our own point address", {.to = "KELDRUN", .dest = {2, 240, 1, 7}}, true},
        {"the automatic sender name is no robot name", {.to = "Flurwartdienst"}, false},
        {"to the sysop", {.to = "Sysop"}, false},
        {"a foreign address", {.to = "KELDRUN", .dest = {2, 240, 2, 0}}, false},
        {"received already", {.to = "KELDRUN", .attr = MsgRead}, false},
        {"an ignored sender", {.from = "Squish", .to = "KELDRUN"}, false},
        {"an ignored sender with trailing blanks", {.from = "squish  ", .to = "KELDRUN"}, false},
    };
    // The row is taken by value because the loop completes its mail before writing it.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        MailSystem system;
        writeRobotHub(system);
        c.mail.orig = dora;
        c.mail.subject = "geheim";
        c.mail.text = "%NOTIFY\r";
        writeMail(system, "netmail", c.mail);
        // The folder is new for each row, so the mail under test is 2.msg. Its bytes are kept to
        // show later that a mail that is no request was not even marked as received.
        const std::string before = system.readFile("netmail/2.msg");

        const RunResult r = system.run({"SCAN"});
        const std::string log = logWithoutTimes(system.readFile("KELDRUN.LOG"));
        if (c.request) {
            // Errorlevel 16 goes with a run that wrote a reply; the rows without a request end
            // with 0.
            EXPECT_EQ(r.exitCode, 16) << r.out;
            // The request is gone; the reply takes the free number.
            const std::vector<Mail> mails = readMails(system, "netmail");
            // ASSERT and not EXPECT, because mails[0] is read next and would be out of range in an
            // empty folder. A failure here ends the whole test, so later rows do not run.
            ASSERT_EQ(mails.size(), 1u);
            EXPECT_EQ(mails[0].header.fromName(), "Flurwartdienst");
            // The three lines are searched as one string, so nothing else may be logged between
            // them. logWithoutTimes puts a fixed text in place of the clock time, without which no
            // literal could match.
            EXPECT_NE(log.find("  DD Mon hh:mm:ss KELD Message 2:240/10\r\n"
                               "  DD Mon hh:mm:ss KELD Kommando: %NOTIFY\r\n"
                               "  DD Mon hh:mm:ss KELD Notify an\r\n"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            // Comparing whole bytes covers the attribute word too: a foreign or ignored mail must
            // stay unread for its real addressee.
            EXPECT_EQ(system.readFile("netmail/2.msg"), before);
            EXPECT_EQ(system.listFiles("netmail"), std::vector<std::string>{"2.msg"});
            EXPECT_EQ(log.find("Message"), std::string::npos) << log;
        }
    }
}

// --- sender, password, fate of the request ------------------------------------------------

TEST(RequestScan, SenderAndPasswordDecideTheReplyAndTheFateOfTheRequest) {
    // Kept means that the request stays in the folder with the received bit set. That bit is what
    // stops the next scan from answering it again, as the "received already" row of the test above
    // shows.
    enum Fate { Deleted, Kept };
    struct Case {
        const char* what;
        std::string extra;   // KELDRUN.CFG settings
        NetAddress from;
        // The subject starts with the password. The sender's name need not be the addressee of the
        // reply: mail from "Dora" is answered to "Dora Duerr", and mail from "Paula" at 2:240/30.1
        // to "Sysop". An unknown address is answered under the name the mail gave.
        std::string fromName, subject;
        // A point number of zero is left out here, and our own point is logged as the main
        // address: a request from 2:240/1.7 appears as "Message 2:240/1".
        std::string logged;  // the log line after "Message"
        std::string to;      // addressee of the reply, "" = no reply
        // Written with the point in every case, as address4D prints it, so node 2:240/10 is
        // "2:240/10.0" here but "2:240/10" in the log.
        std::string dest;    // its destination
        // The requests carry no text, so an accepted password leaves nothing to report and the
        // reply is the bare tear line; such rows have "" here.
        std::string reply;   // its text before the tear line
        Fate fate;
    } cases[] = {
        {"unknown sender", "", {2, 240, 99, 0}, "Sysop", "pw", "Message 2:240/99", "Sysop",
         "2:240/99.0", "Adresse ist nicht definiert, 2:240/99\r", Deleted},
        {"unknown sender, failed requests kept", "KEEPFAILEDREQUESTS\n", {2, 240, 99, 0}, "Sysop",
         "pw", "Message 2:240/99", "Sysop", "2:240/99.0",
         "Adresse ist nicht definiert, 2:240/99\r", Kept},
        {"wrong password: the reply names it, the log does not", "", dora, "Dora", "GEHEIM",
         "Message 2:240/10", "Dora Duerr", "2:240/10.0",
         "Passwort ist unbekannt:  \"GEHEIM\"\r", Deleted},
        {"wrong password, failed requests kept", "KEEPFAILEDREQUESTS\n", dora, "Dora", "GEHEIM",
         "Message 2:240/10", "Dora Duerr", "2:240/10.0",
         "Passwort ist unbekannt:  \"GEHEIM\"\r", Kept},
        {"IGNOREPASSWORDCASE", "IGNOREPASSWORDCASE\n", dora, "Dora", "GEHEIM",
         "Message 2:240/10", "Dora Duerr", "2:240/10.0", "", Deleted},
        {"a subject beginning with a blank gives an empty password", "", dora, "Dora", " -L",
         "Message 2:240/10", "Dora Duerr", "2:240/10.0", "Passwort ist unbekannt:  \"\"\r",
         Deleted},
        {"our own point is the main address, the reply goes to the point", "", {2, 240, 1, 7},
         "Sysop", "HUBPW", "Message 2:240/1", "Sysop", "2:240/1.7", "", Deleted},
        {"a foreign point has its own definition", "", {2, 240, 30, 1}, "Paula", "POINT",
         "Message 2:240/30.1", "Sysop", "2:240/30.1", "", Deleted},
        {"flag P keeps the request", "", {2, 240, 20, 0}, "Robot", "ROBOT", "Message 2:240/20",
         "Sysop", "2:240/20.0", "", Kept},
        {"an automatic request of a node with flag E gets no reply", "", {2, 240, 20, 0},
         "FLURWARTDIENST", "ROBOT", "Message 2:240/20", "", "", "", Kept},
        {"an automatic request of a node without flag E is answered", "", dora,
         "Flurwartdienst", "geheim", "Message 2:240/10", "Dora Duerr", "2:240/10.0", "",
         Deleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MailSystem system;
        writeRobotHub(system, c.extra);
        writeRequest(system, c.from, c.subject, "", c.fromName);

        const RunResult r = system.run({"SCAN"});
        // A request that is accepted but gets no reply counts as a run without mail: errorlevel 0,
        // although the request itself was marked as received.
        EXPECT_EQ(r.exitCode, c.to.empty() ? 0 : 16) << r.out;
        // The line that opens the scan and the request's line must follow each other directly.
        // \x81 is the DOS code page byte for the u umlaut; a hex escape swallows all hex digits
        // after it, so check the next letter when changing such a text ("r" is none).
        EXPECT_NE(logWithoutTimes(system.readFile("KELDRUN.LOG"))
                      .find("+ DD Mon hh:mm:ss KELD Suche Netmail f\x81r Keldrun , NETMAIL\r\n"
                            "  DD Mon hh:mm:ss KELD " + c.logged + "\r\n"),
                  std::string::npos);
        const std::vector<Mail> mails = readMails(system, "netmail");
        std::size_t replies = 0;
        for (const Mail& mail : mails) {
            // Replies are told from requests by the robot's sender name, case included. The
            // request from "FLURWARTDIENST" is therefore still seen as a request. The one from
            // "Flurwartdienst" would pass for a reply if it were left behind, and then fail the
            // checks of addressee and count.
            if (mail.header.fromName() != "Flurwartdienst") {
                EXPECT_EQ(c.fate, Kept);
                // Masked, so that other attribute bits do not matter to this check.
                EXPECT_EQ(mail.header.attr & MsgRead, MsgRead);
                EXPECT_EQ(mail.header.subjectText(), c.subject) << "only the attribute changes";
                continue;
            }
            ++replies;
            EXPECT_EQ(mail.header.toName(), c.to);
            EXPECT_EQ(mail.header.subjectText(), "Antwort auf Anfrage");
            EXPECT_EQ(address4D(mail.header.dest), c.dest);
            EXPECT_EQ(mail.text, c.reply + tearLine);
        }
        EXPECT_EQ(replies, c.to.empty() ? 0u : 1u);
        // The loop above says nothing when a request that should be kept has vanished, since it
        // then has no mail to look at. What remains after taking off the replies must be exactly
        // that one request, or none.
        EXPECT_EQ(mails.size() - replies, c.fate == Kept ? 1u : 0u);
    }
}

// --- the reply -------------------------------------------------------------------------------

TEST(RequestScan, TheReplyQuotesEverySwitchAndLineUpToTheTearLine) {
    MailSystem system;
    writeRobotHub(system);
    // The subject holds the password and two switches run together, "-L/r", which the reply quotes
    // as "-L" and "-R". Of the text, the control line, the two quote lines and the blank line are
    // passed over, "os2.ger" loses its indent, and "+FIDO.GER" stands behind the tear line and
    // must have no effect.
    writeRequest(system, dora, "geheim -L/r",
                 "+LINUX.GER\n"
                 "\x01Via 2:240/1 @20261216\n"
                 "From: Dora\n"
                 " * To: KELDRUN\n"
                 "   \n"
                 "  os2.ger\n"
                 "--- GoldED\n"
                 "+FIDO.GER\n");
    const RunResult r = system.run({"SCAN"});
    EXPECT_EQ(r.exitCode, 16) << r.out;

    const std::vector<Mail> mails = writtenMails(system);
    ASSERT_EQ(mails.size(), 1u);
    // The order matters. The switches run before the text lines, so the list still shows LINUX.GER
    // without the mark of a linked area, although the same request links it further down. -R
    // prints no result of its own; it shows in the rescan line after both areas, even for OS2.GER,
    // which was linked already.
    EXPECT_EQ(mails[0].text,
              echoed("-L") +
              "Node 2:240/10\r\r"
              "~FIDO.GER             [B] \"Fido-Technik\"\r"
              " LINUX.GER            [A] \"Linux deutsch\"\r"
              "*OS2.GER              [A] \"OS/2 deutsch\"\r"
              "3 Areas bearbeitet" + legend + "\r"
              "\r" +
              echoed("-R") +
              "\r" +
              echoed("+LINUX.GER") +
              "LINUX.GER            abgeschaltet --> aktiv\r"
              "LINUX.GER            Rescan durchgef\x81hrt\r"
              "\r" +
              echoed("os2.ger") +
              "OS2.GER              aktiv --> aktiv\r"
              "OS2.GER              Rescan durchgef\x81hrt\r"
              "\r" + tearLine);
    // The new link is appended behind the uplink as a bare "10", because it shares zone and net
    // with the 2:240/5 before it.
    EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "LINUX.GER"),
              "ECHOAREA LINUX.GER            msgbase/linuxger     -$ 2:240/5 10 ");
    // The comparison runs to the end of the log, so an additional line fails it as well. Of the
    // area list only the count is logged. The configuration files are saved before the reply is
    // reported as sent.
    EXPECT_EQ(logFrom(system, "Message 2:240/10"),
              "  DD Mon hh:mm:ss KELD Message 2:240/10\r\n"
              "  DD Mon hh:mm:ss KELD Kommando: -L\r\n"
              "  DD Mon hh:mm:ss KELD 3 Areas bearbeitet\r\n"
              "  DD Mon hh:mm:ss KELD Kommando: -R\r\n"
              "  DD Mon hh:mm:ss KELD Kommando: +LINUX.GER\r\n"
              "  DD Mon hh:mm:ss KELD LINUX.GER            abgeschaltet --> aktiv\r\n"
              "  DD Mon hh:mm:ss KELD LINUX.GER            Rescan durchgef\x81hrt\r\n"
              "  DD Mon hh:mm:ss KELD Kommando: os2.ger\r\n"
              "  DD Mon hh:mm:ss KELD OS2.GER              aktiv --> aktiv\r\n"
              "  DD Mon hh:mm:ss KELD OS2.GER              Rescan durchgef\x81hrt\r\n"
              "+ DD Mon hh:mm:ss KELD Sichere: SQUISH.CFG\r\n"
              "+ DD Mon hh:mm:ss KELD Sichere: OLDAREAS.CFG\r\n"
              "+ DD Mon hh:mm:ss KELD Sichere: KELDRUN.CFG\r\n"
              "  DD Mon hh:mm:ss KELD Netmail gesendet: 2:240/10.0\r\n"
              "* DD Mon hh:mm:ss KELD Errorlevel 16 : Abbruch ohne Fehler\r\n");
}

// A quote line is recognised by its exact form, blanks included; a line that differs by one blank
// is worked as a command. The request therefore yields a single quoted line, for "* To: x", while
// the lines before and after it leave no trace.
TEST(RequestScan, OnlyTheExactQuoteLinesAreSkipped) {
    MailSystem system;
    writeRobotHub(system);
    // One more blank and the quote line is a bare line with the word "*": a
    // mask of nothing but mask characters links nothing without its "+".
    writeRequest(system, {2, 240, 13, 0}, "UPW", " * To: KELDRUN\n  * To: x\nFrom: Ulla\n");
    EXPECT_EQ(system.run({"SCAN"}).exitCode, 16);
    const std::vector<Mail> mails = writtenMails(system);
    ASSERT_EQ(mails.size(), 1u);
    // The area name is padded to 20 columns and followed by one blank: "*" plus 20 blanks makes 21
    // characters, as does "LINUX.GER" plus 12.
    EXPECT_EQ(mails[0].text, echoed("* To: x") + "*                    ist nicht vorhanden\r\r" + tearLine);
}

TEST(RequestScan, LongRequestLinesAreHandledWhole) {
    MailSystem system;
    writeRobotHub(system);
    // 10 + 290 = 300 characters, and 301 with the plus sign. The name is far wider than the 20
    // columns of the answer, so it must appear uncut with a single blank after it.
    const std::string tag = "VERY.LONG." + std::string(290, 'X');
    writeRequest(system, dora, "geheim", "+" + tag + "\n%QUERY\n");
    EXPECT_EQ(system.run({"SCAN"}).exitCode, 16);
    const std::vector<Mail> mails = writtenMails(system);
    ASSERT_EQ(mails.size(), 1u);
    // %QUERY comes after the long line to show that the next line is still found at its proper
    // start. Only the beginning is compared, as the area list that follows is not the subject
    // here.
    EXPECT_TRUE(mails[0].text.starts_with(echoed("+" + tag) + tag + " ist nicht vorhanden\r\r" +
                                          echoed("%QUERY") + "Node 2:240/10\r\r"))
        << mails[0].text;
}

// --- secrets ----------------------------------------------------------------------------------

TEST(RequestScan, PasswordsNeverReachTheScreenOrTheLogAlsoUnderTrace) {
    MailSystem system;
    writeRobotHub(system);
    // The order of these requests is the order of the replies checked below. This one fails on its
    // password, so its switch and its text must not be worked, and the reply names just the first
    // word of the subject.
    writeRequest(system, dora, "Wrong1Secret -Q", "+OS2.GER\n");
    writeRequest(system, dora, "geheim", "%pwd New2Secret\n");
    // The main address sets the password of another node. The word after the new password is
    // ignored, but the log must stop at "%PWD" so that neither of them gets there.
    writeRequest(system, {2, 240, 1, 0}, "HUBPW", "%NODE 2:240/12 %PWD=New3Secret extra\n");
    // Control bytes in a request with the right password count as blanks.
    writeRequest(system, {2, 240, 11, 0}, "GPW", std::string("+OS2.GER\n\x02\x03\x04", 12));
    // The new password holds from the next request on.
    writeRequest(system, dora, "New2Secret", "%NOTIFY\n");

    const RunResult r = system.run({"SCAN", "/T"});
    EXPECT_EQ(r.exitCode, 16) << r.out;
    const std::string log = system.readFile("KELDRUN.LOG");
    // The old passwords are searched for as well as the new ones, those that were accepted as well
    // as the wrong one. The log is taken raw, since only the absence of a word counts.
    for (const char* secret : {"Wrong1Secret", "New2Secret", "New3Secret", "geheim", "HUBPW", "GPW"}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
    // The line end directly after the command name is the point of these two checks: it proves
    // that the password was cut off and not merely replaced by something else.
    EXPECT_NE(log.find("KELD Kommando: %pwd\r\n  "), std::string::npos) << log;
    EXPECT_NE(log.find("KELD Kommando: %NODE 2:240/12 %PWD\r\n  "), std::string::npos) << log;
    // The replies quote the lines whole, to the node that sent them.
    const std::vector<Mail> mails = writtenMails(system);
    // The five replies are compared by index below, which needs the exact number.
    ASSERT_EQ(mails.size(), 5u);
    EXPECT_EQ(mails[0].text, "Passwort ist unbekannt:  \"Wrong1Secret\"\r" + tearLine);
    EXPECT_EQ(mails[1].text, echoed("%pwd New2Secret") + "Passwort ge\x84ndert\r\r" + tearLine);
    EXPECT_EQ(mails[2].text,
              echoed("%NODE 2:240/12 %PWD=New3Secret extra") + "Passwort ge\x84ndert\r\r" + tearLine);
    EXPECT_TRUE(mails[3].text.starts_with(echoed("+OS2.GER"))) << mails[3].text;
    EXPECT_EQ(mails[4].text, echoed("%NOTIFY") + "Notify an\r\r" + tearLine);
    // The configuration file, unlike screen and log, does hold the passwords in clear text, which
    // shows that both changes were really saved.
    const std::string main = system.readFile("KELDRUN.CFG");
    EXPECT_NE(main.find("Password: New2Secret\r\n"), std::string::npos) << main;
    EXPECT_NE(main.find("Password: New3Secret\r\n"), std::string::npos) << main;
}

// A password that %PWD takes is the one the next request gives in its
// subject: whatever the file could not carry back as typed is refused.
TEST(RequestScan, APasswordTheConfigurationCouldNotHoldIsRefused) {
    MailSystem system;
    writeRobotHub(system);
    // One character more than fits, so the limit is tested right at its edge.
    const std::string tooLong(72, 'x');   // a subject holds 71 characters
    // All six commands go in one request: a refused one must not stop those after it, and the last
    // one must be accepted although it contains "-", "!" and "#". The semicolon would begin a
    // comment in the file.
    writeRequest(system, dora, "geheim",
                 "%PWD new;pw\n%PWD new\"pw\n%PWD " + tooLong +
                     "\n%PWD 100%sicher\n%PWD %sicher\n%PWD 100-sicher!#\n");
    EXPECT_EQ(system.run({"SCAN"}).exitCode, 16);
    const std::vector<Mail> mails = writtenMails(system);
    ASSERT_EQ(mails.size(), 1u);
    const std::string wrongFormat = "Fehler: Falsches Kommando Format\r\r";
    EXPECT_EQ(mails[0].text, echoed("%PWD new;pw") + wrongFormat + echoed("%PWD new\"pw") +
                                 wrongFormat + echoed("%PWD " + tooLong) + wrongFormat +
                                 echoed("%PWD 100%sicher") + wrongFormat +
                                 echoed("%PWD %sicher") + wrongFormat +
                                 echoed("%PWD 100-sicher!#") + "Passwort ge\x84ndert\r\r" +
                                 tearLine);
    EXPECT_NE(system.readFile("KELDRUN.CFG").find("Password: 100-sicher!#\r\n"),
              std::string::npos);

    // A second run has to read the password back from the saved file, so this request is accepted
    // only if writing and reading agree on every character.
    writeRequest(system, dora, "100-sicher!#", "%NOTIFY\n");
    EXPECT_EQ(system.run({"SCAN"}).exitCode, 16);
    EXPECT_EQ(writtenMails(system).back().text, echoed("%NOTIFY") + "Notify an\r\r" + tearLine);
}

// --- damaged requests ---------------------------------------------------------------------------

TEST(RequestScan, ControlBytesAreBlanksAndOnlyUnreadableMessagesAreLeftInPlace) {
    MailSystem system;
    writeRobotHub(system);
    // 9 bytes of command, the zero byte and 7 of "garbage" make 17. The length must be given,
    // since a string built from the literal alone would end at the zero and the test would lose
    // its point.
    writeRequest(system, dora, "geheim", std::string("+OS2.GER\n\0garbage", 17));   // 2.msg
    // A *.MSG header takes 190 bytes, so 120 cannot hold one and there is no sender to answer.
    system.writeFile("netmail/3.msg", std::string(120, 'x'));                         // cut short
    // The escape byte counts as a blank: the second line is quoted as "[1m", and the third is
    // still a tear line although control bytes follow the dashes.
    writeRequest(system, dora, "geheim", "-OS2.GER\n\x1b[1m\n--- \x1b[0m\f\n");      // 4.msg
    // A good request behind the damaged one shows that the scan does not stop at 3.msg.
    writeRequest(system, dora, "geheim", "%NOTIFY\n");                                // 5.msg
    const std::string cut = system.readFile("netmail/3.msg");

    const RunResult r = system.run({"SCAN"});
    EXPECT_EQ(r.exitCode, 16) << r.out;
    // The text ends at its zero byte or its tear line; an escape inside it
    // makes a line unknown, never the request unreadable.
    EXPECT_EQ(system.readFile("netmail/3.msg"), cut);
    // Looking for the names works because the replies do not fill the gaps at 2, 4 and 5 in this
    // folder; a change in how new messages are numbered would upset this check.
    for (const char* gone : {"netmail/2.msg", "netmail/4.msg", "netmail/5.msg"})
        EXPECT_FALSE(system.exists(gone)) << gone;
    const std::vector<Mail> mails = writtenMails(system);
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[0].text,
              echoed("+OS2.GER") + "OS2.GER              aktiv --> aktiv\r\r" + tearLine);
    // Just the quoted line is fixed here, not the wording of the answer to it.
    EXPECT_TRUE(mails[1].text.starts_with(echoed("-OS2.GER") +
                                          "OS2.GER              aktiv --> abgeschaltet\r\r" +
                                          echoed("[1m")))
        << mails[1].text;
    EXPECT_EQ(mails[2].text, echoed("%NOTIFY") + "Notify an\r\r" + tearLine);
    const std::string log = logFrom(system, "Suche Netmail");
    EXPECT_NE(log.find("* DD Mon hh:mm:ss KELD Fehler: Kann Datei nicht lesen, NETMAIL 3\r\n"),
              std::string::npos) << log;
    // The carriage return closes the number, so that a longer number beginning with the same digit
    // would not match.
    for (const char* other : {"NETMAIL 2\r", "NETMAIL 4\r"})
        EXPECT_EQ(log.find(other), std::string::npos) << log;
    // The first request leaves the link of 2:240/10 in place and the second removes it, so "10" is
    // gone from the line while the uplink and "12" stay.
    EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "OS2.GER"),
              "ECHOAREA OS2.GER              msgbase/os2ger       -$ 2:240/5 12 ");
}

// --- Squish net areas -----------------------------------------------------------------------------

TEST(RequestScan, ASquishNetAreaIsWalkedOnceInOrderAlthoughNumbersCloseUp) {
    MailSystem system;
    writeRobotHub(system);
    // No NETMAIL folder: the managed net areas are scanned, the Squish base
    // NETMAIL after LOST.NET, whose folder is missing.
    std::string main = system.readFile("KELDRUN.CFG");
    // The 28 characters are the whole line: 7 + 11 blanks + 8 + line end. If writeRobotHub changes
    // its layout, find gives npos and replace throws, so the test cannot go on quietly with the
    // wrong setup. The same holds for the 9 characters replaced in SQUISH.CFG.
    main.replace(main.find("NETMAIL           netmail/\r\n"), 28,
                 "NETAREA NETMAIL\r\nNETAREA LOST.NET\r\n");
    system.writeFile("KELDRUN.CFG", main);
    std::string squish = system.readFile("SQUISH.CFG");
    squish.replace(squish.find("netmail\r\n"), 9,
                   "netmail -$\r\nNETAREA  LOST.NET    lostnet\r\n");
    system.writeFile("SQUISH.CFG", squish);

    // Writes straight into the Squish base. The addressee is left at its default, which is the
    // robot, as the kept request in the list below shows.
    auto request = [&](const NetAddress& from, const char* password, const char* line) {
        Outgoing mail{.subject = password, .orig = from, .text = std::string(line) + "\r"};
        writeMail(system, "netmail", mail, AreaTypeSquish);
    };
    // Deleting a message moves the later ones down by one. Once this one, number 1, is gone, the
    // next request is number 1 itself; a walk that simply went on to 2 would miss it. The replies
    // are added at the end of the same base and must not be taken for further messages to scan.
    request(dora, "geheim", "%NOTIFY");                          // deleted
    request({2, 240, 11, 0}, "GPW", "-%NOTIFY");                 // deleted
    writeMail(system, "netmail", {.to = "Sysop", .orig = dora, .text = "Hallo\r"},
              AreaTypeSquish);                                   // no request
    request({2, 240, 20, 0}, "ROBOT", "%NOTIFY");                // kept (flag P)
    request({2, 240, 12, 0}, "SPW", "%NOTIFY");                  // deleted
    request({2, 240, 30, 1}, "POINT", "%NOTIFY");                // deleted

    // LOST.NET is not there: the message base code, after every request of
    // NETMAIL was answered.
    const RunResult r = system.run({"SCAN"});
    // The code for the missing area takes precedence over the 16 that the replies would give.
    EXPECT_EQ(r.exitCode, 5) << r.out;
    const std::vector<Mail> mails = readMails(system, "netmail", AreaTypeSquish);
    std::vector<std::string> seen;
    for (const Mail& mail : mails)
        seen.push_back(mail.header.toName() + " " + address4D(mail.header.dest) +
                       ((mail.header.attr & MsgRead) ? " received" : ""));
    // The two survivors come first, in their old order, then the five replies in the order of
    // their requests. Only the kept request is marked as received; the mail to the sysop is
    // untouched.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Sysop 2:240/1.0",
                        "KELDRUN 2:240/1.0 received",
                        "Dora Duerr 2:240/10.0",
                        "Gustav 2:240/11.0",
                        "Sysop 2:240/20.0",
                        "Sven 2:240/12.0",
                        "Sysop 2:240/30.1",
                    }));
    // The net area that does not open is named; the scan goes on.
    const std::string scanStart =
        "* DD Mon hh:mm:ss KELD Fehler: NETMAIL oder NETAREA fehlt !LOST.NET\r\n"
        "+ DD Mon hh:mm:ss KELD Suche Netmail f\x81r Keldrun , NETMAIL\r\n";
    // The missing area is reported before NETMAIL is scanned, although the configuration lists it
    // second. Only the start of the log is compared, as the lines for the single requests do not
    // matter here.
    EXPECT_EQ(logFrom(system, "Fehler: NETMAIL").substr(0, scanStart.size()), scanStart);
}

}  // namespace
}  // namespace keldrun::systest
