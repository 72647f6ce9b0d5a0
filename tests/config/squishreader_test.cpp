// Reading SQUISH.CFG and the old areas file, and merging their areas.
#include "config_fixture.h"
#include "model/flags.h"

namespace keldrun::testing {
namespace {

using SquishConfig = ConfigTest;

NetAddress A(int z, int n, int f, int p = 0) { return NetAddress{z, n, f, p}; }

// Pairs each address with its state, so one comparison covers order, addresses and state bits.
std::vector<std::pair<NetAddress, int>> links(const AreaDef* area) {
    std::vector<std::pair<NetAddress, int>> out;
    for (const AreaLink& link : area->links) out.emplace_back(link.address, link.state);
    return out;
}

// The link 2:240/30 of OS2.GER is Passive here, which lets the tests see what happens when
// SQUISH.CFG names the same node.
const std::string mainFile = crlf({
    "ADDRESS 2:240/1",
    "OLDAREASCFG OLDAREAS.CFG",
    "DEFAULTAREADESCR Standard",
    "ECHOAREA OS2.GER A \"OS/2 deutsch\" +R 2:240/30",
    "NETAREA NETMAIL",
});

// One crowded line tries the words in awkward orders. The running address is carried through links
// and options alike, so moving a word changes the meaning of those after it.
TEST_F(SquishConfig, AreaLineWords) {
    readAll(mainFile, crlf({
        "EchoArea OS2.GER D:\\Msgs\\Os2Ger\\ -$ -$d30 -$m200 -$s5 -$D30 -$x 2:240/10 20 -x30 "
        "-p.5 -u2:241/1 1 -u -f -0 +ext -k 2:240/30 10 -x10 -x 40 40 -x",
        "ECHOAREA BASE msgbase/base/ -p",
    }));
    const AreaDef* a = s.areas.find("os2.ger");
    ASSERT_NE(a, nullptr);
    // The marks come from single words: -$ gives SquishFormat, -p.5 OwnAka, -f SquishOptionF and
    // -0 Passthru.
    EXPECT_EQ(a->kind, InMainCfg | Echo | InSquishCfg | SquishFormat | OwnAka | SquishOptionF | Passthru);
    // The closing separator is dropped here, unlike the folders of the main file, which get one.
    EXPECT_EQ(a->path, "D:\\Msgs\\Os2Ger");
    // The letter after -$ counts with its case: -$d30 sets the days, while -$D30 is kept as text
    // among the options below.
    EXPECT_EQ(a->days, 30);
    EXPECT_EQ(a->maxMsgs, 200);
    EXPECT_EQ(a->skipMsgs, 5);
    // -x alone names no address: kept like any other option.
    EXPECT_EQ(a->squishOptions, "-$D30 -$x -u2:241/1 +ext -k -x -x ");
    // The point .5 is completed from the word before it, -x30, and so gives 2:240/30.5.
    EXPECT_EQ(a->aka, A(2, 240, 30, 5));
    // 2:240/30 stays Passive as the main file has it; 10 plain, plain again
    // after -u moved to 241 (2:241/1 is a link of its own), then read-only;
    // 40 written twice stays one active link (a count would make it paused).
    EXPECT_EQ(links(a), (std::vector<std::pair<NetAddress, int>>{
                            {A(2, 240, 10), Active | ReadOnly},
                            {A(2, 240, 20), Active},
                            {A(2, 240, 30), Passive},
                            {A(2, 240, 40), Active},
                            {A(2, 241, 1), Active},
                        }));
    const AreaDef* base = s.areas.find("BASE");
    EXPECT_EQ(base->path, "msgbase/base");
    // Without an address -p is an ordinary option and sets no aka.
    EXPECT_EQ(base->squishOptions, "-p ");
    // -1 marks a number that the line does not give, so it differs from a written 0.
    EXPECT_EQ(base->days, -1);
    EXPECT_EQ(base->kind, InSquishCfg | Echo);
}

TEST_F(SquishConfig, LinkStatesOfOneLine) {
    // The rule of the running address: 2:240/10, 20 and -x30 on a zone 2 system.
    struct Case { const char* words; std::vector<std::pair<NetAddress, int>> links; };
    const Case cases[] = {
        {"2:240/10 20 -x30", {{A(2, 240, 10), 1}, {A(2, 240, 20), 1}, {A(2, 240, 30), 4}}},
        {"2:240/10 -x10", {{A(2, 240, 10), 5}}},
        {"-x2:240/10 10", {{A(2, 240, 10), 5}}},
        {"2:240/10 10", {{A(2, 240, 10), Active}}},
        // Words that begin as a plain address and go on are read as words.
        {"2:240/10 20x 30.1.2\t241/40", {{A(2, 240, 10), 1}, {A(2, 240, 20), 1},
                                          {A(2, 240, 30, 1), 1}, {A(2, 241, 40), 1}}},
    };
    for (const Case& c : cases) {
        s = Settings{};
        run = RunState{};
        readAll(crlf({"ADDRESS 2:240/1"}), "ECHOAREA T p " + std::string(c.words) + "\r\n");
        EXPECT_EQ(links(s.areas.find("T")), c.links) << c.words;
    }
}

// SQUISH.CFG belongs to another program, so the reader takes the lines it knows and passes over
// the rest without a report. The bare ECHOAREA is passed over as well.
TEST_F(SquishConfig, OtherLinesAndAddresses) {
    // The included file names SQUISH.CFG in turn, which is still being read and must be refused.
    files.files["Areas/Extra.Cfg"] = crlf({"ECHOAREA EXTRA extra 2:240/9", "INCLUDE SQUISH.CFG"});
    auto lines = readAll(mainFile, crlf({
        "ADDRESS 2:240/1",
        "Address 2:240/2",
        "ECHOAREA",
        "NETAREA NETMAIL netmail/",
        "BADAREA BAD_MSGS bad -$",
        "DUPEAREA DUPES dupes",
        "Compress Compress.Cfg",
        "Origin Something ; here",
        "INCLUDE Areas/Extra.Cfg",
        "INCLUDE nowhere.cfg",
        "INCLUDE Areas/Extra.Cfg",
    }));
    // The first address repeats the main file's and adds nothing; 2:240/2 is new and is added.
    EXPECT_EQ(s.addresses.size(), 2u);
    // The mark from SQUISH.CFG joins those of the main file, as both lines describe one area.
    EXPECT_EQ(s.areas.find("NETMAIL")->kind, InMainCfg | Net | InSquishCfg);
    EXPECT_EQ(s.areas.find("BAD_MSGS")->kind, InSquishCfg | Bad | SquishFormat);
    EXPECT_EQ(s.areas.find("DUPES")->kind, InSquishCfg | Dupe);
    EXPECT_EQ(s.areas.find("EXTRA")->kind, InSquishCfg | Echo);
    EXPECT_TRUE(hasLine(lines, "Fehler: Datei wird schon gelesen, INCLUDE abgelehnt, SQUISH.CFG "
                               "(Areas/Extra.Cfg:2)"));
    EXPECT_TRUE(hasLine(lines, "Fehler: Kann Datei nicht öffnen, nowhere.cfg (SQUISH.CFG:10)"));
    // Included a second time, the file is not read again (its areas would be
    // reported as repeated, and the rewrite writes it once).
    EXPECT_TRUE(hasLine(lines, "Warnung: Datei wurde schon gelesen, INCLUDE doppelt, "
                               "Areas/Extra.Cfg (SQUISH.CFG:11)"));
    // Nothing else was reported: the tosser's keywords are its own business.
    for (const std::string& line : lines)
        if (line.rfind("Fehler", 0) == 0) {
            EXPECT_TRUE(line.find("INCLUDE") != std::string::npos ||
                        line.find("nowhere") != std::string::npos) << line;
        }
    // The old areas file is read before SQUISH.CFG, which is what lets a line there replace an old
    // entry.
    std::vector<std::string> expectedLoads{"KELDRUN.CFG", "OLDAREAS.CFG", "SQUISH.CFG",
                                           "Areas/Extra.Cfg", "nowhere.cfg"};
    EXPECT_EQ(files.loads, expectedLoads);
}

// An area may be named in three files. SQUISH.CFG completes an area of the main file but replaces
// one from the old areas file, and a repeated line within a file loses to the first.
TEST_F(SquishConfig, MergeRules) {
    auto lines = readAll(
        mainFile,
        crlf({"ECHOAREA OS2.GER os2ger -$m10 2:240/5",
              "ECHOAREA os2.ger again 2:240/6",     // a second SQUISH.CFG line: dropped
              "ECHOAREA OLD.AREA new/path 2:240/7",  // replaces the old areas entry
              "ECHOAREA ONLY.SQUISH only"}),
        crlf({"ECHOAREA OLD.AREA B \"Alt\" +D *3 2:240/8",
              "ECHOAREA os2.ger C",                 // already in the main file
              "ECHOAREA OLDONLY c +R",
              "ECHOAREA",
              "AREA X y"}));
    const AreaDef* os2 = s.areas.find("OS2.GER");
    EXPECT_EQ(os2->group, 'A');
    EXPECT_EQ(os2->description, "OS/2 deutsch");
    EXPECT_EQ(os2->path, "os2ger");
    EXPECT_EQ(os2->maxMsgs, 10);
    // The links of both files are merged in address order with their own states. 2:240/6 is
    // missing because its line was the dropped one.
    EXPECT_EQ(links(os2), (std::vector<std::pair<NetAddress, int>>{{A(2, 240, 5), Active},
                                                                    {A(2, 240, 30), Passive}}));
    const AreaDef* old = s.areas.find("OLD.AREA");
    EXPECT_EQ(old->kind, InSquishCfg | Echo);   // its old data is gone
    EXPECT_EQ(old->group, 0);
    EXPECT_EQ(old->description, "");
    EXPECT_EQ(links(old), (std::vector<std::pair<NetAddress, int>>{{A(2, 240, 7), Active}}));
    const AreaDef* oldOnly = s.areas.find("OLDONLY");
    EXPECT_EQ(oldOnly->kind, FromOldAreasCfg | Echo);
    // Old areas take the default description of the main file, so that file has to be read first.
    EXPECT_EQ(oldOnly->description, "Standard");
    EXPECT_EQ(oldOnly->flags, AreaPlusR);
    EXPECT_EQ(oldOnly->group, 'C');
    EXPECT_TRUE(hasLine(lines, "Fehler: Area ist doppelt vorhanden, os2.ger (SQUISH.CFG:2)"));
    // This reader names the tag in upper case although the line has os2.ger; the SQUISH.CFG report
    // above keeps the spelling.
    EXPECT_TRUE(hasLine(lines, "Fehler: Area ist doppelt vorhanden, OS2.GER (OLDAREAS.CFG:2)"));
    // Unlike SQUISH.CFG, the old areas file holds no foreign keywords, so an unknown one is
    // reported.
    EXPECT_TRUE(hasLine(lines, "Fehler: Unbekanntes Schlüsselwort, AREA (OLDAREAS.CFG:5)"));
}

// The main file is present and gives 0, so each 1 belongs to the file named in that call.
TEST_F(SquishConfig, MissingFileGivesOne) {
    files.files["KELDRUN.CFG"] = crlf({"ADDRESS 2:240/1"});
    auto lines = screenLines([&] {
        EXPECT_EQ(readMainConfig(s, run, "KELDRUN.CFG", files), 0);
        EXPECT_EQ(readOldAreasConfig(s, "OLD.CFG", files), 1);
        EXPECT_EQ(readSquishConfig(s, "SQUISH.CFG", files), 1);
    });
    EXPECT_TRUE(hasLine(lines, "Fehler: Kann Datei nicht öffnen, OLD.CFG"));
    EXPECT_TRUE(hasLine(lines, "Fehler: Kann Datei nicht öffnen, SQUISH.CFG"));
}

}  // namespace
}  // namespace keldrun::testing
