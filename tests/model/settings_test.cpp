// Node list lookups, the access check, the link request queue and name lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/flags.h"
#include "model/run_state.h"
#include "model/settings.h"
#include "print_address.h"

namespace keldrun {
namespace {

// Checks node lookups, the access decision, the joining of queued link requests, own addresses and
// name lists on small data built in memory. The node list tests fill their lists through addNode,
// which puts each node in front, so the node defined last is the first in list order. The access
// tests share a fixture whose Settings hold two own addresses, and vary the area, the node and the
// defaults around it. The request tests go through RunState, which also raises the pending flag,
// and then compare the queued texts in order.
NetAddress A(int zone, int net, int node, int point = 0) { return {zone, net, node, point}; }

// The list takes over the node, and the caller gets a reference to the stored object. Tests
// compare its address to tell nodes with equal network addresses apart.
NodeDef& addNode(NodeList& nodes, const NetAddress& address, const std::string& sysop = "") {
    auto node = std::make_unique<NodeDef>();
    node->address = address;
    node->sysopName = sysop;
    return nodes.addFront(std::move(node));
}

TEST(NodeList, FindNodeByNetNodeNeedsExactlyOne) {
    struct Case {
        std::vector<NetAddress> defined;
        NetAddress query;
        bool allowPointUplink;
        int expected;  // index into defined, -1 = none
    };
    // The lookup compares net and node only and gives nothing when more than one candidate is
    // left. A defined point is a candidate only if allowPointUplink is set: beside its boss node
    // it then makes the query ambiguous (third row), while on its own it is found (fifth row).
    const Case cases[] = {
        {{A(1, 100, 1), A(2, 100, 1)}, A(1, 100, 1), false, -1},   // two zones
        {{A(1, 100, 1), A(1, 100, 1, 5)}, A(1, 100, 1), false, 0},  // point not counted
        {{A(1, 100, 1), A(1, 100, 1, 5)}, A(1, 100, 1), true, -1},
        {{A(1, 100, 1, 5)}, A(1, 100, 1, 5), false, -1},
        {{A(1, 100, 1, 5)}, A(1, 100, 1), true, 0},
        {{A(1, 100, 1)}, A(3, 100, 1, 9), false, 0},                // zone, point ignored
        {{A(1, 100, 2)}, A(1, 100, 1), false, -1},
    };
    for (const Case& c : cases) {
        NodeList nodes;
        std::vector<NodeDef*> defined;
        // Collected in the order of definition, so that expected can index it although the list
        // itself runs the other way.
        for (const NetAddress& a : c.defined) defined.push_back(&addNode(nodes, a));
        NodeDef* expected = c.expected < 0 ? nullptr : defined[c.expected];
        EXPECT_EQ(nodes.findNodeByNetNode(c.query, c.allowPointUplink), expected)
            << formatAddress(c.query) << " allow=" << c.allowPointUplink;
    }
}

TEST(NodeList, NewestDefinitionWinsAndIndexesFollowChanges) {
    NodeList nodes;
    NodeDef& older = addNode(nodes, A(2, 240, 5), "older");
    NodeDef& other = addNode(nodes, A(2, 240, 7), "other");
    // The lookups between the changes are deliberate: an index kept from this one would still give
    // older after newer has been put in front.
    EXPECT_EQ(nodes.findNode(A(2, 240, 5)), &older);   // asked again right after a change
    NodeDef& newer = addNode(nodes, A(2, 240, 5), "newer");
    EXPECT_EQ(nodes.findNode(A(2, 240, 5)), &newer);
    EXPECT_EQ(nodes.findNode(A(2, 240, 5, 1)), nullptr);
    EXPECT_EQ(nodes.inListOrder(), (std::vector<NodeDef*>{&newer, &other, &older}));

    // Moving the newer one away and back keeps file order among namesakes.
    nodes.changeAddress(&newer, A(2, 240, 9));
    EXPECT_EQ(nodes.findNode(A(2, 240, 5)), &older);
    EXPECT_EQ(nodes.findNodeByNetNode(A(2, 240, 9), false), &newer);
    // older arrives at this address after newer, yet newer is still found: the place in the list
    // decides, not the time of the change.
    nodes.changeAddress(&older, A(2, 240, 9));
    EXPECT_EQ(nodes.findNode(A(2, 240, 9)), &newer);
    EXPECT_EQ(nodes.findNode(A(2, 240, 5)), nullptr);

    nodes.removeNode(&newer);
    // With newer gone, its namesake must come to light again under the same address.
    EXPECT_EQ(nodes.findNode(A(2, 240, 9)), &older);
    EXPECT_EQ(nodes.size(), 2u);
    std::vector<std::string> seen;
    nodes.forEach([&](NodeDef& node) { seen.push_back(node.sysopName); });
    EXPECT_EQ(seen, (std::vector<std::string>{"other", "older"}));
}

// The own addresses are a node and one of its points. googletest builds a new fixture for each
// test, so changed defaults do not leak into another test, but the rows of one table do share
// them.
class AccessCheck : public testing::Test {
protected:
    AccessCheck() {
        settings.addresses.appendUnique(A(2, 240, 1));
        settings.addresses.appendUnique(A(2, 240, 1, 1));
    }
    Settings settings;
};

TEST_F(AccessCheck, GivesEachOfTheNineCodes) {
    struct Case {
        const char* what;
        std::uint32_t kind;
        char group;
        std::uint8_t areaLevel;
        NetAddress node;
        const char* groups;
        std::uint8_t nodeLevel;
        std::uint32_t nodeFlags;
        AccessCode expected;
    };
    const NetAddress remote = A(2, 240, 5);
    const NetAddress own = A(2, 240, 1, 1);
    const std::uint32_t plusA = nodeFlagPlusBit('A');
    // The rows also fix which rule goes first. A level that is too low stops even an own address,
    // while an equal level is enough (5 against 5). An own address beats a read-only group match.
    // An offered area counts as offered for another node only if flag A is on; otherwise the
    // managed code comes back. An own address needs no flag A for that.
    const Case cases[] = {
        {"net area", Net | Managed, 'A', 0, remote, "A", 0, 0, AccessNotLinkable},
        {"echo area, not managed or offered", Echo, 'A', 0, remote, "A", 0, 0, AccessNotLinkable},
        {"no group", Echo | Managed, 'A', 0, remote, "BC", 0, 0, AccessNoGroup},
        {"area without group", Echo | Managed, 0, 0, remote, "A", 0, 0, AccessNoGroup},
        {"level too low", Echo | Managed, 'A', 5, remote, "A", 4, 0, AccessLevelTooLow},
        {"own system, level too low", Echo | Managed, 'A', 5, own, "A", 0, 0, AccessLevelTooLow},
        {"read, managed", Echo | Managed, 'A', 5, remote, "a", 5, 0, AccessReadManaged},
        {"full, managed", Echo | Managed, 'A', 0, remote, "A", 0, 0, AccessFullManaged},
        {"lower-case area group", Echo | Managed, 'a', 0, remote, "A", 0, 0, AccessReadManaged},
        {"own, managed", Echo | Managed, 'A', 0, own, "a", 0, 0, AccessOwnManaged},
        {"offered, no flag A", Echo | Available, 'A', 0, remote, "A", 0, 0, AccessFullManaged},
        {"read, offered", Echo | Available, 'A', 0, remote, "a", 0, plusA, AccessReadOffered},
        {"full, offered", Echo | Available, 'A', 0, remote, "A", 0, plusA, AccessFullOffered},
        {"own, offered", Echo | Available, 'A', 0, own, "A", 0, 0, AccessOwnOffered},
        {"minus A beats default +A", Echo | Available, 'A', 0, remote, "A", 0, plusA << 1,
         AccessFullManaged},
    };
    for (const Case& c : cases) {
        AreaDef area;
        area.kind = c.kind;
        area.group = c.group;
        area.level = c.areaLevel;
        NodeDef node;
        node.address = c.node;
        node.groups = c.groups;
        node.level = c.nodeLevel;
        node.nodeFlags = c.nodeFlags;
        // The default +A is set only for the row that carries the minus bit, and cleared for the
        // others. Left on, it would turn "offered, no flag A" into AccessFullOffered.
        settings.defaultNodeFlags = (c.nodeFlags & (plusA << 1)) ? plusA : 0;
        EXPECT_EQ(accessCheck(settings, area, node), c.expected) << c.what;
    }
}

TEST_F(AccessCheck, DefaultGroupsAndDefaultFlags) {
    AreaDef area;
    area.kind = Echo | Available;
    area.group = 'X';
    NodeDef node;
    node.address = A(2, 240, 5);
    // Neither the node nor the defaults name a group yet. Each step below changes one setting, so
    // each new code has a single cause.
    EXPECT_EQ(accessCheck(settings, area, node), AccessNoGroup);
    settings.defaultNodeGroups = "X";
    EXPECT_EQ(accessCheck(settings, area, node), AccessFullManaged);
    node.groups = "x";  // the node's own read match is not overruled
    EXPECT_EQ(accessCheck(settings, area, node), AccessReadManaged);
    // The node has neither A bit, so the default decides and the same read access moves from
    // managed to offered.
    settings.defaultNodeFlags = nodeFlagPlusBit('A');
    EXPECT_EQ(accessCheck(settings, area, node), AccessReadOffered);
}

std::vector<std::string> textsOf(const LinkRequestQueue& queue) {
    std::vector<std::string> texts;
    for (const LinkRequest& request : queue) texts.push_back(request.text);
    return texts;
}

TEST(LinkRequestQueue, SameDestinationAndSenderShareOneMail) {
    RunState run;
    const NetAddress uplink = A(2, 240, 5);
    const NetAddress other = A(2, 240, 6);
    run.queueLinkRequest(uplink, A(2, 240, 1), "+OS2.GER\r");
    EXPECT_TRUE(run.linkRequestPending);
    run.queueLinkRequest(other, A(2, 240, 1), "+A\r");
    // Joins the first request although another destination was queued in between, and that mail
    // keeps its place in front. Texts are put together as they are, so each must bring its own \r.
    run.queueLinkRequest(uplink, A(2, 240, 1), "-BLA\r");
    // Differs from the earlier sender in the point alone, which is enough for a mail of its own.
    run.queueLinkRequest(uplink, A(2, 240, 1, 1), "+X\r");  // other sender
    EXPECT_EQ(textsOf(run.linkRequestQueue),
              (std::vector<std::string>{"+OS2.GER\r-BLA\r", "+A\r", "+X\r"}));
}

TEST(LinkRequestQueue, NoSenderNeverJoins) {
    RunState run;
    const NetAddress uplink = A(2, 240, 5);
    run.queueLinkRequest(uplink, std::nullopt, "+A\r");
    run.queueLinkRequest(uplink, std::nullopt, "+B\r");
    EXPECT_EQ(textsOf(run.linkRequestQueue), (std::vector<std::string>{"+A\r", "+B\r"}));
    // A missing sender stays missing in the queue; no own address is filled in for it.
    EXPECT_FALSE(run.linkRequestQueue.begin()->sender.has_value());

    LinkRequestQueue queue;
    EXPECT_TRUE(queue.queue(uplink, std::nullopt, "+A\r"));
    // The run above kept two such requests apart, so false does not mean that the text was joined
    // to an earlier mail.
    EXPECT_FALSE(queue.queue(uplink, std::nullopt, "+B\r"));
}

TEST(Settings, OwnAddressesAndMainAddress) {
    Settings settings;
    // Without any address the main address is a default-constructed one, so callers get a value
    // even from empty settings.
    EXPECT_EQ(settings.mainAddress(), NetAddress{});
    settings.addresses.appendUnique(A(2, 240, 1));
    settings.addresses.appendUnique(A(1, 100, 1));
    // The address added first is the main one; later ones do not displace it.
    EXPECT_EQ(settings.mainAddress(), A(2, 240, 1));
    EXPECT_TRUE(settings.isOwnAddress(A(1, 100, 1)));
    // The point is part of the comparison: a point below an own node is not own unless it is
    // listed itself.
    EXPECT_FALSE(settings.isOwnAddress(A(1, 100, 1, 1)));
}

TEST(NameList, CaseInsensitiveAndInReadingOrder) {
    NameList names;
    EXPECT_TRUE(names.add("Keldrun"));
    EXPECT_TRUE(names.add("Areafix"));
    // A name differing only in case is refused, and the spelling added first is the one that
    // stays.
    EXPECT_FALSE(names.add("KELDRUN"));
    EXPECT_TRUE(names.contains("areafix"));
    EXPECT_FALSE(names.contains("areafi"));
    // The order is that of adding, not the alphabet, which would put Areafix first.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"Keldrun", "Areafix"}));
    EXPECT_TRUE(names.remove("keldrun"));
    EXPECT_FALSE(names.remove("keldrun"));
    EXPECT_EQ(names.size(), 1u);
}

}  // namespace
}  // namespace keldrun
