// The uplinks' area lists.
#include "config_fixture.h"

namespace keldrun::testing {
namespace {

using UplinkLists = ConfigTest;

// Feeds uplinks' list files through loadUplinkLists and checks the availableAreas that come out.
// Each test fills the fixture's files, reads a configuration whose NODEDEF blocks name the lists
// in B: lines, then loads them. Order decides the result: nodes are worked through from the last
// defined to the first, the first offer of a tag settles uplink, group and description, and a
// later offer adds a link.
NetAddress A(int z, int n, int f, int p = 0) { return NetAddress{z, n, f, p}; }

TEST_F(UplinkLists, OffersAreMergedByTag) {
    files.files["up5.lst"] = crlf({
        "; the offer of 2:240/5",
        "OS2.GER \"OS/2 deutsch\" more words",
        "LOCAL.AREA taken here",
        "OLD.AREA from the old file",
        "LINUX.GER Linux; the comment",
        "BAD\"TAG quoted",
        (std::string(300, 'L') + " too long").c_str(),
    });
    files.files["up6.lst"] = crlf({"os2.ger Second description", "NEW.ONE"});
    // The nodes are defined as 6, 5, 7, 8 and so are handled as 8, 7, 5, 6. Node 8 has no list and
    // node 7 names a missing one; neither may keep the others from being read.
    readAll(crlf({"ADDRESS 2:240/1", "NEWAREAGROUP G", "DEFAULTAREAFLAGS +R",
                  "OLDAREASCFG OLDAREAS.CFG", "ECHOAREA LOCAL.AREA A",
                  "NODEDEF 2:240/6", "B:up6.lst", "U:x", "END",
                  "NODEDEF 2:240/5", "B:up5.lst", "END",
                  "NODEDEF 2:240/7", "B:missing.lst", "END",
                  "NODEDEF 2:240/8", "END"}),
            "", crlf({"ECHOAREA OLD.AREA A"}));
    run.traceMode = true;
    auto lines = screenLines([&] { loadUplinkLists(s, run, files); });

    // OS2.GER, OLD.AREA, LINUX.GER and NEW.ONE remain. LOCAL.AREA is left out because the main
    // configuration already has it, and two tags are rejected, one for its quote and one for its
    // 300 letters.
    EXPECT_EQ(s.availableAreas.size(), 4u);
    const AreaDef* os2 = s.availableAreas.find("OS2.GER");
    ASSERT_NE(os2, nullptr);
    EXPECT_EQ(os2->tag, "OS2.GER");   // the first offer (the node defined last) wins
    EXPECT_EQ(os2->kind, Available);
    EXPECT_EQ(os2->description, "OS/2 deutsch");
    EXPECT_EQ(os2->uplink, A(2, 240, 5));
    EXPECT_EQ(os2->group, 'G');
    EXPECT_EQ(os2->flags, 1u);
    // Node 6 offers "os2.ger" in small letters; it must land as a second link on the same area.
    ASSERT_EQ(os2->links.size(), 2u);
    EXPECT_EQ(os2->links.front().state, Active);
    EXPECT_EQ(s.availableAreas.find("LINUX.GER")->description, "Linux");
    // The U:x in node 6 overrides the general group G for areas it is first to offer. OS2.GER
    // keeps G, since node 5 came first.
    EXPECT_EQ(s.availableAreas.find("NEW.ONE")->group, 'x');
    EXPECT_EQ(s.availableAreas.find("NEW.ONE")->description, "");
    EXPECT_NE(s.availableAreas.find("OLD.AREA"), nullptr);
    EXPECT_EQ(s.availableAreas.find("LOCAL.AREA"), nullptr);
    EXPECT_EQ(s.availableAreas.find("BAD\"TAG"), nullptr);

    const std::vector<std::string> expected{
        "Bearbeite Node 2:240/8",
        "Bearbeite Node 2:240/7",
        "Fehler: Kann Datei nicht öffnen, missing.lst",
        "Bearbeite Node 2:240/5",
        "Lese: up5.lst",
        "New 2:240/5.0 OS2.GER              ",
        "New 2:240/5.0 OLD.AREA             ",
        "New 2:240/5.0 LINUX.GER            ",
        "Fehler: Ungültiger Areaname abgelehnt, BAD\"TAG (up5.lst:6)",
        "Fehler: Ungültiger Areaname abgelehnt, " + std::string(300, 'L') + " (up5.lst:7)",
        "Bearbeite Node 2:240/6",
        "Lese: up6.lst",
        "New 2:240/6.0 os2.ger              ",
        "New 2:240/6.0 NEW.ONE              ",
    };
    // The merged offer of node 6 is reported too, in the spelling of its own list, while
    // LOCAL.AREA passes without a line.
    EXPECT_EQ(lines, expected);
}

TEST_F(UplinkLists, OfferingUplinksKeepTheOrderTheirListsWereRead) {
    // 2:240/9 is defined last, so its list is read first although its address
    // sorts after 2:240/3: it is the uplink and the first of the links.
    files.files["up3.lst"] = crlf({"OS2.GER"});
    files.files["up9.lst"] = crlf({"OS2.GER"});
    readAll(crlf({"ADDRESS 2:240/1", "NODEDEF 2:240/3", "B:up3.lst", "END",
                  "NODEDEF 2:240/9", "B:up9.lst", "END"}),
            "", "");
    screenLines([&] { loadUplinkLists(s, run, files); });
    const AreaDef* os2 = s.availableAreas.find("OS2.GER");
    ASSERT_NE(os2, nullptr);
    EXPECT_EQ(os2->uplink, A(2, 240, 9));
    std::vector<NetAddress> order;
    for (const AreaLink& link : os2->links) order.push_back(link.address);
    // Sorting by address would give 3 before 9, so this order can come only from the order of
    // reading.
    EXPECT_EQ(order, (std::vector<NetAddress>{A(2, 240, 9), A(2, 240, 3)}));
}

}  // namespace
}  // namespace keldrun::testing
