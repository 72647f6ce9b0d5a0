/*
 * Sets up the mail system the robot tests run against and reads back what a run left in it.
 * writeRobotHub comes first, since the functions that replace text edit files it has written. A
 * test then puts a request into the netmail folder, runs the program and picks the answers out of
 * the same folder by their local attribute. No state is kept here between calls; it all lives in
 * the files of the MailSystem passed in.
 */
#include "robot_hub.h"

#include <gtest/gtest.h>

#include "model/text.h"

namespace keldrun::systest {

// Chosen by the node number alone; zone, net and point play no part. The strings repeat the
// Password lines written below and have to change with them. A node without a case, such as 30,
// gets "?".
const char* password(const NetAddress& node) {
    switch (node.node) {
    case 1: return "HUBPW";
    case 5: return "UPLINKPW";
    case 10: return "geheim";
    case 11: return "GPW";
    case 12: return "SPW";
    case 13: return "UPW";
    case 20: return "ROBOT";
    case 40: return "KPW";
    default: return "?";
    }
}

void writeRobotHub(const MailSystem& system, const std::string& extraMain) {
    // extraMain passes through crlf together with the rest, so callers end its lines with a bare
    // "\n".
    const std::string main = crlf(
        HubSettings()
            .add("ADDRESS", "2:240/1.7", "ADDRESS")
            .without("LOGLEVEL")
            .add("ALIAS", "Areafix", "OLDAREASCFG")
            .add("IGNOREMSGSFROM", "Squish", "ALIAS")
            .set("DEFAULTNODEFLAGS", "+R")
            .set("RESCANCOMMAND", "true")
            .set("HELPFILE", "KELDRUN.USE")
            .set("SERIAL", "00000100")
            .text() +
        extraMain +
        "NODEDEF 2:240/1\n  Password: HUBPW\n  Groups: ABC\n  Nodelevel: 100\n  Nodeflags: +A\nEND\n"
        "NODEDEF 2:240/5\n  SysopName: Uwe Uplink\n  Password: UPLINKPW\n  Areafix: AreaFix\n"
        "  Groups: ABC\n  Nodeflags: +U +S +I\n  AreasBbs: uplink.lst\nEND\n"
        "NODEDEF 2:240/10\n  SysopName: Dora Duerr\n  Password: geheim\n  Groups: Ab\n"
        "  Nodelevel: 10\n  Nodeflags: +A\nEND\n"
        "NODEDEF 2:240/11\n  SysopName: Gustav\n  Password: GPW\n  Nodeflags: +G\nEND\n"
        "NODEDEF 2:240/12\n  SysopName: Sven\n  Password: SPW\n  Nodeflags: +S\nEND\n"
        "NODEDEF 2:240/13\n  SysopName: Ulla\n  Password: UPW\n  Nodeflags: +U\nEND\n"
        "NODEDEF 2:240/20\n  Password: ROBOT\n  Nodeflags: +E +P\nEND\n"
        "NODEDEF 2:240/30.1\n  Password: POINT\nEND\n"
        "ECHOAREA FIDO.GER    b \"Fido-Technik\"  +R #2:240/5\n"
        "ECHOAREA LINUX.GER   A \"Linux deutsch\" +R #2:240/5 2:240/11\n"
        "ECHOAREA OS2.GER     A \"OS/2 deutsch\"  +R #2:240/5\n"
        "ECHOAREA PASCAL.GER  C \"Pascal\"        +R #2:240/5 *20\n");
    // An area's links are spread over both files: 2:240/10 has its links to FIDO.GER and OS2.GER
    // here, while the passive link of 2:240/11 to LINUX.GER stands in the ECHOAREA line above.
    const std::string squish = crlf(
        "ADDRESS 2:240/1\n"
        "NETAREA  NETMAIL     netmail\n"
        "ECHOAREA FIDO.GER    msgbase/fidoger  -$ 2:240/5 -x2:240/10\n"
        "ECHOAREA LINUX.GER   msgbase/linuxger -$ 2:240/5\n"
        "ECHOAREA OS2.GER     msgbase/os2ger   -$ 2:240/5 2:240/10 2:240/12\n"
        "ECHOAREA PASCAL.GER  msgbase/pascal   -0 2:240/5\n");
    system.writeFiles({{"KELDRUN.CFG", main},
                       {"SQUISH.CFG", squish},
                       {"OLDAREAS.CFG", ""},
                       {"uplink.lst", crlf("NEW.GER \"Neue Area\"\n")}},
                      {"netmail"});
}

void replaceInFile(const MailSystem& system, const std::string& file, const std::string& text,
                   const std::string& by) {
    std::string content = system.readFile(file);
    const std::size_t at = content.find(text);
    // A missing text marks the test as failed but does not end it, and the file stays as it was.
    if (at == std::string::npos) {
        ADD_FAILURE() << text << " not in " << file;
        return;
    }
    system.writeFile(file, content.replace(at, text.size(), by));
}

void useSquishNetmail(const MailSystem& system, const std::string& moreMain,
                      const std::string& moreSquish) {
    replaceInFile(system, "KELDRUN.CFG", "NETMAIL           netmail/\r\n",
                  "NETAREA NETMAIL\r\n" + moreMain);
    // The search is case-sensitive, so it passes over the tag NETMAIL and hits the path at the end
    // of that line. Both searches contain CR LF because the files on disk are already converted.
    replaceInFile(system, "SQUISH.CFG", "netmail\r\n", "netmail -$\r\n" + moreSquish);
}

std::uint32_t writeRequest(const MailSystem& system, const NetAddress& from,
                           const std::string& subject, const std::string& lines,
                           const std::string& fromName) {
    Outgoing mail;
    mail.from = fromName;
    mail.subject = subject;
    mail.orig = from;
    // A last line without "\n" is passed on without a "\r".
    for (char c : lines) mail.text.push_back(c == '\n' ? '\r' : c);
    return writeMail(system, "netmail", mail);
}

std::string echoed(const std::string& command) {
    return "Kommando: " + command + "\r=========\r";
}

std::vector<Mail> writtenMails(const MailSystem& system) {
    std::vector<Mail> written;
    for (Mail& mail : readMails(system, "netmail"))
        if (mail.header.attr & MsgLocal) written.push_back(std::move(mail));
    return written;
}

std::string areaLineOf(const MailSystem& system, const std::string& file, const std::string& tag) {
    for (const std::string& line : splitLines(system.readFile(file))) {
        // Takes at most the first two words, as views into line: "ECHOAREA OS2.GER     A" gives
        // "ECHOAREA" and "OS2.GER". The min calls turn npos into the rest's length, so a line that
        // ends early cannot make remove_prefix run past its end.
        const std::vector<std::string_view> words = [&] {
            std::vector<std::string_view> w;
            std::string_view rest(line);
            for (int i = 0; i < 2 && !rest.empty(); ++i) {
                rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
                const std::size_t end = std::min(rest.find(' '), rest.size());
                w.push_back(rest.substr(0, end));
                rest.remove_prefix(end);
            }
            return w;
        }();
        // The keyword may be in any case, but the tag must match exactly; mask characters in it
        // have no special meaning. The first such line wins.
        if (words.size() == 2 && equalNoCase(words[0], "ECHOAREA") && words[1] == tag) {
            std::string result = line;
            while (!result.empty() && (result.back() == '\r' || result.back() == '\n'))
                result.pop_back();
            return result;
        }
    }
    return "(no line)";
}

}  // namespace keldrun::systest
