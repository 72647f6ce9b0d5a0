// The LIST, QUERY and AVAIL lists as a node receives them: which areas each
// shows, the link marks, the exact line layout, the count line and legend, and
// what goes to the screen and the log besides.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "areas/listing.h"
#include "areas/operations.h"
#include "list_source.h"
#include "model/flags.h"
#include "model/output.h"

namespace keldrun {
namespace {

// Builds small configurations in memory, asks for one list at a time and compares the whole reply
// text, carriage returns included. The fixture holds the settings, the reply and the run state,
// and its helpers put nodes, areas and uplink offers into the settings before a list is requested.
// Replies are appended to, so a test that asks twice clears the text in between. Screen output
// goes through settings outside the fixture, which is why it is reset around each test and
// captured only inside one helper.
NetAddress addr(const char* text) { return parseFullAddress(text); }

// Runs each token through applyNodeFlag in the order given, so a test can spell out a refusal such
// as "-I" as well as a grant.
std::uint32_t nodeFlags(std::initializer_list<const char*> tokens) {
    std::uint32_t flags = 0;
    for (const char* token : tokens) applyNodeFlag(flags, token);
    return flags;
}

class ListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetOutput();
        setScreenMask(0);
        settings.addresses.appendUnique(addr("2:240/1"));
        settings.addresses.appendUnique(addr("2:240/1.7"));
        settings.defaultNodeGroups = "";
    }
    void TearDown() override { resetOutput(); }

    // The settings own the node. The returned reference stays usable for later changes to level,
    // flags or groups, but only until settings.nodes is cleared.
    NodeDef& addNode(const char* address, const char* groups = "A") {
        auto node = std::make_unique<NodeDef>();
        node->address = addr(address);
        node->groups = groups;
        return settings.nodes.addFront(std::move(node));
    }
    AreaDef& addArea(const char* tag, char group, const char* description,
                     std::uint32_t kind = Managed | Echo) {
        auto area = newArea();
        area->tag = tag;
        area->group = group;
        area->description = description;
        area->kind = kind;
        // Taken before the insertion, because insertArea is handed the owning pointer itself and
        // area must not be relied on afterwards.
        AreaDef* raw = area.get();
        EXPECT_EQ(settings.areas.insertArea(area), nullptr);
        return *raw;
    }
    // Offers go into availableAreas, apart from the areas the system carries. The uplinks are
    // appended in the order written, not sorted, because AVAIL picks the group by the first
    // suitable uplink.
    AreaDef& addOffer(const char* tag, const char* description,
                      std::initializer_list<const char*> uplinks) {
        auto area = newArea();
        area->tag = tag;
        area->kind = Available;
        area->description = description;
        for (const char* uplink : uplinks) area->links.appendUnique(addr(uplink), Active);
        AreaDef* raw = area.get();
        EXPECT_EQ(settings.availableAreas.insertArea(area), nullptr);
        return *raw;
    }

    // The screen lines (all levels shown) that f produced.
    std::vector<std::string> screen(const std::function<void()>& f) {
        setScreenMask(0x1f);
        ::testing::internal::CaptureStdout();
        f();
        // Pushes out what stdio still buffers before the captured text is fetched.
        std::fflush(stdout);
        const std::string text = ::testing::internal::GetCapturedStdout();
        setScreenMask(0);
        std::vector<std::string> lines;
        // Splits at line feeds without adding an empty line for the last one: "ab\ncd\n" gives
        // "ab" and "cd", then at is 6, the size, and the loop ends. An empty line in the middle is
        // kept, so stray output shows up in the comparison.
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            // A last line without a line feed still counts; at then ends up one past the size,
            // which stops the loop.
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }

    Settings settings;
    Reply reply;
    RunState run;
};

// Starts with a carriage return and ends without one. LIST and the unlinked list join it straight
// to the count line, while QUERY ends the count line first and so gets an empty line between the
// two.
const std::string legend = "\r * linked\r # passive\r ~ read-only";

TEST_F(ListingTest, QueryMarksEachLinkStateAndLaysOutTheLines) {
    NodeDef& node = addNode("2:240/5");
    struct Case {
        const char* tag;
        std::uint16_t state;   // 0: not linked
        const char* line;      // "" when the area is not listed
    } cases[] = {
        {"A.FULL", Active, "*A.FULL               [A] \"Voll\"\r"},
        {"B.PASSIVE", Passive, "#B.PASSIVE            [A] \"Passiv\"\r"},
        {"C.READONLY", ReadOnly, "~C.READONLY           [A] \"Nur lesen\"\r"},
        {"D.READFULL", ReadOnly | Active, "~D.READFULL           [A] \"Beides\"\r"},
        {"E.ODD", Active | Passive, " E.ODD                [A] \"Seltsam\"\r"},
        {"F.NOTLINKED", 0, ""},
        // A long tag is never cut: it pushes the rest of its line to the right.
        {"G.A.VERY.LONG.TAG.NAME.HERE", Active,
         "*G.A.VERY.LONG.TAG.NAME.HERE [A] \"Lang\"\r"},
    };
    // Runs parallel to cases by index, including an entry for the area that is not listed. A new
    // case needs its description at the same place, or the loop reads past the end.
    const char* descriptions[] = {"Voll", "Passiv", "Nur lesen", "Beides", "Seltsam", "Keine",
                                  "Lang"};
    std::string expected = "Node 2:240/5\r\r";
    int i = 0;
    // The expected text grows in the order of the cases, while the reply comes sorted by tag. The
    // leading letters A to G keep the two in step.
    for (const Case& c : cases) {
        AreaDef& area = addArea(c.tag, 'A', descriptions[i++]);
        if (c.state != 0) area.links.insertSorted(node.address, c.state);
        // For F.NOTLINKED this is the only link, so the area would appear if QUERY looked at links
        // without comparing the address.
        area.links.insertSorted(addr("2:240/9"), Active);  // another node's link
        expected += c.line;
    }
    // Seven areas exist, but the one without a link to this node is not counted.
    expected += "6 Areas bearbeitet\r" + legend + "\r";

    const std::vector<std::string> lines = screen([&] { queryReply(settings, reply, node); });
    EXPECT_EQ(reply.text, expected);
    // Only the count line reaches the screen and the log.
    EXPECT_EQ(lines, std::vector<std::string>{"6 Areas bearbeitet"});
}

TEST_F(ListingTest, ListShowsAreasByGroupAndLevelOrByTheVFlagOnBothSides) {
    struct Case {
        const char* name;
        const char* groups;
        std::uint8_t nodeLevel;
        std::initializer_list<const char*> nodeFlags;
        char areaGroup;
        std::uint8_t areaLevel;
        const char* areaFlag;   // nullptr: none
        bool shown;
    } cases[] = {
        {"full group", "A", 0, {}, 'A', 0, nullptr, true},
        {"read-only group", "a", 0, {}, 'A', 0, nullptr, true},
        {"other group", "B", 0, {}, 'A', 0, nullptr, false},
        {"area without group", "A", 0, {}, 0, 0, nullptr, false},
        {"level reached", "A", 5, {}, 'A', 5, nullptr, true},
        {"level too low", "A", 4, {}, 'A', 5, nullptr, false},
        {"V on both sides", "B", 0, {"+V"}, 'A', 0, "+V", true},
        {"V on both sides beats the level", "A", 0, {"+V"}, 'A', 9, "+V", true},
        {"V only on the node", "B", 0, {"+V"}, 'A', 0, nullptr, false},
        {"V only on the area", "B", 0, {}, 'A', 0, "+V", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round adds the same tag and the same address again, so the previous ones have to go
        // first. The node reference is fetched anew after the clearing.
        settings.areas.clear();
        reply.text.clear();
        settings.nodes.clear();
        NodeDef& node = addNode("2:240/5", c.groups);
        node.level = c.nodeLevel;
        node.nodeFlags = nodeFlags(c.nodeFlags);
        AreaDef& area = addArea("OS2.GER", c.areaGroup, "OS/2");
        area.level = c.areaLevel;
        if (c.areaFlag) applyAreaFlag(area.flags, c.areaFlag);
        listReply(settings, reply, node);
        EXPECT_EQ(reply.text.find("OS2.GER") != std::string::npos, c.shown)
            << reply.text;
    }
}

TEST_F(ListingTest, ListPutsTheLegendDirectlyAfterTheCountLine) {
    // "Ab" gives full access to group A and read-only access to group B, so areas of both groups
    // are listed.
    NodeDef& node = addNode("2:240/5", "Ab");
    addArea("OS2.GER", 'A', "OS/2 deutsch").links.insertSorted(node.address, Active);
    addArea("FIDO.GER", 'B', "Fido-Technik").links.insertSorted(node.address, ReadOnly);
    // An empty description still prints its pair of quotes.
    addArea("NODESC", 'A', "");
    addArea("C.GER", 'C', "C");                                // group not held
    addArea("NETMAIL", 'A', "Netz", Managed | Net);            // not an echo area
    addArea("OLD.GER", 'A', "Alt", InMainCfg | Echo);          // not managed
    // Passthru does not keep an area out of LIST, unlike in the QUERY of our own address.
    addArea("PASS.GER", 'A', "Passthru", Managed | Echo | Passthru);

    listReply(settings, reply, node);
    EXPECT_EQ(reply.text,
              "Node 2:240/5\r\r"
              "~FIDO.GER             [B] \"Fido-Technik\"\r"
              " NODESC               [A] \"\"\r"
              "*OS2.GER              [A] \"OS/2 deutsch\"\r"
              " PASS.GER             [A] \"Passthru\"\r"
              "4 Areas bearbeitet" + legend + "\r");
}

TEST_F(ListingTest, NothingToListAnswersHeaderAnd322) {
    // The groups hold only Z and no area links this node, so LIST and QUERY both come out empty,
    // each for its own reason. The header stays, but count line and legend are left out.
    NodeDef& node = addNode("2:240/5.3", "Z");
    addArea("OS2.GER", 'A', "OS/2");
    addArea("OTHER.GER", 'A', "Anderes").links.insertSorted(addr("2:240/9"), Active);

    std::vector<std::string> lines = screen([&] { listReply(settings, reply, node); });
    EXPECT_EQ(reply.text, "Node 2:240/5.3\r\rKeine passenden Areas gefunden\r");
    EXPECT_EQ(lines, std::vector<std::string>{"Keine passenden Areas gefunden"});

    reply.text.clear();
    queryReply(settings, reply, node);
    EXPECT_EQ(reply.text, "Node 2:240/5.3\r\rKeine passenden Areas gefunden\r");
}

TEST_F(ListingTest, QueryListsLinksWhateverTheAccessAndTheSuperuserKeepsEveryArea) {
    // A node that lost the group of an area it is linked to still sees it.
    NodeDef& node = addNode("2:240/5", "B");
    NodeDef& own = addNode("2:240/1", "");
    addArea("A.GER", 'A', "A").links.insertSorted(node.address, Active);
    // An area without a group shows a blank between the brackets.
    AreaDef& passive = addArea("B.GER", 0, "B");
    passive.links.insertSorted(own.address, Passive);
    addArea("C.GER", 'C', "Passthru", Managed | Echo | Passthru);

    queryReply(settings, reply, node);
    EXPECT_EQ(reply.text,
              "Node 2:240/5\r\r*A.GER                [A] \"A\"\r"
              "1 Areas bearbeitet\r" + legend + "\r");

    // Our own address: every kept area with "*", its own passive link with "#",
    // passthru areas not at all.
    reply.text.clear();
    // A.GER carries no link entry for our own address and is marked "*" all the same; only an
    // entry such as the passive one in B.GER changes the mark.
    queryReply(settings, reply, own);
    EXPECT_EQ(reply.text,
              "Node 2:240/1\r\r*A.GER                [A] \"A\"\r"
              "#B.GER                [ ] \"B\"\r"
              "2 Areas bearbeitet\r" + legend + "\r");
}

TEST_F(ListingTest, QueryAndUnlinkedSeeTheLinksChangedEarlierInTheRun) {
    NodeDef& node = addNode("2:240/5");
    for (const char* tag : {"B.GER", "D.GER", "F.GER"}) addArea(tag, 'A', "x");
    settings.areas.find("D.GER")->links.insertSorted(node.address, Active);
    settings.areas.find("F.GER")->links.insertSorted(node.address, Passive);
    auto query = [&] {
        reply.text.clear();
        queryReply(settings, reply, node);
        return reply.text;
    };
    auto unlinked = [&] {
        reply.text.clear();
        unlinkedReply(settings, reply, node);
        return reply.text;
    };
    // Asked once before the changes, so that a reply built from links remembered at this point
    // would fail the second check.
    EXPECT_EQ(query(), "Node 2:240/5\r\r*D.GER                [A] \"x\"\r"
                       "#F.GER                [A] \"x\"\r2 Areas bearbeitet\r" + legend + "\r");

    // A connect before the areas the list held, a disconnect, an area made
    // and linked, as requests earlier in the run do.
    linkNode(settings, run, reply, *settings.areas.find("B.GER"), node, FullAccess, false);
    unlinkNode(run, reply, *settings.areas.find("D.GER"), node, FullAccess, false);
    // Read access stores Active and ReadOnly together, which QUERY shows as "~". The new area also
    // has to sort in front of those already there.
    linkNode(settings, run, reply, addArea("A.GER", 'A', "x"), node, ReadAccess, false);
    EXPECT_EQ(query(), "Node 2:240/5\r\r~A.GER                [A] \"x\"\r"
                       "*B.GER                [A] \"x\"\r#F.GER                [A] \"x\"\r"
                       "3 Areas bearbeitet\r" + legend + "\r");
    // D.GER was disconnected above and is now the only area the node may have but does not. The
    // mark column remains, as a blank.
    EXPECT_EQ(unlinked(), "Node 2:240/5 Unlinked List\r\r D.GER                [A] \"x\"\r"
                          "1 Areas bearbeitet" + legend + "\r");
}

TEST_F(ListingTest, AvailWithoutFlagIAnswersOnly424) {
    NodeDef& node = addNode("2:240/5");
    // There is something to offer, so the refusal cannot come from an empty list. It replaces the
    // whole reply, header included.
    addOffer("OS2.GER", "OS/2", {"2:240/5"});
    const std::vector<std::string> lines = screen([&] { availReply(settings, run, reply, node); });
    EXPECT_EQ(reply.text, "Zugriff verweigert , I-Flag fehlt\r");
    EXPECT_EQ(lines, std::vector<std::string>{"Zugriff verweigert , I-Flag fehlt"});

    // DEFAULTNODEFLAGS +I grants it to every node that does not say -I.
    reply.text.clear();
    applyNodeFlag(settings.defaultNodeFlags, "+I");
    availReply(settings, run, reply, node);
    // With position 0, rfind can match only at the start, so this checks the header and leaves
    // open what follows it.
    EXPECT_EQ(reply.text.rfind("Node 2:240/5 Avail List\r\r", 0), 0u);
    node.nodeFlags = nodeFlags({"-I"});
    reply.text.clear();
    availReply(settings, run, reply, node);
    EXPECT_EQ(reply.text, "Zugriff verweigert , I-Flag fehlt\r");
}

TEST_F(ListingTest, AvailListsEachOfferOnceWithTheGroupOfTheFirstUplinkTheNodeMayUse) {
    NodeDef& node = addNode("2:240/5", "Bc");
    node.nodeFlags = nodeFlags({"+I"});
    addNode("2:240/20", "").newAreaGroup = 'A';
    addNode("2:240/30", "").newAreaGroup = 'B';
    addNode("2:240/40", "");                       // takes NEWAREAGROUP
    settings.newAreaGroup = 'C';

    // 2:240/20 would give group A, which "Bc" does not hold, so the search goes on to 2:240/30 and
    // takes B. The third uplink no longer matters.
    addOffer("ONE.GER", "Eins", {"2:240/20", "2:240/30", "2:240/40"});
    // 2:240/40 comes first and takes group C from the settings. The lowercase c is enough, so B
    // from the second uplink is not used.
    addOffer("TWO.GER", "Zwei", {"2:240/40", "2:240/30"});
    addOffer("THREE.GER", "Drei", {"2:240/20"});   // group A: not for this node
    addOffer("FOUR.GER", "Vier", {"2:240/99", "2:240/30"});   // first uplink undefined

    const std::vector<std::string> lines = screen([&] { availReply(settings, run, reply, node); });
    // AVAIL lines have no mark column, and no legend follows the count.
    EXPECT_EQ(reply.text,
              "Node 2:240/5 Avail List\r\r"
              "FOUR.GER             [B] \"Vier\"\r"
              "ONE.GER              [B] \"Eins\"\r"
              "TWO.GER              [C] \"Zwei\"\r"
              "3 Areas bearbeitet\r");
    // The undefined uplink of FOUR.GER is reported on the screen only. It does not end the search,
    // since the area is still offered through 2:240/30.
    EXPECT_EQ(lines, (std::vector<std::string>{"Fehler: Node nicht definiert , 2:240/99",
                                               "3 Areas bearbeitet"}));
}

TEST_F(ListingTest, AvailLoadsTheUplinkListsOnceWhenNoneAreLoaded) {
    NodeDef& node = addNode("2:240/5");
    node.nodeFlags = nodeFlags({"+I"});
    NodeDef& uplink = addNode("2:240/20", "");
    uplink.areasBbs = "uplink.lst";
    uplink.newAreaGroup = 'A';
    ListSource source;
    // Two entries, one quoted and one not. LOCAL.GER is already among the system's own areas, so
    // only OS2.GER may become an offer.
    source.files["uplink.lst"] = "OS2.GER \"OS/2 deutsch\"\r\nLOCAL.GER Schon da\r\n";
    addArea("LOCAL.GER", 'A', "Lokal", InSquishCfg | InMainCfg | Managed | Echo);

    availReply(settings, run, reply, node, source);
    EXPECT_EQ(reply.text,
              "Node 2:240/5 Avail List\r\r"
              "OS2.GER              [A] \"OS/2 deutsch\"\r"
              "1 Areas bearbeitet\r");
    EXPECT_EQ(source.loads, 1);
    ASSERT_EQ(settings.availableAreas.size(), 1u);

    reply.text.clear();
    availReply(settings, run, reply, node, source);
    EXPECT_EQ(source.loads, 1) << "the loaded list stays for the run";

    // An uplink list without any offer for the node: header and 322.
    reply.text.clear();
    // Only the node's access changes. The offer is still loaded, but its group A no longer
    // matches.
    node.groups = "Z";
    availReply(settings, run, reply, node, source);
    EXPECT_EQ(reply.text, "Node 2:240/5 Avail List\r\rKeine passenden Areas gefunden\r");
}

}  // namespace
}  // namespace keldrun
