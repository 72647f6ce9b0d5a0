// SCAN over a netmail folder full of damaged messages and over a damaged
// Squish net area: each damaged message is reported and left as it is, a
// request whose text is garbage is answered line by line, and the good
// requests between them are answered as if the others were not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "mailbox.h"
#include "robot_hub.h"

namespace keldrun::systest {
namespace {

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The number of replies the run wrote to a node, and their texts joined.
std::string repliesTo(const MailSystem& system, const std::string& sysop, int type,
                      int& count) {
    std::string texts;
    count = 0;
    for (const Mail& mail : readMails(system, "netmail", type))
        if ((mail.header.attr & MsgLocal) && mail.header.toName() == sysop) {
            texts += mail.text;
            ++count;
        }
    return texts;
}

TEST(DamagedMail, DamagedMessagesInTheNetmailFolderAreReportedAndTheGoodOnesAnswered) {
    MailSystem system;
    writeRobotHub(system);
    // A request as it stands on disk, to cut and spoil.
    writeRequest(system, dora, "geheim", "+LINUX.GER\n");                      // 2: good
    const std::string request = system.readFile("netmail/2.msg");
    system.writeFile("netmail/3.msg", "");                                      // empty
    system.writeFile("netmail/4.msg", request.substr(0, 100));                  // header cut
    system.writeFile("netmail/5.msg", randomBytes(3000, 5));                    // garbage
    system.writeFile("netmail/6.msg", request.substr(0, 190) + randomBytes(2000, 6));  // text
    writeRequest(system, gustav, "GPW", "-LINUX.GER\n");                        // 7: good
    writeRequest(system, dora, "geheim",                                        // 8: kludges
                 "\x01INTL\n\x01" "FMPT x\n\x01TOPT 99999999\n\x01MSGID:\n\x01\n%NOTIFY\n");
    const std::string huge(100000, 'X');
    writeRequest(system, {2, 240, 12, 0}, "SPW", "+" + huge + "\n%QUERY\n");     // 9: huge line
    std::map<int, std::string> damaged;
    for (int n = 3; n <= 5; ++n) damaged[n] = system.readFile("netmail/" + std::to_string(n) + ".msg");

    const RunResult r = system.run({"SCAN"});
    EXPECT_EQ(r.exitCode, 16) << r.out.substr(0, 3000);
    // Each damaged message is named and stays as it was; the garbage that does
    // not read as mail to the robot is nobody's request.
    const std::string log = logFrom(system, "Suche Netmail");
    for (int n : {3, 4})
        EXPECT_TRUE(contains(log, "Fehler: Kann Datei nicht lesen, NETMAIL " + std::to_string(n) + "\r\n"))
            << n << "\n" << log.substr(0, 3000);
    EXPECT_FALSE(contains(log, "NETMAIL 5\r\n"));
    for (const auto& [n, bytes] : damaged)
        EXPECT_EQ(system.readFile("netmail/" + std::to_string(n) + ".msg"), bytes) << n;
    // The good requests are answered and gone, and so is the request of
    // garbage text: its control bytes count as blanks, its lines are unknown.
    for (int n : {2, 6, 7, 8, 9}) EXPECT_FALSE(system.exists("netmail/" + std::to_string(n) + ".msg")) << n;
    int count = 0;
    const std::string dora = repliesTo(system, "Dora Duerr", AreaTypeStoredMsg, count);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(dora.starts_with(echoed("+LINUX.GER") +
                                 "LINUX.GER            abgeschaltet --> aktiv\r\r" + tearLine));
    EXPECT_TRUE(dora.ends_with(echoed("%NOTIFY") + "Notify an\r\r" + tearLine));
    for (char c : dora) EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 || c == '\r') << int(c);
    EXPECT_EQ(repliesTo(system, "Gustav", AreaTypeStoredMsg, count),
              echoed("-LINUX.GER") + "LINUX.GER            passiv --> abgeschaltet\r\r" + tearLine);
    // The huge line is answered whole (over several parts), and so is the
    // line after it.
    const std::string sven = repliesTo(system, "Sven", AreaTypeStoredMsg, count);
    EXPECT_GE(std::count(sven.begin(), sven.end(), 'X'), static_cast<long>(huge.size()));
    EXPECT_TRUE(contains(sven, echoed("%QUERY"))) << count;
    EXPECT_EQ(areaLineOf(system, "SQUISH.CFG", "LINUX.GER"),
              "ECHOAREA LINUX.GER            msgbase/linuxger     -$ 2:240/5 10 ");
    EXPECT_FALSE(contains(system.readFile("KELDRUN.CFG"), "2:240/11\r\n"));
}

// The same for Squish net areas: a message whose frame is damaged in a base
// of good requests, and a base that is garbage throughout.
TEST(DamagedMail, DamagedSquishNetAreasAreReportedAndTheGoodRequestsAnswered) {
    MailSystem system;
    writeRobotHub(system);
    useSquishNetmail(system, "NETAREA BROKEN.NET\r\n", "NETAREA  BROKEN.NET  broken -$\r\n");
    auto request = [&](const NetAddress& from, const char* line) {
        Outgoing mail{.subject = password(from), .orig = from, .text = std::string(line) + "\r"};
        writeMail(system, "netmail", mail, AreaTypeSquish);
    };
    request(dora, "+LINUX.GER");
    request(gustav, "-LINUX.GER");        // its frame is spoilt below
    request({2, 240, 12, 0}, "%NOTIFY");
    // The second index entry names the second frame: its frame id goes.
    std::string sqd = system.readFile("netmail.sqd");
    const std::string sqi = system.readFile("netmail.sqi");
    const std::size_t frame = static_cast<unsigned char>(sqi[12]) |
                              static_cast<unsigned char>(sqi[13]) << 8 |
                              static_cast<unsigned char>(sqi[14]) << 16;
    sqd.replace(frame, 4, "JUNK");
    system.writeFile("netmail.sqd", sqd);
    system.writeFile("broken.sqd", randomBytes(3000, 7));
    system.writeFile("broken.sqi", randomBytes(120, 8));
    const std::string brokenBytes = system.readFile("broken.sqd");

    const std::string brokenIndex = system.readFile("broken.sqi");

    // The base that does not open ends the run with the message base code;
    // the other net area is answered all the same.
    const RunResult r = system.run({"SCAN"});
    EXPECT_EQ(r.exitCode, 5) << r.out;
    const std::string log = logFrom(system, "Fehler: NETMAIL oder NETAREA fehlt !BROKEN.NET");
    EXPECT_TRUE(contains(log, "Fehler: Kann Datei nicht lesen, NETMAIL 2\r\n")) << log;
    EXPECT_EQ(system.readFile("broken.sqd"), brokenBytes);
    EXPECT_EQ(system.readFile("broken.sqi"), brokenIndex);
    int count = 0;
    EXPECT_EQ(repliesTo(system, "Dora Duerr", AreaTypeSquish, count),
              echoed("+LINUX.GER") + "LINUX.GER            abgeschaltet --> aktiv\r\r" + tearLine);
    EXPECT_EQ(repliesTo(system, "Sven", AreaTypeSquish, count),
              echoed("%NOTIFY") + "Notify an\r\r" + tearLine);
    // The spoilt frame is the neighbour of both good requests, so neither can
    // be taken out of the chain: they are reported and kept as received.
    EXPECT_TRUE(contains(log, "Fehler: Kann Datei nicht l\x94schen, NETMAIL 1\r\n")) << log;
    EXPECT_TRUE(contains(log, "Fehler: Kann Datei nicht l\x94schen, NETMAIL 3\r\n")) << log;
    std::vector<std::string> requests;
    for (const Mail& mail : readMails(system, "netmail", AreaTypeSquish))
        if (!(mail.header.attr & MsgLocal))
            requests.push_back(address4D(mail.header.orig) +
                               ((mail.header.attr & MsgRead) ? " received" : ""));
    EXPECT_EQ(requests, (std::vector<std::string>{"2:240/10.0 received", "2:240/12.0 received"}));
    // So the next run answers nothing again.
    const RunResult again = system.run({"SCAN"});
    EXPECT_EQ(again.exitCode, 5) << again.out;
    EXPECT_FALSE(contains(again.out, "Message 2:240")) << again.out;
}

}  // namespace
}  // namespace keldrun::systest
