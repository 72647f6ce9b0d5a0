// The console area commands as a batch file runs them: LINK, UNLINK, RESCAN,
// CREATE and DELETE on a small hub. Each run is checked for its result lines,
// its exit code, the configuration files it rewrote (and those it left
// alone), the message bases it made or deleted, and the mail it sent. The
// rescan command is a script that records the arguments it was given.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "harness.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish.h"

namespace keldrun::systest {
namespace {

// Each test starts from the same hub, held in two texts that must agree: hubMain defines the
// nodes, groups and passive links, while hubSquish gives the same four echo areas their storage
// flags and active links. writeHub puts both into a fresh MailSystem, the test runs a command
// there, and the files are read back. Because the constants are already in CR LF form, an
// untouched file can be compared with them as a whole; a rewritten one is checked through
// lineStarting. Tests that need a different hub derive it with withLine, so changing an area or
// node here affects the expected lines of many tests.
const std::string hubMain = crlf(
    "; KELDRUN.CFG of the test hub 2:240/1\n" +
    HubSettings()
        .set("NEWAREAFLAGS", "-$d30 -$m500")
        .set("RESCANCOMMAND", "sh rescan.sh      ; records its arguments")
        .set("SERIAL", "00000010")
        .text() +
    "\n"
    "NODEDEF 2:240/5          ; the uplink\n"
    "  Password:  UPLINKPW\n"
    "  Areafix:   AreaFix\n"
    "  Groups:    ABC\n"
    "  Nodeflags: +R\n"
    "END\n"
    "NODEDEF 2:240/10         ; full access to A, read-only to B\n"
    "  Password:  GEHEIM\n"
    "  Groups:    Ab\n"
    "  Nodeflags: +R\n"
    "END\n"
    "NODEDEF 2:240/20         ; group A only, no rescans\n"
    "  Password:  P20\n"
    "  Groups:    A\n"
    "  Nodeflags: -R\n"
    "END\n"
    "NODEDEF 2:240/1          ; the own system\n"
    "  Password:  SELF\n"
    "  Groups:    ABC\n"
    "END\n"
    "\n"
    "ECHOAREA OS2.GER    A \"OS/2 deutsch\"  #2:240/5 2:240/20\n"
    "ECHOAREA FIDO.GER   B \"Fido-Technik\"  #2:240/5\n"
    "ECHOAREA PASS.GER   A \"Durchreiche\"   #2:240/5\n"
    "ECHOAREA KEEP.GER   A \"Bleibt\"        #2:240/5 +U\n"
    "NEWAREAPLACE\n");

// Addresses after the first are shortened against the one before: "2:240/5 10" links 2:240/5 and
// 2:240/10. In FIDO.GER "-x10" links node 10 for reading only, matching its lower-case group b in
// hubMain. "-0" marks a passthru area, which has no message base; PASS.GER and KEEP.GER differ
// only in the +U that hubMain gives the latter.
const std::string hubSquish = crlf(
    "ADDRESS 2:240/1\n"
    "NETAREA  NETMAIL    netmail\n"
    "ECHOAREA OS2.GER    msgbase/os2ger   -$ -$m500 2:240/5 10\n"
    "ECHOAREA FIDO.GER   msgbase/fidoger  -$ 2:240/5 -x10\n"
    "ECHOAREA PASS.GER   msgbase/passger  -0 2:240/5\n"
    "ECHOAREA KEEP.GER   msgbase/keepger  -0 2:240/5\n");

// Records one line per call: the number of arguments, then each in brackets;
// exits with the code in rescan.code ("kill": killed by SIGKILL).
const std::string rescanScript =
    "printf '%s' \"$#\" >>rescan.log\n"
    "for a in \"$@\"; do printf ' [%s]' \"$a\" >>rescan.log; done\n"
    "printf '\\n' >>rescan.log\n"
    "code=$(cat rescan.code)\n"
    "if [ \"$code\" = kill ]; then kill -KILL $$; fi\n"
    "exit \"$code\"\n";

// Pass a changed main or squish text to vary the hub. A test that compares files afterwards must
// then compare with the text it passed, not with the default constant.
void writeHub(const MailSystem& system, const std::string& main = hubMain,
              const std::string& squish = hubSquish) {
    // OLDAREAS.CFG starts out empty and rescan.code holds 0, so a plain hub has no old area to
    // revive and a rescan command that succeeds. Tests overwrite these files after this call and
    // before the run.
    system.writeFiles({{"KELDRUN.CFG", main},
                       {"SQUISH.CFG", squish},
                       {"OLDAREAS.CFG", ""},
                       {"rescan.sh", rescanScript},
                       {"rescan.code", "0"}},
                      {"netmail", "msgbase"});
}

// The line of a file that begins with start (CR LF cut off); "" when none.
std::string lineStarting(const std::string& text, const std::string& start) {
    // rfind with position 0 matches only at the start of the line, so a tag mentioned further
    // along is not taken. The first match wins, and a line without CR is returned whole, since
    // substr accepts npos as its length.
    for (const std::string& line : splitLines(text))
        if (line.rfind(start, 0) == 0) return line.substr(0, line.find('\r'));
    // Tests for a removed area rely on this: comparing the result with "" means that no line
    // begins that way.
    return "";
}

// Replaces the text from the first occurrence of start up to, but not including, the next CR LF,
// so the line end survives. The search is not bound to line starts, hence start must be
// distinctive. It must also be present: otherwise at is npos and replace throws std::out_of_range.
// The text is taken by value, which leaves the shared constants unchanged.
std::string withLine(std::string text, const std::string& start, const std::string& line) {
    const std::size_t at = text.find(start);
    text.replace(at, text.find("\r\n", at) - at, line);
    return text;
}

// The cases cover a link moving between the two files, a change confined to SQUISH.CFG, a request
// that changes nothing, and refusals. Linking the own address 2:240/1 to PASS.GER adds no link; it
// drops the "-0", which turns the passthru area into one with a base.
TEST(AreaCommands, LinkAndUnlinkRewriteOnlyTheFilesThatHoldTheLink) {
    struct Case {
        std::vector<std::string> args;
        std::string screenLine;   // the result or refusal line
        std::string squishLine;   // the area's SQUISH.CFG line afterwards; "" unchanged
        std::string mainLine;     // the area's KELDRUN.CFG line afterwards; "" unchanged
    };
    const Case cases[] = {
        // A passive link (main file) becomes active (SQUISH.CFG): both files change.
        {{"LINK", "OS2.GER", "20"},
         "OS2.GER              passiv --> aktiv",
         "ECHOAREA OS2.GER              msgbase/os2ger       -$ -$m500 2:240/5 10 20 ",
         "ECHOAREA OS2.GER              A \"OS/2 deutsch\" #2:240/5 "},
        {{"UNLINK", "os2.ger", "2:240/10"},
         "OS2.GER              aktiv --> abgeschaltet",
         "ECHOAREA OS2.GER              msgbase/os2ger       -$ -$m500 2:240/5 ",
         ""},
        // Group b gives 2:240/10 read access; it has it already.
        {{"LINK", "FIDO.GER", "2:240/10"}, "FIDO.GER             nur Lesen --> nur Lesen", "", ""},
        {{"LINK", "FIDO.GER", "2:240/20"}, "FIDO.GER             Zugriff verweigert,Gruppe stimmt nicht ",
         "", ""},
        {{"LINK", "PASS.GER", "2:240/1"},
         "PASS.GER             passthru --> aktiv",
         "ECHOAREA PASS.GER             msgbase/passger      2:240/5 ", ""},
        {{"UNLINK", "PASS.GER", "1"}, "PASS.GER             passthru --> passthru", "", ""},
        {{"LINK", "OS2.GER", "99"}, "Adresse ist nicht definiert, 99", "", ""},
        {{"LINK", "NOSUCH", "10"}, "Keinen AREA Eintrag gefunden, NOSUCH", "", ""},
        {{"UNLINK", "OS2.GER"}, "Fehler: Keine Adresse angegeben !", "", ""},
        {{"LINK"}, "Fehler: Keine Area angegeben !", "", ""},
    };
    // Every case gets its own hub, so the order of the table does not matter and the second case
    // still finds node 20 passive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        MailSystem system;
        writeHub(system);
        const RunResult r = system.run(c.args);
        // A refused request also ends with 0; only the screen line tells it from a successful one.
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(c.screenLine + "\n"), std::string::npos) << r.out;

        const std::string squish = system.readFile("SQUISH.CFG");
        const std::string main = system.readFile("KELDRUN.CFG");
        // The second case types os2.ger while the files hold OS2.GER, so the tag is folded to
        // upper case before it is looked up. The cast to unsigned char is needed because toupper
        // is undefined for negative char values.
        std::string tag = c.args.size() > 1 ? c.args[1] : "";
        for (char& ch : tag) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // An empty expectation is the stricter check: the whole file must equal the original, so
        // even a mere reformatting of its lines would fail.
        if (c.squishLine.empty()) {
            EXPECT_EQ(squish, hubSquish);
        } else {
            // The space after the tag keeps a longer tag with the same beginning from matching.
            EXPECT_EQ(lineStarting(squish, "ECHOAREA " + tag + " "), c.squishLine);
        }
        if (c.mainLine.empty())
            EXPECT_EQ(main, hubMain);
        else
            EXPECT_EQ(lineStarting(main, "ECHOAREA " + tag + " "), c.mainLine);
    }
}

TEST(AreaCommands, RescanRunsTheCommandWithTagAndAddressAsArguments) {
    struct Case {
        std::string code;
        std::string line;
    };
    // Exit code 2 counts as a success just like 0, while 1 is reported as an error. For the killed
    // script the shell convention of 128 plus the signal number applies: SIGKILL is 9, which gives
    // 137.
    const Case cases[] = {
        {"0", "OS2.GER              Rescan durchgef\xc3\xbchrt"},
        {"2", "OS2.GER              Rescan durchgef\xc3\xbchrt"},
        {"1", "OS2.GER              System meldet Fehler beim Rescan : 1"},
        {"kill", "OS2.GER              System meldet Fehler beim Rescan : 137"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        MailSystem system;
        writeHub(system);
        system.writeFile("rescan.code", c.code);
        const RunResult r = system.run({"RESCAN", "OS2.GER", "10"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("Rescan Area\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << r.out;
        // The exact comparison proves three things: the script ran once, since a second call would
        // add a line; it got two arguments; and the typed "10" was completed to 2:240/10.
        EXPECT_EQ(system.readFile("rescan.log"), "2 [OS2.GER] [2:240/10]\n");
        // A rescan changes nothing in the configuration.
        EXPECT_EQ(system.readFile("SQUISH.CFG"), hubSquish);
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), hubMain);
    }
}

TEST(AreaCommands, RescanRefusalsRunNothing) {
    MailSystem system;
    writeHub(system);
    // Node 20 may see group A, but its Nodeflags hold -R. Node 10 below does have +R, and there
    // the refusal comes from PASS.GER, to which it is not linked.
    RunResult r = system.run({"RESCAN", "OS2.GER", "20"});
    EXPECT_NE(r.out.find("OS2.GER              Rescan verweigert\n"), std::string::npos) << r.out;
    r = system.run({"RESCAN", "PASS.GER", "10"});
    EXPECT_NE(r.out.find("PASS.GER             ist abgeschaltet , Rescan verweigert\n"),
              std::string::npos)
        << r.out;
    // The script writes its log before doing anything else, so a missing log means it was never
    // started.
    EXPECT_FALSE(system.exists("rescan.log"));

    // Without RESCANCOMMAND the sysop is told which setting is missing.
    MailSystem bare;
    // The setting's line is replaced by a comment, leaving the rest of the hub as it was. Node 10
    // and OS2.GER would otherwise get their rescan.
    writeHub(bare, withLine(hubMain, "RESCANCOMMAND", "; no rescan command"));
    r = bare.run({"RESCAN", "OS2.GER", "10"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("OS2.GER              Rescan verweigert\n"), std::string::npos) << r.out;
    const std::string log = bare.readFile("KELDRUN.LOG");
    // The warning and the refusal are matched as one string, so they must stand in the log one
    // directly after the other.
    EXPECT_NE(logWithoutTimes(log).find("* DD Mon hh:mm:ss KELD Warnung: RESCANCOMMAND fehlt !\r\n  "
                                        "DD Mon hh:mm:ss KELD OS2.GER              Rescan verweigert"),
              std::string::npos)
        << log;
    EXPECT_FALSE(bare.exists("rescan.log"));
}

// Tags come from uplinks' lists and requests: whatever shell syntax they hold
// reaches the command as one argument, byte for byte, and runs nothing.
TEST(AreaCommands, ATagFullOfShellSyntaxReachesTheRescanCommandUnchanged) {
    // ${IFS} stands in for the blanks, because a real one would end the tag in a configuration
    // line. The final double quote is cut off wherever the tag is used, so the stored tag ends in
    // a single quote.
    const std::string tag = "X$(touch${IFS}pwned1)`touch${IFS}pwned2`|touch${IFS}pwned3&&'\"";
    MailSystem system;
    // KEEP.GER gives way to the odd tag in both files. The SQUISH.CFG line also trades "-0" for
    // "-$" and links node 10, so that the area has a base and the rescan is allowed.
    writeHub(system,
             withLine(hubMain, "ECHOAREA KEEP.GER", "ECHOAREA " + tag.substr(0, tag.size() - 1) +
                                                         " A #2:240/5"),
             withLine(hubSquish, "ECHOAREA KEEP.GER",
                      "ECHOAREA " + tag.substr(0, tag.size() - 1) + " msgbase/x -$ 2:240/5 10"));
    const std::string stored = tag.substr(0, tag.size() - 1);
    const RunResult r = system.run({"RESCAN", stored, "10"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(system.readFile("rescan.log"), "2 [" + stored + "] [2:240/10]\n");
    // Each embedded touch would leave its file in the hub's directory if a shell had interpreted
    // the tag.
    for (const char* mark : {"pwned1", "pwned2", "pwned3"}) EXPECT_FALSE(system.exists(mark));
}

// A rescan command may run for long (a tosser scanning a base): it must not
// hold the run's log, its locks or its files open behind it.
TEST(AreaCommands, TheRescanCommandHoldsNoFileOfTheRun) {
    MailSystem system;
    writeHub(system);
    // $$ is the shell that runs the script, so the listing shows the descriptors that shell
    // inherited, each with the file it points to.
    system.writeFile("rescan.sh", "ls -l /proc/$$/fd >rescan.fds\n");
    const RunResult r = system.run({"RESCAN", "OS2.GER", "10"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string fds = system.readFile("rescan.fds");
    // An empty listing would let every search below pass without having shown anything.
    ASSERT_FALSE(fds.empty());
    for (const char* name : {"KELDRUN.LOG", ".CFG", ".lck", ".LCK", "msgbase", "netmail"})
        EXPECT_EQ(fds.find(name), std::string::npos) << name << "\n" << fds;
}

// The typed "5" becomes 2:240/5, and the base name is the tag without its dot, NEWAREA. The flags
// come from NEWAREAFLAGS, with a leading "-$" for the base type.
TEST(AreaCommands, CreateWritesBothFilesAndMakesTheBase) {
    MailSystem system;
    writeHub(system);
    const RunResult r = system.run({"CREATE", "NEW.AREA", "5", "Neue Area"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Erstelle Area\nErstelle Area: NEW.AREA\n"), std::string::npos) << r.out;
    EXPECT_EQ(lineStarting(system.readFile("SQUISH.CFG"), "ECHOAREA NEW.AREA"),
              "ECHOAREA NEW.AREA             msgbase/NEWAREA      -$ -$d30 -$m500 2:240/5 ");
    const std::string main = system.readFile("KELDRUN.CFG");
    // The new line must follow NEWAREAPLACE directly, as that keyword marks where new areas go.
    EXPECT_NE(main.find("NEWAREAPLACE\r\n"
                        "ECHOAREA NEW.AREA             A \"Neue Area\" +R +U #2:240/5 \r\n"),
              std::string::npos)
        << main;

    // The limits stand in the new base's header.
    const std::string sqd = system.readFile("msgbase/NEWAREA.sqd");
    // A base without messages consists of its header alone. The assertion also guards the
    // fixed-size span below, which would read past the end of a shorter file.
    ASSERT_EQ(sqd.size(), squish::BaseHeaderSize);
    const squish::BaseHeader header = squish::decodeBaseHeader(
        std::span<const std::uint8_t, squish::BaseHeaderSize>(
            reinterpret_cast<const std::uint8_t*>(sqd.data()), squish::BaseHeaderSize));
    // Both values trace back to the hub's settings: -$m500 becomes maxMsg and -$d30 becomes
    // keepDays.
    EXPECT_EQ(header.maxMsg, 500u);
    EXPECT_EQ(header.keepDays, 30u);
    EXPECT_EQ(header.numMsg, 0u);
    EXPECT_TRUE(system.exists("msgbase/NEWAREA.sqi"));

    // Once more: the area is there now.
    const RunResult again = system.run({"CREATE", "new.area", "5"});
    // The tag is typed in lower case this time, so the duplicate check must ignore case.
    EXPECT_NE(again.out.find("Fehler: neue Area bereits vorhanden\n"), std::string::npos);
}

TEST(AreaCommands, CreateRefusesWhatItCannotMake) {
    // The tosser's netmail, bad and dupe areas are there too: an echo area of
    // their tag would stand beside them in both files.
    const std::string squish =
        hubSquish + crlf("BADAREA  BAD_MSGS   msgbase/bad\nDUPEAREA DUPES      msgbase/dupes\n");
    // A semicolon starts a comment in these files and a blank ends a field, so neither tag could
    // be read back from a configuration line.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"CREATE"}, "Fehler: Keine Area angegeben !"},
        {{"CREATE", "NEW.AREA"}, "Fehler: Keine Adresse angegeben !"},
        {{"CREATE", "NEW.AREA", "2:240/77"}, "Adresse ist nicht definiert, 2:240/77"},
        {{"CREATE", "OS2.GER", "5"}, "Fehler: neue Area bereits vorhanden"},
        {{"CREATE", "NETMAIL", "5", "x"}, "Fehler: neue Area bereits vorhanden"},
        {{"CREATE", "bad_msgs", "5"}, "Fehler: neue Area bereits vorhanden"},
        {{"CREATE", "DUPES", "5"}, "Fehler: neue Area bereits vorhanden"},
        {{"CREATE", "BAD;TAG", "5"}, "Fehler: Ung\xc3\xbcltiger Areaname abgelehnt, BAD;TAG"},
        {{"CREATE", "BAD TAG", "5"}, "Fehler: Ung\xc3\xbcltiger Areaname abgelehnt, BAD TAG"},
    };
    for (const auto& [args, line] : cases) {
        SCOPED_TRACE(args.size() > 1 ? args[1] : line);
        MailSystem system;
        writeHub(system, hubMain, squish);
        const RunResult r = system.run(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << r.out;
        // A refusal must leave nothing half done: both files stay byte for byte the same, and no
        // base or folder appears.
        EXPECT_EQ(system.readFile("SQUISH.CFG"), squish);
        EXPECT_EQ(system.readFile("KELDRUN.CFG"), hubMain);
        EXPECT_EQ(system.listFiles("msgbase"), std::vector<std::string>{});
    }
}

TEST(AreaCommands, CreateAMsgFolderAndReviveAnOldArea) {
    MailSystem system;
    writeHub(system, withLine(hubMain, "NEWAREAFLAGS", "NEWAREAFLAGS      -f"));
    system.writeFile("OLDAREAS.CFG",
                     crlf("ECHOAREA OLD.AREA             C \"Alte Area\" -R \n"));
    // The typed spelling Old.Area goes into the new lines although the old entry reads OLD.AREA.
    // Group C, the description and -R are taken over from that entry, while +U is added.
    const RunResult r = system.run({"CREATE", "Old.Area", "2:240/5"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(std::filesystem::is_directory(system.path("msgbase/OldArea")));
    EXPECT_EQ(lineStarting(system.readFile("SQUISH.CFG"), "ECHOAREA Old.Area"),
              "ECHOAREA Old.Area             msgbase/OldArea      -f 2:240/5 ");
    EXPECT_EQ(lineStarting(system.readFile("KELDRUN.CFG"), "ECHOAREA Old.Area"),
              "ECHOAREA Old.Area             C \"Alte Area\" +U -R #2:240/5 ");
    // The revived area leaves the old list, whose only line it was.
    EXPECT_EQ(system.readFile("OLDAREAS.CFG"), "");
}

TEST(AreaCommands, DeleteRemovesPassthruAreasAndAsksTheUplinkToStop) {
    MailSystem system;
    writeHub(system);
    // Messages of the passthru area that the write-back run deletes.
    system.writeFile("msgbase/passger/2.msg", std::string(200, 'x'));
    // The two messages differ in the case of their extension and both must go; notes.txt shows
    // that other files in the folder are spared.
    system.writeFile("msgbase/passger/3.MSG", std::string(200, 'x'));
    system.writeFile("msgbase/passger/notes.txt", "stays");
    const RunResult r = system.run({"DELETE"});
    // Unlike the other runs in these tests, this one does not end with 0, although the deletion
    // succeeds.
    EXPECT_EQ(r.exitCode, 16) << r.out;
    EXPECT_NE(r.out.find("Warnung: Area hat U Flag , KEEP.GER\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("L\xc3\xb6sche nicht aufgeschaltete Area: PASS.GER\n"), std::string::npos)
        << r.out;

    EXPECT_EQ(lineStarting(system.readFile("SQUISH.CFG"), "ECHOAREA PASS.GER"), "");
    // KEEP.GER is passthru with no link but its uplink, just like PASS.GER; its +U alone keeps it.
    EXPECT_NE(lineStarting(system.readFile("SQUISH.CFG"), "ECHOAREA KEEP.GER"), "");
    EXPECT_EQ(lineStarting(system.readFile("KELDRUN.CFG"), "ECHOAREA PASS.GER"), "");
    // The old entry keeps group and description but drops the link, so a later CREATE can restore
    // the area for another node.
    EXPECT_EQ(lineStarting(system.readFile("OLDAREAS.CFG"), "ECHOAREA PASS.GER"),
              "ECHOAREA PASS.GER             A \"Durchreiche\" ");
    EXPECT_EQ(system.listFiles("msgbase/passger"), std::vector<std::string>{"notes.txt"});

    // The unsubscribe request to the uplink's robot.
    MsgLibrary api;
    ASSERT_EQ(api.openApi(2, false), 0);
    std::unique_ptr<MsgArea> netmail =
        api.openArea(system.path("netmail").string(), AreaExisting, AreaTypeStoredMsg);
    ASSERT_TRUE(netmail);
    // With exactly one message in the area, highMsg below can only name the request.
    ASSERT_EQ(netmail->numMsg(), 1u);
    std::unique_ptr<MsgMessage> msg = netmail->openMsg(MsgReadOnly, netmail->highMsg());
    ASSERT_TRUE(msg);
    MsgHeader header;
    std::string text, control;
    ASSERT_GE(msg->readAll(header, text, control), 0);
    // The addressee and the subject are the Areafix name and the Password of the uplink's NODEDEF.
    // The body asks for removal with a minus before the tag, and its lines end in a bare CR.
    EXPECT_EQ(header.toName(), "AreaFix");
    EXPECT_EQ(header.subjectText(), "UPLINKPW");
    EXPECT_EQ(header.dest, (MsgAddress{2, 240, 5, 0}));
    EXPECT_EQ(text, "-PASS.GER\r--- KELD 2.03\r");
    // Closing goes from the inside out: the message, then its area, then the library.
    EXPECT_EQ(msg->close(), 0);
    EXPECT_EQ(netmail->close(), 0);
    api.closeApi();
}

}  // namespace
}  // namespace keldrun::systest
