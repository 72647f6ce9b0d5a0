// replaceAddress, the work of CHANGE NODE: which places count, which change
// flag each sets, the main address keeping its first place, a new address that
// is present already never held twice, and the node index following the new
// address. The confirmation itself is tested on the whole program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/change.h"
#include "model/output.h"

namespace keldrun {
namespace {

NetAddress addr(const char* text) { return parseFullAddress(text); }

std::vector<std::string> texts(const AddressList& list) {
    std::vector<std::string> result;
    for (const AreaLink& link : list)
        result.push_back(formatAddress(link.address) + "/" + std::to_string(link.state));
    return result;
}

class ReplaceAddressTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetOutput();
        setScreenMask(0);
        for (const char* own : {"2:240/1", "2:240/2", "2:240/3"})
            settings.addresses.appendUnique(addr(own));
    }
    void TearDown() override { resetOutput(); }

    AreaDef& addArea(const char* tag) {
        auto area = newArea();
        area->tag = tag;
        area->kind = Echo | InMainCfg | InSquishCfg | Managed;
        AreaDef* added = area.get();
        settings.areas.insertArea(area);
        return *added;
    }
    NodeDef& addNode(const char* address) {
        auto node = std::make_unique<NodeDef>();
        node->address = addr(address);
        return settings.nodes.addFront(std::move(node));
    }

    Settings settings;
    RunState run;
};

TEST_F(ReplaceAddressTest, EveryPlaceCountsOnceAndSetsTheFlagOfItsFile) {
    // An uplink that is linked counts twice for its area; its node definition
    // and NEWAREANODES one more each.
    AreaDef& fido = addArea("FIDO.GER");
    fido.uplink = addr("2:240/5");
    fido.links.insertSorted(addr("2:240/5"), Active);
    fido.links.insertSorted(addr("2:240/9"), Passive);
    settings.newAreaNodes.insertSorted(addr("2:240/5"));
    NodeDef& uplink = addNode("2:240/5");

    EXPECT_EQ(replaceAddress(settings, run, addr("2:240/5"), addr("2:240/50")), 4u);
    EXPECT_EQ(fido.uplink, addr("2:240/50"));
    EXPECT_EQ(texts(fido.links), (std::vector<std::string>{"2:240/9/2", "2:240/50/1"}));
    EXPECT_EQ(texts(settings.newAreaNodes), std::vector<std::string>{"2:240/50/0"});
    EXPECT_EQ(uplink.address, addr("2:240/50"));
    // The index follows: the node is found under its new address only.
    EXPECT_EQ(settings.nodes.findNode(addr("2:240/50")), &uplink);
    EXPECT_EQ(settings.nodes.findNode(addr("2:240/5")), nullptr);
    EXPECT_EQ(settings.nodes.findNodeByNetNode(addr("2:240/50"), false), &uplink);
    EXPECT_TRUE(run.mainConfigChanged);
    EXPECT_TRUE(run.squishConfigChanged);

    // An area's own address lives in SQUISH.CFG only; an uplink and an
    // alternate address in the main file only.
    for (const bool aka : {true, false}) {
        Settings& s = settings;
        run.mainConfigChanged = run.squishConfigChanged = false;
        AreaDef& area = addArea(aka ? "AKA.GER" : "UPLINK.GER");
        (aka ? area.aka : area.uplink) = addr("2:240/77");
        EXPECT_EQ(replaceAddress(s, run, addr("2:240/77"), addr("2:240/78")), 1u);
        EXPECT_EQ(run.mainConfigChanged, !aka);
        EXPECT_EQ(run.squishConfigChanged, aka);
    }
}

TEST_F(ReplaceAddressTest, AnAddressLinkedAlreadyKeepsItsStateAndTheOldLinkGoes) {
    AreaDef& area = addArea("OS2.GER");
    area.links.insertSorted(addr("2:240/1.5"), Active);
    area.links.insertSorted(addr("2:240/2.5"), ReadOnly | Active);
    EXPECT_EQ(replaceAddress(settings, run, addr("2:240/1.5"), addr("2:240/2.5")), 1u);
    EXPECT_EQ(texts(area.links), std::vector<std::string>{"2:240/2.5/5"});
}

TEST_F(ReplaceAddressTest, TheMainAddressStaysFirstAndAnotherOwnAddressMovesToTheEnd) {
    const struct {
        const char* oldAddress;
        const char* newAddress;
        std::vector<std::string> own;
    } cases[] = {
        {"2:240/1", "2:240/9", {"2:240/9/0", "2:240/2/0", "2:240/3/0"}},
        {"2:240/2", "2:240/9", {"2:240/1/0", "2:240/3/0", "2:240/9/0"}},
        // The new main address was an own address already: held once, first.
        {"2:240/1", "2:240/3", {"2:240/3/0", "2:240/2/0"}},
        {"2:240/2", "2:240/3", {"2:240/1/0", "2:240/3/0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.oldAddress) + " -> " + c.newAddress);
        Settings s;
        run = RunState{};
        for (const char* own : {"2:240/1", "2:240/2", "2:240/3"})
            s.addresses.appendUnique(addr(own));
        EXPECT_EQ(replaceAddress(s, run, addr(c.oldAddress), addr(c.newAddress)), 1u);
        EXPECT_EQ(texts(s.addresses), c.own);
        EXPECT_TRUE(s.isOwnAddress(addr(c.newAddress)));
        EXPECT_FALSE(s.isOwnAddress(addr(c.oldAddress)));
        EXPECT_TRUE(run.mainConfigChanged);
        EXPECT_FALSE(run.squishConfigChanged);
    }
}

TEST_F(ReplaceAddressTest, NodeDefinitionsChangeAddressAlternateAndTheirNewAreaNodes) {
    NodeDef& first = addNode("2:240/20");
    first.alternate = addr("2:240/2");
    first.newAreaNodes.insertSorted(addr("2:240/2"));
    NodeDef& second = addNode("2:240/2");
    settings.newAreaNotifyNet.insertSorted(addr("2:240/2"));
    // Own address, two definitions' fields, the notification list.
    EXPECT_EQ(replaceAddress(settings, run, addr("2:240/2"), addr("2:240/8")), 5u);
    EXPECT_EQ(first.alternate, addr("2:240/8"));
    EXPECT_EQ(texts(first.newAreaNodes), std::vector<std::string>{"2:240/8/0"});
    EXPECT_EQ(second.address, addr("2:240/8"));
    EXPECT_EQ(texts(settings.newAreaNotifyNet), std::vector<std::string>{"2:240/8/0"});
    // An address that is nowhere changes nothing.
    run.mainConfigChanged = false;
    EXPECT_EQ(replaceAddress(settings, run, addr("0:240/2"), addr("0:240/8")), 0u);
    EXPECT_FALSE(run.mainConfigChanged);
}

// crashmail links only the nodes it has a NODE line for: CHANGE NODE to an
// address it does not know is refused before the question.
TEST_F(ReplaceAddressTest, CrashmailMustKnowTheNewAddress) {
    AreaDef& area = addArea("OS2.GER");
    area.links.insertSorted(addr("2:240/5"), Active);
    settings.crashmailCfg = "crashmail.prefs";
    settings.tosserNodesListed = true;
    settings.tosserNodes.insertSorted(addr("2:240/5"));
    bool asked = false;
    auto yes = [&] {
        asked = true;
        return int('J');
    };
    setScreenMask(0x1f);
    ::testing::internal::CaptureStdout();
    changeNodeAddress(settings, run, "NODE", "2:240/5", "2:240/6", yes);
    flushOutput();
    const std::string screen = ::testing::internal::GetCapturedStdout();
    setScreenMask(0);
    EXPECT_FALSE(asked);
    EXPECT_NE(screen.find("Fehler: Kein NODE in crashmail.prefs, 2:240/6\n"), std::string::npos)
        << screen;
    EXPECT_EQ(texts(area.links), std::vector<std::string>{"2:240/5/1"});

    settings.tosserNodes.insertSorted(addr("2:240/6"));
    changeNodeAddress(settings, run, "NODE", "2:240/5", "2:240/6", yes);
    EXPECT_EQ(texts(area.links), std::vector<std::string>{"2:240/6/1"});
}

}  // namespace
}  // namespace keldrun
