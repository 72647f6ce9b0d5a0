// BAD as a batch file runs it: the tosser's bad mail area, as a *.MSG folder
// and as a Squish base, holds mail for existing areas (whose senders get
// linked), for new areas (made with the system that fed the message as
// uplink), mail written here, tags that must be refused, damaged messages,
// and crashmail's bad mail (0/0 in the header, the sender on a PKTORIG
// line). Each run is checked for its log, the rewritten SQUISH.CFG and
// KELDRUN.CFG and the bases it made; a second run creates nothing again and
// the bad mail stays as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "msgbase/msgbase.h"

namespace keldrun::systest {
namespace {

const std::string badHubMain = crlf(
    "; KELDRUN.CFG of the test hub 2:240/1\n" +
    HubSettings().set("NEWAREAFLAGS", "-$d30 -$m500").set("SERIAL", "00000010").text() +
    "\n"
    "NODEDEF 2:240/5          ; the main uplink\n"
    "  Password:  UPLINKPW\n"
    "  Groups:    ABC\n"
    "END\n"
    "NODE 2:241/7 P7 ABC      ; a second uplink\n"
    "NODEDEF 2:240/10         ; full access to A, read-only to B\n"
    "  Password:  GEHEIM\n"
    "  Groups:    Ab\n"
    "END\n"
    "NODEDEF 2:240/20         ; group A only\n"
    "  Password:  P20\n"
    "  Groups:    A\n"
    "END\n"
    "NODE 1:240/101 P1 A      ; net and node twice, in two zones\n"
    "NODE 2:240/101 P2 A\n"
    "NODEDEF 2:240/1          ; the own system\n"
    "  Password:  SELF\n"
    "  Groups:    ABC\n"
    "END\n"
    "\n"
    "ECHOAREA OS2.GER    A \"OS/2 deutsch\"  #2:240/5\n"
    "ECHOAREA FIDO.GER   B \"Fido-Technik\"  #2:240/5\n"
    "NEWAREAPLACE\n");

std::string badHubSquish(bool squishBadArea) {
    return crlf(std::string("ADDRESS 2:240/1\n"
                            "ADDRESS 2:240/2\n"
                            "NETAREA  NETMAIL    netmail\n"
                            "BADAREA  BAD_MSGS   bad") +
                (squishBadArea ? "/msgs -$" : "msgs") +
                "\n"
                "ECHOAREA OS2.GER    msgbase/os2ger   -$ 2:240/5\n"
                "ECHOAREA FIDO.GER   msgbase/fidoger  -$ 2:240/5\n");
}

constexpr const char* echoText = "Hallo\r--- \r * Origin: irgendwo (2:240/77)\rSEEN-BY: 240/1 5\r";

// crashmail files its bad mail with 0/0 as the header's origin and these
// lines before the text.
std::string crashmailLines(const std::string& packetOrigin) {
    return "PKTORIG:" + packetOrigin +
           "\rPKTDEST:2:240/1.0\rERROR:Node does not receive this area\r";
}

// One message of the bad mail area and the lines its scan logs after
// "Msgnumber: n" (run 1, and run 2 where it differs).
struct BadMessage {
    MsgAddress from;
    std::string control;
    std::string text;
    std::vector<std::string> firstRun;
    std::vector<std::string> secondRun = {};
    bool damaged = false;   // made unreadable after writing
};

const std::vector<BadMessage> badMail = {
    {{2, 240, 10, 0}, "\x01" "AREA:OS2.GER", echoText,
     {"+ Node: 2:240/10.0 Area: OS2.GER", "  OS2.GER              abgeschaltet --> aktiv"},
     {"+ Node: 2:240/10.0 Area: OS2.GER", "  OS2.GER              aktiv --> aktiv"}},
    {{2, 240, 10, 0}, "\x01" "AREA:os2.ger\x01MSGID: 2:240/10 1", echoText,
     {"+ Node: 2:240/10.0 Area: os2.ger", "  OS2.GER              aktiv --> aktiv"}},
    {{2, 240, 20, 0}, "\x01" "AREA:FIDO.GER", echoText,
     {"+ Node: 2:240/20.0 Area: FIDO.GER",
      "  FIDO.GER             Zugriff verweigert,Gruppe stimmt nicht "}},
    {{2, 240, 10, 0}, "\x01" "AREA:FIDO.GER", echoText,
     {"+ Node: 2:240/10.0 Area: FIDO.GER", "  FIDO.GER             abgeschaltet --> nur Lesen"},
     {"+ Node: 2:240/10.0 Area: FIDO.GER", "  FIDO.GER             nur Lesen --> nur Lesen"}},
    {{}, "", "damaged", {}, {}, true},
    // A new area: the last system of the path fed it.
    {{2, 999, 9, 0}, "\x01" "AREA:NEW.AREA", std::string(echoText) + "\x01PATH: 240/100 5\r",
     {"+ Node: 2:240/5.0", "  Erstelle Area: NEW.AREA"},
     {"+ Node: 2:999/9.0 Area: NEW.AREA", "* Fehler: Node nicht definiert "}},
    // Made by the message before: its sender is linked.
    {{2, 240, 20, 0}, "\x01" "AREA:NEW.AREA", std::string(echoText) + "\x01PATH: 240/20\r",
     {"+ Node: 2:240/20.0 Area: NEW.AREA", "  NEW.AREA             abgeschaltet --> aktiv"},
     {"+ Node: 2:240/20.0 Area: NEW.AREA", "  NEW.AREA             aktiv --> aktiv"}},
    // Several PATH lines: one path, the last system on the last line.
    {{2, 999, 9, 0}, "\x01" "AREA:TWO.LINES",
     std::string(echoText) + "\x01PATH: 240/100 5\r\x01PATH: 241/7\r\x01Via 2:240/1 @20261216\r",
     {"+ Node: 2:241/7.0", "  Erstelle Area: TWO.LINES"},
     {"+ Node: 2:999/9.0 Area: TWO.LINES", "* Fehler: Node nicht definiert "}},
    {{2, 999, 9, 0}, "\x01" "AREA:AMBIG.AREA", std::string(echoText) + "\x01PATH: 240/100 101\r",
     {"+ Node: 240/101", "* Fehler: Node nicht definiert "}},
    {{2, 240, 1, 0}, "\x01" "AREA:LOCAL.AREA", std::string(echoText) + "\x01PATH: 240/1\r",
     {"+ Node: 2:240/1.0 SUPERUSER"}},
    // The second own address has no NODEDEF: still written here.
    {{2, 240, 2, 0}, "\x01" "AREA:LOCAL.TWO", std::string(echoText) + "\x01PATH: 240/2\r",
     {"+ Node: 2:240/2.0 SUPERUSER"}},
    {{2, 999, 9, 0}, "\x01" "AREA:UNKNOWN.UP", std::string(echoText) + "\x01PATH: 240/77\r",
     {"+ Node: 240/77", "* Fehler: Node nicht definiert "}},
    {{2, 240, 77, 0}, "\x01" "AREA:OS2.GER", echoText,
     {"+ Node: 2:240/77.0 Area: OS2.GER", "* Fehler: Node nicht definiert "}},
    // crashmail's bad mail: the link that delivered the packet is the sender,
    // in the zone it names.
    {{2, 0, 0, 0}, "\x01" "AREA:OS2.GER", crashmailLines("2:240/20.0") + echoText,
     {"+ Node: 2:240/20.0 Area: OS2.GER", "  OS2.GER              abgeschaltet --> aktiv"},
     {"+ Node: 2:240/20.0 Area: OS2.GER", "  OS2.GER              aktiv --> aktiv"}},
    {{2, 0, 0, 0}, "\x01" "AREA:OS2.GER", crashmailLines("1:240/101.0") + echoText,
     {"+ Node: 1:240/101.0 Area: OS2.GER", "  OS2.GER              abgeschaltet --> aktiv"},
     {"+ Node: 1:240/101.0 Area: OS2.GER", "  OS2.GER              aktiv --> aktiv"}},
    // A new area still gets its uplink from the PATH: here mail written here.
    {{2, 0, 0, 0}, "\x01" "AREA:CM.LOCAL",
     crashmailLines("2:240/5.0") + echoText + "\x01PATH: 240/1\r", {"+ Node: 2:240/1.0 SUPERUSER"}},
    {{2, 0, 0, 0}, "\x01" "AREA:OS2.GER", crashmailLines("2:240/") + echoText,
     {"* Fehler: PKTORIG Eintrag besch\x84" "digt, 2:240/"}},
    // Only 0/0 in the header hands the sender to the PKTORIG line, and only to
    // one before the message's own text.
    {{2, 240, 77, 0}, "\x01" "AREA:OS2.GER", crashmailLines("2:240/10.0") + echoText,
     {"+ Node: 2:240/77.0 Area: OS2.GER", "* Fehler: Node nicht definiert "}},
    {{2, 0, 0, 0}, "\x01" "AREA:OS2.GER", "Hallo\r" + crashmailLines("2:240/10.0") + echoText,
     {"+ Node: 2:0/0.0 Area: OS2.GER", "* Fehler: Node nicht definiert "}},
    // The text ends at its NUL: a PATH behind it is none.
    {{2, 240, 5, 0}, "\x01" "AREA:AFTER.NUL",
     std::string(echoText) + std::string("\0\x01PATH: 240/5\r", 15),
     {"* Keinen PATH Eintrag gefunden"}},
    // Outside input that creates nothing.
    {{2, 240, 5, 0}, "\x01" "AREA:EVIL;TAG", std::string(echoText) + "\x01PATH: 5\r",
     {"* Fehler: Ung\x81ltiger Areaname abgelehnt, EVIL;TAG"}},
    {{2, 240, 5, 0}, "\x01" "AREA:BAD\x1b[2JTAG", std::string(echoText) + "\x01PATH: 5\r",
     {"* Fehler: Ung\x81ltiger Areaname abgelehnt, BAD?[2JTAG"}},
    // A tag with "*" or "?" would read as an area mask in every later request.
    {{2, 240, 5, 0}, "\x01" "AREA:NEW.*", std::string(echoText) + "\x01PATH: 5\r",
     {"* Fehler: Ung\x81ltiger Areaname abgelehnt, NEW.*"}},
    {{2, 240, 5, 0}, "\x01" "AREA:NETMAIL", std::string(echoText) + "\x01PATH: 5\r",
     {"* Fehler: neue Area bereits vorhanden, NETMAIL"}},
    {{2, 240, 5, 0}, "\x01MSGID: 2:240/5 2", std::string(echoText) + "\x01PATH: 5\r",
     {"* Keinen AREA Eintrag gefunden"}},
    {{2, 240, 5, 0}, "\x01" "AREA:", std::string(echoText) + "\x01PATH: 5\r",
     {"* Keinen AREA Eintrag gefunden"}},
    {{2, 240, 5, 0}, "\x01" "AREA:NO.PATH", echoText, {"* Keinen PATH Eintrag gefunden"}},
    {{2, 240, 5, 0}, "\x01" "AREA:CUT.PATH", std::string(echoText) + "\x01PATH: 240/",
     {"* Fehler: PATH Eintrag besch\x84" "digt,  240/"}},
    {{2, 240, 5, 0}, "\x01" "AREA:JUNK.PATH", std::string(echoText) + "\x01PATH: 240/5 \x7f\xff\r",
     {"* Fehler: PATH Eintrag besch\x84" "digt,  240/5 ?\xff"}},
};

// Writes the bad mail area; returns the number of each message as the scan
// will see it. A *.MSG folder gets gaps and one very high number; a damaged
// message is cut to less than a header there, and gets a broken frame in a
// Squish base.
std::vector<std::uint32_t> writeBadArea(const MailSystem& system, bool squish) {
    MsgLibrary api;
    EXPECT_EQ(api.openApi(2, false), 0);
    const std::string path = system.path(squish ? "bad/msgs" : "badmsgs").string();
    std::unique_ptr<MsgArea> area =
        api.openArea(path, AreaCreate, squish ? AreaTypeSquish : AreaTypeStoredMsg);
    EXPECT_TRUE(area);
    std::vector<std::uint32_t> numbers;
    for (const BadMessage& message : badMail) {
        MsgHeader header;
        header.setFrom("Irgendwer");
        header.setTo("All");
        header.setSubject("Test");
        header.orig = message.from;
        std::unique_ptr<MsgMessage> msg = area->openMsg(MsgCreate, 0);
        EXPECT_EQ(msg->write(header, message.text, message.control), 0);
        numbers.push_back(msg->number());
        EXPECT_EQ(msg->close(), 0);
    }
    EXPECT_EQ(area->close(), 0);
    api.closeApi();

    // From the last message down, so that no move lands on a message not yet
    // moved.
    for (std::size_t i = badMail.size(); i-- > 0;) {
        if (squish) {
            if (!badMail[i].damaged) continue;
            // The frame id of the message, found through its index entry.
            std::fstream sqi(path + ".sqi", std::ios::in | std::ios::binary);
            sqi.seekg(static_cast<std::streamoff>((numbers[i] - 1) * 12));
            unsigned char offset[4] = {};
            sqi.read(reinterpret_cast<char*>(offset), 4);
            const std::uint32_t frame = offset[0] | offset[1] << 8 | offset[2] << 16 |
                                        static_cast<std::uint32_t>(offset[3]) << 24;
            std::fstream sqd(path + ".sqd", std::ios::in | std::ios::out | std::ios::binary);
            sqd.seekp(frame);
            sqd.write("JUNK", 4);
            continue;
        }
        // Gaps: every message moves to twice its number; the last to a number
        // near the top of the range.
        const std::uint32_t moved =
            i + 1 == badMail.size() ? 4000000000u : numbers[i] * 2;
        std::filesystem::rename(path + "/" + std::to_string(numbers[i]) + ".msg",
                                path + "/" + std::to_string(moved) + ".msg");
        numbers[i] = moved;
        if (badMail[i].damaged)
            std::filesystem::resize_file(path + "/" + std::to_string(moved) + ".msg", 100);
    }
    return numbers;
}

// The log lines of the scan, from its heading on: the level mark and the
// text of each, one per line (a failed comparison then shows a diff).
std::string scanLog(const std::string& log) {
    std::string lines;
    bool inScan = false;
    for (std::string line : splitLines(logWithoutTimes(log))) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("KELD Suche Badmail") != std::string::npos) inScan = true;
        if (line.find("KELD Errorlevel") != std::string::npos) inScan = false;
        const std::size_t text = line.find(" KELD ");
        if (inScan && text != std::string::npos)
            lines += line.substr(0, 1) + " " + line.substr(text + 6) + "\n";
    }
    return lines;
}

std::string expectedLog(const std::vector<std::uint32_t>& numbers, bool firstRun,
                        const std::vector<std::string>& tail) {
    std::vector<std::string> lines = {"+ Suche Badmail"};
    for (std::size_t i = 0; i < badMail.size(); ++i) {
        if (badMail[i].damaged) {
            lines.push_back("* Kann Msg nicht \x94" "ffnen: " + std::to_string(numbers[i]));
            continue;
        }
        lines.push_back("+ Msgnumber: " + std::to_string(numbers[i]));
        const BadMessage& m = badMail[i];
        for (const std::string& line : firstRun || m.secondRun.empty() ? m.firstRun : m.secondRun)
            lines.push_back(line);
    }
    lines.insert(lines.end(), tail.begin(), tail.end());
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::string lineOf(const std::string& text, const std::string& start) {
    for (const std::string& line : splitLines(text))
        if (line.rfind(start, 0) == 0) return line.substr(0, line.find('\r'));
    return "";
}

class BadMailScan : public ::testing::TestWithParam<bool> {};

TEST_P(BadMailScan, LinksSendersCreatesAreasOnceAndSkipsDamagedMail) {
    const bool squish = GetParam();
    MailSystem system;
    system.writeFiles(
        {{"KELDRUN.CFG", badHubMain}, {"SQUISH.CFG", badHubSquish(squish)}, {"OLDAREAS.CFG", ""}},
        {"netmail", "msgbase"});
    const std::vector<std::uint32_t> numbers = writeBadArea(system, squish);
    const std::string badFolder = squish ? "bad" : "badmsgs";
    std::vector<std::string> badFiles = system.listFiles(badFolder);
    std::vector<std::string> badBytes;
    for (const std::string& file : badFiles) badBytes.push_back(system.readFile(badFolder + "/" + file));

    RunResult r = system.run({"BAD"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(scanLog(system.readFile("KELDRUN.LOG")),
              expectedLog(numbers, true,
                          {"+ Suche Notify Mail", "+ Sichere: SQUISH.CFG",
                           "+ Sichere: OLDAREAS.CFG", "+ Sichere: KELDRUN.CFG"}));

    const std::string squishCfg = system.readFile("SQUISH.CFG");
    const std::string mainCfg = system.readFile("KELDRUN.CFG");
    EXPECT_EQ(lineOf(squishCfg, "ECHOAREA OS2.GER"),
              "ECHOAREA OS2.GER              msgbase/os2ger       -$ 1:240/101 2:240/5 10 20 ");
    EXPECT_EQ(lineOf(squishCfg, "ECHOAREA FIDO.GER"),
              "ECHOAREA FIDO.GER             msgbase/fidoger      -$ -x2:240/10 2:240/5 10 ");
    EXPECT_EQ(lineOf(squishCfg, "ECHOAREA NEW.AREA"),
              "ECHOAREA NEW.AREA             msgbase/NEWAREA      -$ -$d30 -$m500 2:240/5 20 ");
    EXPECT_EQ(lineOf(squishCfg, "ECHOAREA TWO.LINES"),
              "ECHOAREA TWO.LINES            msgbase/TWOLINES     -$ -$d30 -$m500 2:241/7 ");
    EXPECT_NE(mainCfg.find("NEWAREAPLACE\r\n"
                           "ECHOAREA NEW.AREA             A \"Keine Beschreibung\" +R #2:240/5 \r\n"
                           "ECHOAREA TWO.LINES            A \"Keine Beschreibung\" +R +U #2:241/7 \r\n"),
              std::string::npos)
        << mainCfg;
    // Nothing else was made: only the two new areas have lines and bases.
    for (const char* tag : {"AMBIG.AREA", "LOCAL.AREA", "LOCAL.TWO", "UNKNOWN.UP", "EVIL", "BAD", "NETMAIL ",
                            "NO.PATH", "CUT.PATH", "JUNK.PATH", "CM.LOCAL", "AFTER.NUL"}) {
        EXPECT_EQ(lineOf(squishCfg, std::string("ECHOAREA ") + tag), "") << tag;
        EXPECT_EQ(lineOf(mainCfg, std::string("ECHOAREA ") + tag), "") << tag;
    }
    EXPECT_EQ(lineOf(squishCfg, "NETAREA"), "NETAREA  NETMAIL    netmail");
    EXPECT_EQ(system.listFiles("msgbase"),
              (std::vector<std::string>{"NEWAREA.sqd", "NEWAREA.sqi", "TWOLINES.sqd",
                                        "TWOLINES.sqi"}));

    // Again: the areas are there now, nothing is created or rewritten.
    r = system.run({"BAD"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string log = system.readFile("KELDRUN.LOG");
    EXPECT_EQ(scanLog(log.substr(log.rfind("KELDRUN Version"))), expectedLog(numbers, false, {}));
    EXPECT_EQ(system.readFile("SQUISH.CFG"), squishCfg);
    EXPECT_EQ(system.readFile("KELDRUN.CFG"), mainCfg);
    EXPECT_EQ(system.listFiles("msgbase").size(), 4u);

    // The scan only reads the bad mail.
    EXPECT_EQ(system.listFiles(badFolder), badFiles);
    for (std::size_t i = 0; i < badFiles.size(); ++i)
        EXPECT_EQ(system.readFile(badFolder + "/" + badFiles[i]), badBytes[i]) << badFiles[i];
}

INSTANTIATE_TEST_SUITE_P(BothFormats, BadMailScan, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SquishBase" : "MsgFolder";
                         });

TEST(BadMailScanSetup, MissingOrUnopenableBadArea) {
    struct Case {
        std::string squishCfg;
        std::string line;
    };
    const Case cases[] = {
        {"ADDRESS 2:240/1\nECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5\n",
         "* Fehler: NETMAIL oder NETAREA fehlt !,BADMAIL"},
        {"ADDRESS 2:240/1\nBADAREA BAD_MSGS nowhere\nECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5\n",
         "* Fehler: Kann Area nicht \x94" "ffnen BAD_MSGS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MailSystem system;
        const std::string main = crlf(
            "ADDRESS 2:240/1\nLOGFILE KELDRUN.LOG\nLOGLEVEL 15\nOLDAREASCFG OLDAREAS.CFG\n"
            "DEFAULTAREADESCR \"x\"\nDEFAULTNODEGROUPS A\nNEWAREAPATH msgbase/\nNEWAREAFLAGS -$\n"
            "NEWAREAGROUP A\nNODE 2:240/5 PW A\nECHOAREA OS2.GER A #2:240/5\n");
        system.writeFiles(
            {{"KELDRUN.CFG", main}, {"SQUISH.CFG", crlf(c.squishCfg)}, {"OLDAREAS.CFG", ""}});
        // The message base code: a bad mail area that is not there is no
        // normal end.
        const RunResult r = system.run({"BAD"});
        EXPECT_EQ(r.exitCode, 5) << r.out;
        EXPECT_EQ(scanLog(system.readFile("KELDRUN.LOG")), "+ Suche Badmail\n" + c.line + "\n");
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), main);
    }
}

// Processor time (user + system) of the children waited for so far.
double childSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A hub of `count` areas whose bases fill the folder new bases go to, and as
// many bad mails for areas it does not carry (every fourth tag's short name
// is taken, so that its base is numbered): each creation must cost the same
// however many areas and files the hub has.
TEST(BadMailRun, CreatingAreasGrowsLinearlyWithTheHub) {
    auto timeRun = [](int count) {
        MailSystem system;
        std::string main = badHubMain;
        std::string squish = badHubSquish(false);
        for (int a = 0; a < count; ++a) {
            const std::string tag = "HAVE" + std::to_string(100000 + a) + ".GER";
            const std::string path = "msgbase/h" + std::to_string(100000 + a);
            main += "ECHOAREA " + tag + " A \"da\" #2:240/5\r\n";
            squish += "ECHOAREA " + tag + " " + path + " -$ 2:240/5\r\n";
            std::ofstream(system.path(path + ".sqd").string());
        }
        system.writeFiles({{"KELDRUN.CFG", main}, {"SQUISH.CFG", squish}, {"OLDAREAS.CFG", ""}},
                          {"netmail"});

        MsgLibrary api;
        EXPECT_EQ(api.openApi(2, false), 0);
        std::unique_ptr<MsgArea> bad =
            api.openArea(system.path("badmsgs").string(), AreaCreate, AreaTypeStoredMsg);
        for (int m = 0; m < count; ++m) {
            MsgHeader header;
            header.setFrom("Irgendwer");
            header.setTo("All");
            header.setSubject("Test");
            header.orig = {2, 240, 5, 0};
            const std::string tag = (m % 4 == 0 ? "OS2.GER.N" : "NEW") + std::to_string(10000 + m);
            std::unique_ptr<MsgMessage> msg = bad->openMsg(MsgCreate, 0);
            EXPECT_EQ(msg->write(header, std::string(echoText) + "\x01PATH: 240/5\r", "\x01" "AREA:" + tag), 0);
            EXPECT_EQ(msg->close(), 0);
        }
        EXPECT_EQ(bad->close(), 0);
        api.closeApi();

        const double before = childSeconds();
        const RunResult r = system.run({"BAD"});
        const double seconds = childSeconds() - before;
        EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
        const std::string squishCfg = system.readFile("SQUISH.CFG");
        const std::string lastNew = "ECHOAREA NEW" + std::to_string(10000 + count - 1) + " ";
        EXPECT_NE(squishCfg.find(lastNew), std::string::npos);
        // The first short name OS2GERN1 is free; the others are numbered.
        char lastNumbered[32];
        std::snprintf(lastNumbered, sizeof lastNumbered, " msgbase/%04d ", count / 4 - 1);
        EXPECT_NE(squishCfg.find(lastNumbered), std::string::npos);
        return seconds;
    };
    // The better of two runs each: a test run beside others on two cores can
    // cost any single run a lot of processor time of cache misses.
    const double small = std::min(timeRun(1500), timeRun(1500));
    const double big = std::min(timeRun(3000), timeRun(3000));
    std::printf("BAD creating areas: 1,500 %.3f s, 3,000 %.3f s processor time\n", small, big);
    // Twice the areas and mails: linear work takes about twice as long,
    // quadratic work four times.
    EXPECT_LT(big, small * 3 + 0.2);
}

}  // namespace
}  // namespace keldrun::systest
