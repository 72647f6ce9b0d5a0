// What a run writes back, the next run reads the same: runs a mail system
// twice with the same command and checks, for each configuration fault that
// once lost data or made the program reject its own file, what the first run
// reports and writes, that the second run writes the same bytes again, and that
// it reports no error the first did not. Also: secrets typed into a node block
// stay out of the screen, log and trace, and the /T dump looks the same with
// and without a write-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace keldrun::systest {
namespace {

// Settings of a complete hub, without ADDRESS (cases put it where they need it).
const std::string settings = HubSettings()
                                 .without("ADDRESS")
                                 .without("LOGLEVEL")
                                 .set("RESCANCOMMAND", "echo rescan")
                                 .text(0);

// The main file: ADDRESS (line 1), the settings (lines 2 to 12), then body
// from line 13 on.
std::string mainWith(const std::string& body) { return "ADDRESS 2:240/1\n" + settings + body; }

const std::string uplink = "NODEDEF 2:240/5\nPassword: UP\nGroups: A\nEND\n";
const std::string os2Main = "ECHOAREA OS2.GER A \"OS/2\" +R #2:240/5\n";
const std::string os2Squish =
    "ADDRESS 2:240/1\nNETAREA NETMAIL netmail\nECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5\n";

const std::vector<std::string> configFiles = {"KELDRUN.CFG", "SQUISH.CFG", "OTHER.CFG",
                                              "OLDAREAS.CFG", "nodes.inc"};

std::map<std::string, std::string> snapshot(const MailSystem& system) {
    std::map<std::string, std::string> files;
    for (const std::string& name : configFiles)
        if (system.exists(name)) files[name] = system.readFile(name);
    return files;
}

// The error lines of a run's screen, with line numbers left out: a rewrite may
// move a line, and the same error then names another line number.
std::set<std::string> errors(const std::string& out) {
    static const std::regex lineNumber(R"(:[0-9]+\)$)");
    std::set<std::string> found;
    for (const std::string& line : splitLines(out))
        if (line.starts_with("Fehler") || line.starts_with("ERROR") ||
            line.starts_with("Errorlevel"))
            found.insert(std::regex_replace(line, lineNumber, ")"));
    return found;
}

bool hasLine(const std::string& out, const std::string& line) {
    const std::vector<std::string> lines = splitLines(out);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The To: name of the newest *.msg of the netmail folder (offset 36, 36 bytes).
std::string newestMailTo(const MailSystem& system) {
    int newest = 0;
    for (const std::string& file : system.listFiles("netmail"))
        newest = std::max(newest, std::atoi(file.substr(file.rfind('/') + 1).c_str()));
    const std::string raw = system.readFile("netmail/" + std::to_string(newest) + ".msg");
    if (raw.size() < 72) return "(no mail)";
    const std::string to = raw.substr(36, 36);
    return to.substr(0, to.find('\0'));
}

struct RoundTripCase {
    const char* name;
    std::map<std::string, std::string> files;   // written with CR LF
    std::vector<std::string> args;              // both runs
    int exitCode;                               // of both runs
    std::vector<std::string> firstReports;      // screen lines of the first run
    std::map<std::string, std::string> written; // file -> lines it holds together
    std::string secret = {};                    // never on screen or in the log
    std::function<void(const MailSystem&)> afterEachRun = nullptr;
};

void setUp(const MailSystem& system, const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> written;
    for (const auto& [name, text] : files) written[name] = crlf(text);
    system.writeFiles(written, {"netmail", "msgbase"});
}

TEST(ConfigRoundTrip, FaultsOfTheRewriteAreMended) {
    const std::vector<RoundTripCase> cases = {
        {"a NODEDEF block without END brings no swallowed line alive",
         {{"KELDRUN.CFG", mainWith("NODEDEF 2:240/5\n"
                                   "PASSWORD: p5\n"
                                   "ECHOAREA E.GONE A \"gone\"\n"
                                   "NODEDEF 2:240/6\n"
                                   "PASSWORD: p6\n"
                                   "GROUPS: A\n"
                                   "END\n"
                                   "LOGLEVEL 15\n" + os2Main)},
          {"SQUISH.CFG", os2Squish}},
         {"SCAN", "-w"},
         0,
         {"Fehler: Unbekanntes Schlüsselwort, ECHOAREA (KELDRUN.CFG:15)",
          "Fehler: Unbekanntes Schlüsselwort, NODEDEF (KELDRUN.CFG:16)",
          "Fehler: Nicht wirksame Zeile als Kommentar gesichert (KELDRUN.CFG:14)",
          "Fehler: Nicht wirksame Zeile als Kommentar gesichert (KELDRUN.CFG:15)",
          "Fehler: Nicht wirksame Zeile als Kommentar gesichert (KELDRUN.CFG:16)"},
         {{"KELDRUN.CFG", "NODEDEF 2:240/5.0 \nGroups: A\nPassword: p6\nEND\n"
                          "; PASSWORD: p5\n; ECHOAREA E.GONE A \"gone\"\n; NODEDEF 2:240/6\n"
                          "LOGLEVEL 15\n"}}},
        {"compact lists are read back when ADDRESS stands only in SQUISH.CFG",
         {{"KELDRUN.CFG", settings + "NEWAREANODES 2:240/5 2:240/8\n" + uplink +
                              "ECHOAREA OS2.GER A \"OS/2\" +R #2:240/5 2:240/8 2:240/9\n"},
          {"SQUISH.CFG", os2Squish}},
         {"SCAN", "-w"},
         0,
         {},
         {{"KELDRUN.CFG", "NEWAREANODES 2:240/5 8 \n"},
          {"KELDRUN.CFG", "ECHOAREA OS2.GER              A \"OS/2\" +R #2:240/5 8 9 \n"}}},
        {"compact lists are read back when ADDRESS stands after the area lines",
         {{"KELDRUN.CFG", settings + uplink +
                              "ECHOAREA OS2.GER A \"OS/2\" +R #2:240/5 2:240/8\n"
                              "ADDRESS 2:240/1\n"},
          {"SQUISH.CFG", os2Squish}},
         {"SCAN", "-w"},
         0,
         {},
         {{"KELDRUN.CFG", "ECHOAREA OS2.GER              A \"OS/2\" +R #2:240/5 8 \n"}}},
        {"the SQUISHCFG line in effect is kept",
         {{"KELDRUN.CFG", mainWith("SQUISHCFG SQUISH.CFG\nSQUISHCFG OTHER.CFG ; in effect\n" +
                                   uplink + os2Main)},
          {"SQUISH.CFG", "ADDRESS 2:240/1\n"},
          {"OTHER.CFG", os2Squish}},
         {"SCAN", "-w"},
         0,
         {"Lese: OTHER.CFG"},
         {{"KELDRUN.CFG", "RESCANCOMMAND echo rescan\nSQUISHCFG OTHER.CFG ; in effect\n"}}},
        {"abbreviated node addresses are found in place, comments kept",
         {{"KELDRUN.CFG", mainWith("NODEDEF 240/5 ; the uplink\nPassword: UP\nEND\n"
                                   "NODE 20 P20 A ; a downlink\n"
                                   "; end of the nodes\n" + os2Main)},
          {"SQUISH.CFG", os2Squish}},
         {"SCAN", "-w"},
         0,
         {},
         {{"KELDRUN.CFG", "NODEDEF 2:240/5.0 ; the uplink\nPassword: UP\nEND\n"
                          "NODE 2:240/20.0 P20 A ; a downlink\n; end of the nodes\n"}}},
        {"a duplicate node is reported, the first stays in effect",
         {{"KELDRUN.CFG", mainWith(uplink + "NODE 2:240/20 P20 A \"First Def\"\n" + os2Main +
                                   "NODEDEF 2:240/20\nPassword: P21\nSysopname: Second Def\n"
                                   "END\n")},
          {"SQUISH.CFG", os2Squish}},
         {"LIST", "2:240/20"},
         16,
         {"Fehler: Node ist doppelt vorhanden, 2:240/20 (KELDRUN.CFG:19)",
          "Fehler: Nicht wirksame Zeile als Kommentar gesichert (KELDRUN.CFG:19)"},
         {{"KELDRUN.CFG",
           "; NODEDEF 2:240/20\n; Password: P21\n; Sysopname: Second Def\n; END\n"}},
         {},
         [](const MailSystem& system) { EXPECT_EQ(newestMailTo(system), "First Def"); }},
        {"a sysop name holding quotes reads back the same",
         {{"KELDRUN.CFG",
           mainWith(uplink + "NODE 2:240/20 PUNKT20 A +H \"Peter \"PP\" Punkt\"\n" + os2Main)},
          {"SQUISH.CFG", os2Squish}},
         {"SCAN", "-w"},
         0,
         {},
         {}},
        {"negative and overlong values in SQUISH.CFG are refused and kept as written",
         {{"KELDRUN.CFG", mainWith(uplink + os2Main)},
          {"SQUISH.CFG", "ADDRESS 2:240/1\nNETAREA NETMAIL netmail\n"
                         "ECHOAREA OS2.GER msgbase/os2ger -$ -$d-1 -$m99999999999 2:240/5 "
                         "2:240/-1\n"}},
         {"SCAN", "-w"},
         0,
         {"Fehler: Ung\xc3\xbcltiger Wert abgelehnt, -$d-1 (SQUISH.CFG:3)",
          "Fehler: Ung\xc3\xbcltiger Wert abgelehnt, -$m99999999999 (SQUISH.CFG:3)",
          "Fehler: Ung\xc3\xbcltige Adresse abgelehnt, 2:240/-1 (SQUISH.CFG:3)"},
         {{"SQUISH.CFG", "ECHOAREA OS2.GER              msgbase/os2ger       -$ -$d-1 "
                         "-$m99999999999 2:240/-1  2:240/5 \n"}}},
        {"a negative address part in KELDRUN.CFG stops the run before any write",
         {{"KELDRUN.CFG", mainWith(uplink + "ECHOAREA OS2.GER A \"OS/2\" +R #2:240/5 2:240/-1\n")},
          {"SQUISH.CFG", os2Squish}},
         {"SCAN", "-w"},
         3,
         {"Fehler: Ung\xc3\xbcltige Adresse abgelehnt, 2:240/-1 (KELDRUN.CFG:17)"},
         {{"KELDRUN.CFG", "ECHOAREA OS2.GER A \"OS/2\" +R #2:240/5 2:240/-1\n"}}},
        {"passwords mistyped in a block never reach screen, log or trace",
         {{"KELDRUN.CFG", mainWith("NODEDEF 2:240/5\nPASSWORD=GEHEIM1\nGEHEIM2\n"
                                   "Password: UP\nEND\n" + os2Main)},
          {"SQUISH.CFG", os2Squish}},
         {"SCAN", "/T", "-w"},
         0,
         {"Fehler: Unbekanntes Schlüsselwort, PASSWORD= (KELDRUN.CFG:14)",
          "Fehler: Unbekanntes Schlüsselwort, (KELDRUN.CFG:15)"},
         {{"KELDRUN.CFG", "END\n; PASSWORD=GEHEIM1\n; GEHEIM2\n"}},
         "GEHEIM"},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        MailSystem system;
        setUp(system, c.files);

        const RunResult first = system.run(c.args);
        EXPECT_EQ(first.exitCode, c.exitCode) << first.out;
        for (const std::string& line : c.firstReports)
            EXPECT_TRUE(hasLine(first.out, line)) << line << "\n" << first.out;
        for (const auto& [name, lines] : c.written)
            EXPECT_NE(system.readFile(name).find(crlf(lines)), std::string::npos)
                << name << " lacks:\n" << lines << "\nit holds:\n" << system.readFile(name);
        if (c.afterEachRun) c.afterEachRun(system);
        const auto written = snapshot(system);

        const RunResult second = system.run(c.args);
        EXPECT_EQ(second.exitCode, c.exitCode) << second.out;
        EXPECT_EQ(snapshot(system), written) << "the second run wrote other bytes";
        const std::set<std::string> before = errors(first.out);
        for (const std::string& error : errors(second.out))
            EXPECT_TRUE(before.count(error)) << "new in the second run: " << error;
        if (c.afterEachRun) c.afterEachRun(system);

        if (!c.secret.empty()) {
            for (const RunResult* r : {&first, &second})
                EXPECT_EQ(r->out.find(c.secret), std::string::npos) << r->out;
            EXPECT_EQ(system.readFile("KELDRUN.LOG").find(c.secret), std::string::npos);
        }
    }
}

// --- the round-trip property -----------------------------------------------------------

// A generated system: a main file with an included node file, SQUISH.CFG with
// an included area file, and what sysops write by hand: ADDRESS first, last or
// only in SQUISH.CFG, abbreviated addresses, blocks without END, duplicate
// nodes, sysop names and descriptions with odd quotes, values glued to colons,
// unknown keywords, links in any order, refused limits and addresses.
std::map<std::string, std::string> generatedSystem(unsigned seed) {
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return int(random() % 100) < percent; };
    auto pick = [&](std::vector<std::string> choices) {
        return choices[random() % choices.size()];
    };
    const int addressPlace = random() % 3;   // 0 first, 1 after the areas, 2 only in SQUISH.CFG
    const bool zoned = addressPlace == 0;
    auto node = [&](int n) {
        const std::string full = "2:240/" + std::to_string(n);
        return zoned && chance(40) ? pick({std::to_string(n), "240/" + std::to_string(n)}) : full;
    };

    std::string main = addressPlace == 0 ? "ADDRESS 2:240/1 ; main\n" : "";
    main += settings;
    if (chance(30)) main += "SQUISHCFG OTHER.CFG\nSQUISHCFG SQUISH.CFG ; the one in effect\n";
    main += "NEWAREANODES " + pick({"2:240/5 2:240/8", "2:240/8 2:240/5 .1"}) + "\n";
    main += "INCLUDE nodes.inc\n";
    std::string nodes = "; nodes\n";
    const int count = 3 + random() % 5;
    for (int i = 0; i < count; ++i) {
        const int number = 5 + i * 5;
        const std::string sysop = pick({"Uwe", "Peter \"PP\" Punkt", "Dora \"D", "Hans Mu;ster"});
        if (chance(35)) {
            nodes += "NODE " + node(number) + " PW" + std::to_string(i) + " " +
                     pick({"A", "AB", "Ab"}) + " +" + pick({"H", "R", "A"}) + " \"" + sysop +
                     "\"" + pick({"", " ; one line"}) + "\n";
            continue;
        }
        nodes += "NODEDEF " + node(number) + pick({"", " ; a block"}) + "\n";
        nodes += pick({"  Password: PW", "  W:PW", "  PASSWORD:   PW"}) + std::to_string(i) + "\n";
        nodes += "  Groups: " + pick({"A", "AB", "aB"}) + "\n";
        if (chance(30)) nodes += "  ; inside the block\n";
        if (chance(20)) nodes += pick({"  PASWORD: typo\n", "  GEHEIM\n", "  Groups: B\n"});
        nodes += "  Sysopname: " + sysop + "\n";
        if (chance(30)) nodes += "  Newareanodes: " + node(number + 1) + " .2\n";
        // A forgotten END swallows what follows in this file.
        if (!chance(15)) nodes += "END\n";
    }
    if (chance(40)) nodes += "NODE 2:240/5 DUP A \"Second Def\"\n";

    std::string squish = addressPlace == 2 || chance(50) ? "ADDRESS 2:240/1\n" : "";
    squish += "NETAREA NETMAIL netmail\nCompress compress.cfg\nINCLUDE echo.inc ; areas\n";
    std::string echo;
    const int areas = 2 + random() % 4;
    for (int a = 0; a < areas; ++a) {
        const std::string tag = "AREA" + std::to_string(a) + ".GER";
        std::vector<std::string> links = {"2:240/5", "2:240/10", "2:240/15", "2:241/3.1"};
        if (chance(50)) std::reverse(links.begin(), links.end());
        std::string linkText;
        for (const std::string& link : links)
            if (chance(70)) linkText += " " + pick({"", "-x"}) + link;
        // Words left of a quoted part in quotes are read as addresses: only
        // on top of a known main address.
        const std::string quoted = zoned ? "\"Mit \"Zitat\" drin\"" : "\"Ohne Zitat\"";
        main += "ECHOAREA " + tag + " " + pick({"A", "b"}) + " " +
                pick({"\"Beschreibung\"", quoted, "\"offen", ""}) + " " +
                pick({"+R", "-R +D", ""}) + " #2:240/5" + pick({"", " 2:240/20", " 2:240/25 30"}) +
                pick({"", " ; comment"}) + "\n";
        (chance(50) ? squish : echo) +=
            "ECHOAREA " + tag + " msgbase/a" + std::to_string(a) + " " +
            pick({"-$", "-$ -$m500", "-$d30 -$s5", "-0", "-$m-1", "-$ -ufoo"}) + linkText +
            pick({"", " ; tosser comment"}) + "\n";
    }
    if (addressPlace == 1) main += "ADDRESS 2:240/1\n";
    main += chance(50) ? "LOGLEVEL 15\n" : "DETAILEDLOG\n";
    main += "NEWAREAPLACE\n";
    std::map<std::string, std::string> files = {
        {"KELDRUN.CFG", main}, {"nodes.inc", nodes}, {"SQUISH.CFG", squish}, {"echo.inc", echo},
        {"OLDAREAS.CFG", "ECHOAREA OLD.GER A \"alt\" +R\n"}};
    if (main.find("OTHER.CFG") != std::string::npos) files["OTHER.CFG"] = "ADDRESS 2:240/1\n";
    return files;
}

// After one /W, a second /W writes every file byte for byte the same and
// reports no error the first did not, whatever the system held.
TEST(ConfigRoundTrip, SecondWriteBackChangesNothing) {
    std::vector<std::pair<std::string, std::function<void(const MailSystem&)>>> systems;
    systems.emplace_back("the example", [](const MailSystem& system) {
        const auto examples = std::filesystem::path(KELDRUN_SOURCE_DIR) / "examples";
        for (const char* name : {"KELDRUN.CFG", "SQUISH.CFG", "OLDAREAS.CFG", "KELDRUN.USE"})
            std::filesystem::copy_file(examples / name, system.path(name));
        system.makeDir("netmail");
        system.makeDir("msgbase");
    });
    for (unsigned seed = 1; seed <= 24; ++seed)
        systems.emplace_back("generated system " + std::to_string(seed),
                             [seed](const MailSystem& system) {
                                 setUp(system, generatedSystem(seed));
                             });
    int written = 0;
    for (const auto& [name, build] : systems) {
        SCOPED_TRACE(name);
        MailSystem system;
        build(system);
        const RunResult first = system.run({"SCAN", "-w"});
        if (first.exitCode == 0) ++written;
        std::map<std::string, std::string> files;
        for (const std::string& file : system.listFiles())
            if (!file.ends_with(".LOG") && !file.ends_with("OLD"))
                files[file] = system.readFile(file);
        const RunResult second = system.run({"SCAN", "-w"});
        EXPECT_EQ(second.exitCode, first.exitCode) << second.out;
        for (const auto& [file, bytes] : files)
            EXPECT_EQ(system.readFile(file), bytes) << file << " changed by the second run";
        const std::set<std::string> before = errors(first.out);
        for (const std::string& error : errors(second.out))
            EXPECT_TRUE(before.count(error)) << "new in the second run: " << error << "\n"
                                             << first.out << "\n" << second.out;
    }
    // Most systems pass the check, so the property is about real rewrites.
    EXPECT_GE(written, 18);
}

// The example without the END of its first block: the two nodes merge as the
// reader reads them, and nothing of the second one is lost: its lines and the
// first one's overridden values stay in the file as comments.
TEST(ConfigRoundTrip, ExampleWithoutAnEndLosesNoNodeLine) {
    MailSystem system;
    const std::filesystem::path examples = std::filesystem::path(KELDRUN_SOURCE_DIR) / "examples";
    for (const char* name : {"SQUISH.CFG", "OLDAREAS.CFG", "KELDRUN.USE"})
        std::filesystem::copy_file(examples / name, system.path(name));
    std::ifstream in(examples / "KELDRUN.CFG", std::ios::binary);
    std::string main((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    main.erase(main.find("END\r\n"), 5);
    system.writeFile("KELDRUN.CFG", main);
    system.makeDir("netmail");
    system.makeDir("msgbase");

    const RunResult first = system.run({"SCAN", "-w"});
    EXPECT_EQ(first.exitCode, 0) << first.out;
    const std::string written = system.readFile("KELDRUN.CFG");
    for (const char* kept : {"; NODEDEF 2:240/10\r\n", ";   SYSOPNAME:   Uwe Uplink\r\n",
                             ";   PASSWORD:    UPLINKPW\r\n", ";   GROUPS:      ABC\r\n"})
        EXPECT_NE(written.find(kept), std::string::npos) << kept << "\n" << written;
    const RunResult second = system.run({"SCAN", "-w"});
    EXPECT_EQ(second.exitCode, 0) << second.out;
    EXPECT_EQ(system.readFile("KELDRUN.CFG"), written);
    EXPECT_EQ(errors(second.out), std::set<std::string>{"Errorlevel 0 : Abbruch ohne Fehler"})
        << second.out;
}

// The area dump of /T compacts link lists against the main address whether
// or not the run wrote the configuration back.
TEST(ConfigRoundTrip, TraceDumpIsTheSameWithAndWithoutWriteBack) {
    auto dump = [](const std::vector<std::string>& args) {
        MailSystem system;
        setUp(system, {{"KELDRUN.CFG", mainWith(uplink + os2Main)},
                       {"SQUISH.CFG", "ADDRESS 2:240/1\nNETAREA NETMAIL netmail\n"
                                      "ECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5 7 -x9\n"}});
        const RunResult r = system.run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.out.substr(r.out.find("Echo : "));
    };
    const std::string plain = dump({"SCAN", "/T"});
    EXPECT_NE(plain.find("Node : 5 7 \n"), std::string::npos) << plain;
    EXPECT_EQ(dump({"SCAN", "/T", "/W"}), plain);
}

}  // namespace
}  // namespace keldrun::systest
