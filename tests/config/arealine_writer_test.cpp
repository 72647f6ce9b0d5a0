// The seven area line layouts and the address list texts, byte for byte.
#include "config/arealine.h"

#include <gtest/gtest.h>

#include "model/flags.h"

namespace keldrun {
namespace {

NetAddress at(const char* text) { return parseFullAddress(text); }

// One area with every part a layout can write: Squish options, aka, uplink,
// active, read-only, active+read-only and passive links.
AreaDef fullArea() {
    AreaDef area;
    area.kind = InSquishCfg | InMainCfg | Echo | SquishFormat | OwnAka;
    area.tag = "OS2.GER";
    area.path = "msgbase/os2ger";
    area.days = 30;
    area.squishOptions = "-$x ";
    area.aka = at("2:240/1.5");
    area.group = 'A';
    area.level = 5;
    area.description = "OS/2 deutsch \x84\x94\x81";
    area.flags = AreaPlusR | AreaMinusV;
    area.uplink = at("2:240/5");
    area.links.insertSorted(at("2:240/5"), Active);
    area.links.insertSorted(at("2:240/10"), Active);
    area.links.insertSorted(at("2:240/20"), Active | ReadOnly);
    area.links.insertSorted(at("2:240/30"), Passive);
    area.links.insertSorted(at("2:241/5.1"), Active);
    return area;
}

TEST(AreaLineTest, EveryLayout) {
    Settings settings;
    settings.defaultAreaDescr = "Keine Beschreibung";
    const AreaDef area = fullArea();
    const std::string tag = "OS2.GER              ";   // padded to 20, then a blank
    const std::string layout2 = "ECHOAREA " + tag + "A ^5 \"OS/2 deutsch \x84\x94\x81\" +R -V ";
    struct Case {
        int layout;
        std::string line;
    } cases[] = {
        {1, "ECHOAREA " + tag + "msgbase/os2ger       -$ -$d30 -$x  -p2:240/1.5 -x2:240/20 "
            "2:240/5 10 20 241/5.1 "},
        {2, layout2},
        {3, layout2 + "#2:240/5 30 "},
        // The uplink among the links compacts to ".0" against itself.
        {4, tag + "2:240/5 .0 10 20 241/5.1 "},
        {5, tag + "\"OS/2 deutsch \x84\x94\x81\" 2:240/5 10 20 241/5.1 "},
        {6, "AREADESC " + tag + "\"OS/2 deutsch \x84\x94\x81\" A 2:240/1.5 "},
        {7, tag + "OS/2 deutsch \x84\x94\x81 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatAreaLine(area, c.layout, settings), c.line) << "layout " << c.layout;
}

TEST(AreaLineTest, PlainAreaAndDefaultDescription) {
    Settings settings;
    settings.defaultAreaDescr = "Keine Beschreibung";
    AreaDef area;
    area.kind = InSquishCfg | Echo | Passthru | SquishOptionF;
    area.tag = "A.VERY.LONG.AREA.TAG.NAME";
    area.path = "msgbase/averylongareatag";
    area.group = 'b';
    area.description = "Keine Beschreibung";
    area.maxMsgs = 200;
    area.skipMsgs = 10;
    area.links.insertSorted(at("1:100/1"), ReadOnly);
    area.links.insertSorted(at("2:240/10"), ReadOnly);
    area.links.insertSorted(at("2:240/20"), ReadOnly);
    struct Case {
        int layout;
        std::string line;
    } cases[] = {
        // Longer texts are written in full; zones differ, so the second -x
        // address is written whole; net and node always are.
        {1, "ECHOAREA A.VERY.LONG.AREA.TAG.NAME msgbase/averylongareatag -0 -f -$m200 -$s10 "
            "-x1:100/1 -x2:240/10 -x240/20 "},
        {2, "ECHOAREA A.VERY.LONG.AREA.TAG.NAME b \"Keine Beschreibung\" "},
        {5, "A.VERY.LONG.AREA.TAG.NAME "},
        {7, "A.VERY.LONG.AREA.TAG.NAME "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatAreaLine(area, c.layout, settings), c.line) << "layout " << c.layout;

    area.description.clear();
    EXPECT_EQ(formatAreaLine(area, 6, settings),
              "AREADESC A.VERY.LONG.AREA.TAG.NAME \"Keine Beschreibung\" b ");
}

TEST(AreaLineTest, NoGroupLetterWritesNoNulByte) {
    Settings settings;
    AreaDef area;
    area.tag = "X";
    area.description = "d";
    const std::string line = formatAreaLine(area, 3, settings);
    EXPECT_EQ(line.find('\0'), std::string::npos);
    EXPECT_EQ(line, "ECHOAREA X                    \"d\" ");
}

// Descriptions from AREAS.BBS or from a request: nothing after a line end, a
// comment sign or a closing quote reaches the file, so no line comes apart and
// no line can be slipped in.
TEST(AreaLineTest, OutsideTextCannotBreakTheLine) {
    Settings settings;
    AreaDef area;
    area.tag = "X";
    area.group = 'A';
    struct Case {
        const char* description;
        const char* line;
    } cases[] = {
        {"Fragen; Antworten", "ECHOAREA X                    A \"Fragen\" +R "},
        {"50% Rabatt", "ECHOAREA X                    A \"50\" +R "},
        {"Neu\r\nNODEDEF 2:240/99\r\nF: +U", "ECHOAREA X                    A \"Neu\" +R "},
        {"Ein \"Zitat\"", "ECHOAREA X                    A \"Ein \" +R "},
        {"Tab\tbleibt", "ECHOAREA X                    A \"Tab\tbleibt\" +R "},
    };
    area.flags = AreaPlusR;
    for (const Case& c : cases) {
        area.description = c.description;
        EXPECT_EQ(formatAreaLine(area, 2, settings), c.line);
    }
}

TEST(AreaLineTest, AddressListTexts) {
    AddressList links;
    links.insertSorted(at("2:240/10"), Active | ReadOnly);
    links.insertSorted(at("2:240/20"), Active | ReadOnly);
    links.insertSorted(at("2:241/5.1"), Active);
    links.insertSorted(at("2:241/5.2"), Passive);
    EXPECT_EQ(linkListText(links, Active), "2:240/10 20 241/5.1 ");
    EXPECT_EQ(readOnlyLinksText(links), "-x2:240/10 -x240/20 ");
    const NetAddress uplink = at("2:241/5");
    EXPECT_EQ(linkListText(links, Passive, &uplink), ".2 ");
    EXPECT_EQ(linkListText(AddressList{}, Active), "");
}

}  // namespace
}  // namespace keldrun
