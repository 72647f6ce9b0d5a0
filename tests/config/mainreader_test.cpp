// Reading the main configuration file: keywords, area lines, node definitions,
// INCLUDE, the log mask and log file, and the reports of bad lines.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config_fixture.h"
#include "model/flags.h"

namespace keldrun::testing {
namespace {

using MainConfig = ConfigTest;

// Three numbers give a node itself and a fourth a point: A(2, 240, 1, 7) is 2:240/1.7.
NetAddress A(int z, int n, int f, int p = 0) { return NetAddress{z, n, f, p}; }

// Drops the link state and keeps the list order, so a comparison also proves in which order the
// addresses are held. States are checked separately where they matter.
std::vector<NetAddress> addresses(const AddressList& list) {
    std::vector<NetAddress> out;
    for (const AreaLink& link : list) out.push_back(link.address);
    return out;
}

// One file exercises the accepted spellings of keywords and values together. Because later short
// addresses build on the ADDRESS lines, those must stay first in the text.
TEST_F(MainConfig, KeywordValueForms) {
    auto lines = readMain(crlf({
        "address 2:240/1",
        "ADDRESS 2:240/1.7   ; a point",
        "ADDRESS 2:240/1",
        "Alias \"Area Robot\"",
        "AUTOMATIC Flurwartdienst",
        "DEFAULTAREADESCR \"Fragen; Antworten\"",
        "DEFAULTAREAFLAGS +R -V other",
        "DEFAULTNODEFLAGS +K +h",
        "DEFAULTNODEGROUPS ab   c",
        "DELETELOG Deleted.Log extra",
        "HELPFILE Keldrun.Use",
        "HPFSSUPPORT 2",
        "IGNOREMSGSFROM \"Mail Daemon\"",
        "NETMAIL c:\\mail\\net",
        "NEWAREAFLAGS -$   -0",
        "NEWAREAGROUP bX",
        "NEWAREANODES 2:240/10 20 .1",
        "NEWAREANOTIFY 2:240/5 OS2.GER 240/5",
        "NEWAREANOTIFYNET 1:100/1",
        "NEWAREAPATH /var/spool/Fido/New",
        "OLDAREASCFG OldAreas.Cfg",
        "RESCANCOMMAND squish   rescan",
        "SERIAL 8000ABcd",
        "SQUISHCFG Squish.Cfg",
        "ALWAYSINTL",
        "allowpointuplink",
        "KEEPFAILEDREQUESTS",
        "IGNOREPASSWORDCASE",
        "NEWAREAPLACE",
    }));
    // The third ADDRESS line repeats 2:240/1 and adds nothing; the point .7 is an address of its
    // own and stays.
    EXPECT_EQ(addresses(s.addresses), (std::vector<NetAddress>{A(2, 240, 1), A(2, 240, 1, 7)}));
    // KELDRUN is an alias without being named by an ALIAS line, and the lookup ignores case: "Area
    // Robot" is found as "area robot".
    EXPECT_TRUE(s.aliases.contains("KELDRUN"));
    EXPECT_TRUE(s.aliases.contains("area robot"));
    EXPECT_EQ(s.automatic.size(), 1u);  // FLURWARTDIENST once, whatever the case
    // The comment starts at the semicolon even inside quotes, so the closing quote is lost. This
    // keyword then still keeps the text before it; on an ECHOAREA line the same cut leaves an
    // empty description.
    EXPECT_EQ(s.defaultAreaDescr, "Fragen");
    EXPECT_EQ(s.defaultAreaFlags, AreaPlusR | AreaMinusV);
    EXPECT_EQ(s.defaultNodeFlags, nodeFlagPlusBit('K'));  // +h is no flag: letters as written
    // Groups are stored in upper case with one blank after each word, however many blanks the file
    // has: "ab   c" becomes "AB C ".
    EXPECT_EQ(s.defaultNodeGroups, "AB C ");
    // A value of one word ends at the blank, so "extra" is ignored.
    EXPECT_EQ(s.deleteLog, "Deleted.Log");
    EXPECT_EQ(s.helpFile, "Keldrun.Use");
    EXPECT_EQ(s.hpfsSupport, 2);
    EXPECT_TRUE(s.ignoreMsgsFrom.contains("MAIL DAEMON"));
    // A folder gets a closing separator in the style it is written in: a backslash here, a slash
    // for NEWAREAPATH below.
    EXPECT_EQ(s.netmail, "c:\\mail\\net\\");
    EXPECT_EQ(s.newAreaFlags, "-$ -0 ");
    // The value is a single letter, so "bX" gives b, and its case is kept, unlike
    // DEFAULTNODEGROUPS.
    EXPECT_EQ(s.newAreaGroup, 'b');
    // Short addresses are completed from the one before: 20 takes zone 2 and net 240 from
    // 2:240/10, and .1 is then a point of node 20.
    EXPECT_EQ(addresses(s.newAreaNodes),
              (std::vector<NetAddress>{A(2, 240, 10), A(2, 240, 20), A(2, 240, 20, 1)}));
    // Both notify keywords fill this one list. It is sorted by address and not by file order, so
    // 1:100/1 stands first although its line comes later.
    EXPECT_EQ(addresses(s.newAreaNotifyNet), (std::vector<NetAddress>{A(1, 100, 1), A(2, 240, 5)}));
    // A word without a zone counts as an echo tag here, which is why 240/5 lands beside OS2.GER
    // and not in the address list.
    EXPECT_EQ(std::vector<std::string>(s.newAreaNotifyEcho.begin(), s.newAreaNotifyEcho.end()),
              (std::vector<std::string>{"OS2.GER", "240/5"}));
    EXPECT_EQ(s.newAreaPath, "/var/spool/Fido/New/");
    EXPECT_EQ(s.oldAreasCfg, "OldAreas.Cfg");
    // The words are joined again with one blank after each, the last included.
    EXPECT_EQ(s.rescanCommand, "squish rescan ");
    // The number is read as hexadecimal in either case of letters, and its top bit must survive.
    EXPECT_EQ(s.serial, 0x8000abcdu);
    EXPECT_EQ(s.squishCfg, "Squish.Cfg");
    EXPECT_TRUE(s.alwaysIntl && s.allowPointUplink && s.keepFailedRequests && s.ignorePasswordCase);
    for (const std::string& line : lines) EXPECT_EQ(line.find("Fehler"), std::string::npos) << line;
}

// A keyword is unknown when its form is wrong, not just its name: ALWAYSINTL and NEWAREAPLACE take
// no value, LOGLEVEL needs one. The report gives the keyword in upper case with file and line.
TEST_F(MainConfig, UnknownKeywordsAreReportedWithTheirPlace) {
    auto lines = readMain(crlf({
        "ADDRESS 2:240/1",
        "ALWAYSINTL YES",
        "NEWAREAPLACE here",
        "LOGLEVEL",
        "frobnicate 1 2",
        "END",
        "W:Geheim",
    }));
    // A switch with a value is refused as a whole; it must not be set on the way to the report.
    EXPECT_FALSE(s.alwaysIntl);
    EXPECT_TRUE(hasLine(lines, "Fehler: Unbekanntes Schlüsselwort, ALWAYSINTL (KELDRUN.CFG:2)"));
    EXPECT_TRUE(hasLine(lines, "Fehler: Unbekanntes Schlüsselwort, NEWAREAPLACE (KELDRUN.CFG:3)"));
    EXPECT_TRUE(hasLine(lines, "Fehler: Unbekanntes Schlüsselwort, LOGLEVEL (KELDRUN.CFG:4)"));
    EXPECT_TRUE(hasLine(lines, "Fehler: Unbekanntes Schlüsselwort, FROBNICATE (KELDRUN.CFG:5)"));
    // A block line outside any block: the password glued to it is not shown.
    EXPECT_TRUE(hasLine(lines, "Fehler: Unbekanntes Schlüsselwort, W: (KELDRUN.CFG:7)"));
    // Reported keywords are put in upper case, so a password that slipped into a report would read
    // GEHEIM.
    for (const std::string& line : lines) EXPECT_EQ(line.find("GEHEIM"), std::string::npos) << line;
}

// The values stand on both sides of the sign bit: 80000000 and ffffffff do not fit a signed 32-bit
// number and would be lost or clamped if read as one.
TEST_F(MainConfig, SerialReadsBackEveryUnsignedValue) {
    for (auto [text, value] : {std::pair{"SERIAL 0", 0u}, {"SERIAL 7fffffff", 0x7fffffffu},
                               {"SERIAL 80000000", 0x80000000u}, {"SERIAL ffffffff", 0xffffffffu}}) {
        // Settings and run state start empty on each pass, so a serial left from the pass before
        // cannot make a check succeed.
        s = Settings{};
        run = RunState{};
        readMain(crlf({text}));
        EXPECT_EQ(s.serial, value) << text;
    }
}

// A positive LOGLEVEL shows up in the mask with 8 added: 3 gives 11 and 1 gives 9. Zero, a
// negative level or no line gives 15. DETAILEDLOG gives 14, and it replaces the level set on the
// line before it.
TEST_F(MainConfig, LogMaskAfterReading) {
    struct Case { std::vector<const char*> lines; std::int32_t mask; };
    const Case cases[] = {
        {{}, 15},
        {{"LOGLEVEL 0"}, 15},
        {{"LOGLEVEL -3"}, 15},
        {{"LOGLEVEL 3"}, 11},
        {{"LOGLEVEL 1"}, 9},
        {{"DETAILEDLOG"}, 14},
        {{"LOGLEVEL 1", "INCLUDE more.cfg"}, 9},   // kept across an included file
        {{"LOGLEVEL 1", "DETAILEDLOG"}, 14},
    };
    // The included file has no log keyword, so a mask other than 9 in its case would mean that
    // starting another file reset the level.
    files.files["more.cfg"] = crlf({"ALWAYSINTL"});
    for (const Case& c : cases) {
        std::string text;
        for (const char* line : c.lines) text += std::string(line) + "\r\n";
        s = Settings{};
        run = RunState{};
        readMain(text);
        // The mask has to be read before closeLog and resetOutput. Mask and log are not part of s
        // or run, so clearing those two alone would carry them into the next case.
        EXPECT_EQ(logMask(), c.mask) << text;
        closeLog();
        resetOutput();
    }
}

// Lines written before LOGFILE is reached are held back and go into the log once it opens. The
// test therefore looks for a line written before reading began and for the "Lese:" line of the
// file that names the log.
TEST_F(MainConfig, LogFileGetsTheLinesFromBeforeItOpened) {
    output(LevelError, "KELDRUN Version 2.03");
    readMain(crlf({"ADDRESS 2:240/1", "LOGFILE Keldrun.Log", "LOGFILE Other.Log", "FOO"}));
    // The log is closed before it is read back, so that nothing is left in a buffer.
    closeLog();
    // Binary mode keeps the CR LF pairs as they are on disk, since the checks below compare them.
    std::ifstream in(folder + "/Keldrun.Log", std::ios::binary);
    std::stringstream log;
    log << in.rdbuf();
    std::string text = log.str();
    EXPECT_NE(text.find("KELD KELDRUN Version 2.03\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("KELD Lese: KELDRUN.CFG\r\n"), std::string::npos) << text;
    // The log holds the umlaut as the single byte 0x81, while the screen lines of the other tests
    // show the same message in UTF-8.
    EXPECT_NE(text.find("Schl\x81sselwort, FOO"), std::string::npos) << text;
    EXPECT_EQ(s.logFile, "Other.Log");  // the later name is kept, the log stays open
    EXPECT_FALSE(std::filesystem::exists(folder + "/Other.Log"));
}

// The log opens at the end of reading if no line named one. The default name is also stored in
// s.logFile, so later code sees the name in use.
TEST_F(MainConfig, WithoutLogFileTheDefaultLogOpensAfterReading) {
    readMain(crlf({"ADDRESS 2:240/1"}));
    EXPECT_TRUE(logIsOpen());
    EXPECT_EQ(s.logFile, "KELDRUN.LOG");
    EXPECT_TRUE(std::filesystem::exists(folder + "/KELDRUN.LOG"));
}

// Calls the reader directly because the result is what counts. The report has no "(file:line)"
// part, as no configuration line asked for this file.
TEST_F(MainConfig, MissingFileGivesOne) {
    std::vector<std::string> lines = screenLines([&] {
        EXPECT_EQ(readMainConfig(s, run, "NOSUCH.CFG", files), 1);
    });
    EXPECT_TRUE(hasLine(lines, "Fehler: Kann Datei nicht öffnen, NOSUCH.CFG"));
}

// DEFAULTAREADESCR stands in the middle on purpose: area lines above it show what a missing
// description gives without a default, those below what it gives with one.
TEST_F(MainConfig, EchoAreaLines) {
    auto lines = readMain(crlf({
        "ADDRESS 2:240/1",
        "ECHOAREA Os2.Ger a +r -v +d *10 #2:240/5 2:240/10 20 .1 246/3 20",
        "ECHOAREA LINUX.GER B +U \"Linux; und mehr\"",        // the comment starts at ;
        "ECHOAREA BEFORE.DEFAULT X \"Mit \" #5 ^300",
        "DEFAULTAREADESCR Standard",
        "ECHOAREA NODESCR X Words not quoted",
        "ECHOAREA os2.ger B",
        "NETAREA NETMAIL 2:240/1",
        "NETAREA netmail",
        "ECHOAREA CTRL.FIRST X \"\x01" "OS/2\"",
        "ECHOAREA CTRL.INSIDE X \"OS/2\x01" "deutsch\"",
        "ECHOAREA TAB.INSIDE X \"OS/2\tdeutsch\"",
    }));
    const AreaDef* os2 = s.areas.find("OS2.GER");
    ASSERT_NE(os2, nullptr);
    // The tag keeps its spelling from the file, although lookups and the check for duplicates
    // ignore case.
    EXPECT_EQ(os2->tag, "Os2.Ger");
    EXPECT_EQ(os2->kind, InMainCfg | Echo);
    EXPECT_EQ(os2->group, 'A');
    EXPECT_EQ(os2->flags, AreaPlusR | AreaMinusV | AreaPlusD);
    EXPECT_EQ(os2->level, 10);
    // The # marks an uplink. It is kept apart from the links, so 2:240/5 is missing from the list
    // below.
    EXPECT_EQ(os2->uplink, A(2, 240, 5));
    // The running address changes piece by piece: 20 keeps 2:240, .1 is a point of node 20, 246/3
    // changes the net but keeps zone 2, and the last 20 is then 2:246/20.
    EXPECT_EQ(addresses(os2->links),
              (std::vector<NetAddress>{A(2, 240, 10), A(2, 240, 20), A(2, 240, 20, 1), A(2, 246, 3),
                                       A(2, 246, 20)}));
    // Links from the main file come in as Passive; the state is Active for links read from
    // SQUISH.CFG.
    for (const AreaLink& link : os2->links) EXPECT_EQ(link.state, Passive);
    EXPECT_EQ(os2->description, "");  // no DEFAULTAREADESCR before the line

    const AreaDef* linux = s.areas.find("LINUX.GER");
    ASSERT_NE(linux, nullptr);
    EXPECT_EQ(linux->flags, AreaPlusU);
    EXPECT_EQ(linux->description, "");   // the quote is never closed before the comment

    const AreaDef* before = s.areas.find("BEFORE.DEFAULT");
    EXPECT_EQ(before->description, "Mit ");
    // The level is cut to one byte: 300 becomes 44.
    EXPECT_EQ(before->level, 300 & 0xff);
    // With no address before it on the line, #5 is completed from the main address 2:240/1.
    EXPECT_EQ(before->uplink, A(2, 240, 5));

    const AreaDef* nodescr = s.areas.find("NODESCR");
    // Without quotes the words are no description, so the default applies.
    EXPECT_EQ(nodescr->description, "Standard");
    // The words became addresses (without digits: node 0).
    EXPECT_EQ(addresses(nodescr->links), (std::vector<NetAddress>{A(2, 240, 0)}));

    const AreaDef* net = s.areas.find("NETMAIL");
    EXPECT_EQ(net->kind, InMainCfg | Net);
    // The address on the NETAREA line does not become a link.
    EXPECT_TRUE(net->links.empty());
    EXPECT_EQ(net->group, 0);

    // The first definition wins. The report names the tag as the repeated line spells it, which
    // leads to the right line.
    EXPECT_TRUE(hasLine(lines, "Fehler: Area ist doppelt vorhanden, os2.ger (KELDRUN.CFG:7)"));
    EXPECT_TRUE(hasLine(lines, "Fehler: Area ist doppelt vorhanden, netmail (KELDRUN.CFG:9)"));
    // A control byte (the tab aside) ends a description, as the writers end
    // it; nothing left takes the default.
    EXPECT_EQ(s.areas.find("CTRL.FIRST")->description, "Standard");
    // The text before the control byte is kept, the rest is dropped.
    EXPECT_EQ(s.areas.find("CTRL.INSIDE")->description, "OS/2");
    EXPECT_EQ(s.areas.find("TAB.INSIDE")->description, "OS/2\tdeutsch");
    // Twelve lines were read, but the ADDRESS and DEFAULTAREADESCR lines and the two duplicates
    // add no area.
    EXPECT_EQ(s.areas.size(), 8u);
}

// The first block mixes one-letter keys and long ones, which set the same fields. Each key needs
// its colon. The second block shows that a short address works after NODEDEF too and that "end"
// may be in lower case.
TEST_F(MainConfig, NodeDefinitionBlocks) {
    auto lines = readMain(crlf({
        "ADDRESS 2:240/1",
        "NODEDEF 2:240/5",
        "  password: Geheim   ",
        "  G:AbC",
        "  F:+k -c",
        "  Nodeflags: +R",
        "  A:2:240/99",
        "  B: uplinks/Node5.Lst",
        "  N:2:240/10 20",
        "  N:30",
        "  P:Msgbase\\New",
        "  Q:-$m500",
        "  NODELEVEL: 20",
        "  S:Hans Muster",
        "  U:c",
        "  NETAREA: NETMAIL",
        "  X: Areafix",
        "  Groups AbC",
        "END",
        "NODEDEF 10",
        "W:zweites",
        "end",
        "ALWAYSINTL",
    }));
    std::vector<NodeDef*> nodes = s.nodes.inListOrder();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->address, A(2, 240, 10));   // the later block comes first
    EXPECT_EQ(nodes[0]->password, "zweites");
    const NodeDef& n = *nodes[1];
    EXPECT_EQ(n.address, A(2, 240, 5));
    // Blanks around the value are dropped, but its case is kept.
    EXPECT_EQ(n.password, "Geheim");
    EXPECT_EQ(n.groups, "AbC");
    // A plus flag is the bit of its letter and a minus flag the next higher one, hence the shift
    // for -c. F: and Nodeflags: add to the same word, and the A: line sets NodeHasAlternate.
    EXPECT_EQ(n.nodeFlags, nodeFlagPlusBit('K') | (nodeFlagPlusBit('C') << 1) |
                               nodeFlagPlusBit('R') | NodeHasAlternate);
    EXPECT_EQ(n.alternate, A(2, 240, 99));
    EXPECT_EQ(n.areasBbs, "uplinks/Node5.Lst");
    // Several N: lines fill one list, and 30 on the second line still becomes 2:240/30.
    EXPECT_EQ(addresses(n.newAreaNodes),
              (std::vector<NetAddress>{A(2, 240, 10), A(2, 240, 20), A(2, 240, 30)}));
    EXPECT_EQ(n.newAreaPath, "Msgbase\\New\\");
    EXPECT_EQ(n.newAreaFlags, "-$m500");
    EXPECT_EQ(n.level, 20);
    EXPECT_EQ(n.sysopName, "Hans Muster");   // glued to the colon, in its order
    EXPECT_EQ(n.newAreaGroup, 'c');
    EXPECT_EQ(n.netarea, "NETMAIL");
    EXPECT_EQ(n.areafix, "Areafix");
    // Without the colon "Groups" is no key, so the groups checked above come from the G: line
    // alone.
    EXPECT_TRUE(hasLine(lines, "Fehler: Unbekanntes Schlüsselwort, GROUPS (KELDRUN.CFG:18)"));
    EXPECT_TRUE(s.alwaysIntl);   // reading goes on after END
}

// Inside a block nothing but END closes it. The lines up to the end of the file are tried as block
// lines, so an ECHOAREA there makes no area and a switch is not set.
TEST_F(MainConfig, BlockWithoutEndTakesTheRestOfTheFile) {
    auto lines = readMain(crlf({
        "ADDRESS 2:240/1",
        "NODEDEF 2:240/5",
        "W:x",
        "ECHOAREA LOST A",
        "ALWAYSINTL",
    }));
    EXPECT_EQ(s.areas.size(), 0u);
    EXPECT_FALSE(s.alwaysIntl);
    EXPECT_TRUE(hasLine(lines, "Fehler: Unbekanntes Schlüsselwort, ECHOAREA (KELDRUN.CFG:4)"));
    // A bare word in a block may be a password: named by file and line only.
    EXPECT_TRUE(hasLine(lines, "Fehler: Unbekanntes Schlüsselwort, (KELDRUN.CFG:5)"));
}

// The old one-line form marks its values by a first character: # areafix, * the areas file, ~ the
// path for new areas, ^ the level. On area lines # and * mean something else.
TEST_F(MainConfig, NodeLines) {
    run.convertNodeLines = true;
    readMain(crlf({
        "ADDRESS 2:240/1",
        "NODE 5 Geheim AB +K -c -p2:240/99 #Areafix *Lists/Up.Lst ~Msg\\New ^7 \"Hans Muster\" xy -P",
    }));
    ASSERT_EQ(s.nodes.size(), 1u);
    const NodeDef& n = *s.nodes.inListOrder()[0];
    EXPECT_EQ(n.address, A(2, 240, 5));
    EXPECT_EQ(n.password, "Geheim");
    EXPECT_EQ(n.groups, "xy");   // a later group word replaces the earlier
    // -p followed by an address sets the alternate, while the bare -P at the end is an ordinary
    // minus flag. Both must leave their mark without disturbing each other.
    EXPECT_EQ(n.nodeFlags, nodeFlagPlusBit('K') | (nodeFlagPlusBit('C') << 1) |
                               (nodeFlagPlusBit('P') << 1) | NodeHasAlternate);
    EXPECT_EQ(n.alternate, A(2, 240, 99));
    EXPECT_EQ(n.areafix, "Areafix");
    EXPECT_EQ(n.areasBbs, "Lists/Up.Lst");
    EXPECT_EQ(n.newAreaPath, "Msg\\New\\");
    EXPECT_EQ(n.level, 7);
    EXPECT_EQ(n.sysopName, "Hans Muster");
    EXPECT_TRUE(run.mainConfigChanged);   // /N writes NODE lines back as blocks
}

// An included file takes effect at the place of its INCLUDE line, so settings after it override it
// and it overrides those before.
TEST_F(MainConfig, IncludedFilesAreReadInPlaceOnce) {
    files.files["Sub/Nodes.Cfg"] = crlf({"NEWAREAGROUP N", "INCLUDE deeper.cfg"});
    files.files["deeper.cfg"] = crlf({"HELPFILE Deep.Use"});
    auto lines = readMain(crlf({
        "ADDRESS 2:240/1",
        "NEWAREAGROUP A",
        "INCLUDE Sub/Nodes.Cfg",
        "INCLUDE missing.cfg",
        "HPFSSUPPORT 1",
        "INCLUDE Sub/Nodes.Cfg",
    }));
    // N comes from the included file, which is read after the line that sets A.
    EXPECT_EQ(s.newAreaGroup, 'N');
    EXPECT_EQ(s.helpFile, "Deep.Use");
    // A missing file is reported, and the lines after it are still read.
    EXPECT_EQ(s.hpfsSupport, 1);
    EXPECT_TRUE(hasLine(lines, "Lese: Sub/Nodes.Cfg"));
    EXPECT_TRUE(hasLine(lines, "Fehler: Kann Datei nicht öffnen, missing.cfg (KELDRUN.CFG:4)"));
    // A second INCLUDE of a file read already is not read again.
    EXPECT_TRUE(hasLine(
        lines, "Warnung: Datei wurde schon gelesen, INCLUDE doppelt, Sub/Nodes.Cfg (KELDRUN.CFG:6)"));
    // The order shows that reading goes down into deeper.cfg before returning to the main file.
    // The missing file is listed too, since MemorySource records the attempt before looking for
    // the name.
    EXPECT_EQ(files.loads, (std::vector<std::string>{"KELDRUN.CFG", "Sub/Nodes.Cfg", "deeper.cfg",
                                                     "missing.cfg"}));
}

// A file still being read is refused with an error, unlike one already finished, which gives a
// warning. Here b.cfg names both files above it in the chain: a.cfg and the main file.
TEST_F(MainConfig, IncludeCycleIsRefusedAndReadingGoesOn) {
    files.files["a.cfg"] = crlf({"INCLUDE b.cfg", "HELPFILE A.Use"});
    files.files["b.cfg"] = crlf({"INCLUDE a.cfg", "INCLUDE KELDRUN.CFG", "HPFSSUPPORT 3"});
    auto lines = readMain(crlf({"ADDRESS 2:240/1", "INCLUDE a.cfg", "NEWAREAGROUP Z"}));
    EXPECT_TRUE(hasLine(lines, "Fehler: Datei wird schon gelesen, INCLUDE abgelehnt, a.cfg (b.cfg:1)"));
    EXPECT_TRUE(hasLine(lines,
                        "Fehler: Datei wird schon gelesen, INCLUDE abgelehnt, KELDRUN.CFG (b.cfg:2)"));
    // The three values come from lines after an INCLUDE at each depth, so reading resumed in
    // b.cfg, then in a.cfg, then in the main file.
    EXPECT_EQ(s.hpfsSupport, 3);
    EXPECT_EQ(s.helpFile, "A.Use");
    EXPECT_EQ(s.newAreaGroup, 'Z');
    EXPECT_EQ(files.loads, (std::vector<std::string>{"KELDRUN.CFG", "a.cfg", "b.cfg"}));
}

// Short addresses need an ADDRESS line before them. Reading goes on with zone and net 0, counts
// the faults in configFaults, and leaves it to checkConfig to turn them into a failure.
TEST_F(MainConfig, AddressesBeforeAnyAddressLineAreAFault) {
    auto lines = readMain(crlf({
        "NODEDEF 2:240/5",          // a full address needs no main address
        "W:x",
        "END",
        "ECHOAREA EARLY A 2:240/7",
        "ECHOAREA LATE A 7 8",      // needs the main address: a fault, reported once
        "NEWAREANODES 9",
        "ADDRESS 2:240/1",
        "ECHOAREA FINE A 7",
    }));
    // The short addresses before the ADDRESS line are 7, 8 and 9.
    EXPECT_EQ(s.configFaults, 3);
    EXPECT_TRUE(hasLine(lines, "Fehler: Adresse ohne Zone vor der ersten ADDRESS-Zeile, 7 (KELDRUN.CFG:5)"));
    EXPECT_EQ(addresses(s.areas.find("LATE")->links), (std::vector<NetAddress>{A(0, 0, 7), A(0, 0, 8)}));
    // The same word 7 is complete once ADDRESS has been read; the earlier areas are not mended
    // afterwards.
    EXPECT_EQ(addresses(s.areas.find("FINE")->links), (std::vector<NetAddress>{A(2, 240, 7)}));
    EXPECT_EQ(s.nodes.inListOrder()[0]->address, A(2, 240, 5));
    screenLines([&] { EXPECT_EQ(checkConfig(s, run), 1); });
}

// Guards against a fixed line buffer: the description has 3000 characters, and the command is made
// of 200 words.
TEST_F(MainConfig, LongLinesAreKeptWhole) {
    std::string description(3000, 'd');
    std::string command;
    for (int i = 0; i < 200; ++i) command += "word" + std::to_string(i) + " ";
    // The strings behind c_str() are temporaries that live until the end of this whole statement,
    // so crlf must be called inside it and not get its list from a variable.
    readMain(crlf({"ADDRESS 2:240/1", ("DEFAULTAREADESCR \"" + description + "\"").c_str(),
                   ("RESCANCOMMAND " + command).c_str(),
                   ("ECHOAREA LONG A \"" + description + "\"").c_str()}));
    EXPECT_EQ(s.defaultAreaDescr, description);
    EXPECT_EQ(s.rescanCommand, command);
    EXPECT_EQ(s.areas.find("LONG")->description, description);
}

}  // namespace
}  // namespace keldrun::testing
