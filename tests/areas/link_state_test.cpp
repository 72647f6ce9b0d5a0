// Linking and unlinking one node on one area: every transition of the link
// state with its "from" and "to" texts, which configuration files it marks
// changed, when the line reaches the reply, and the own system's keep and
// passthru moves. Rescans are run here for their refusals; the command itself
// runs in the whole-program tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "areas/operations.h"
#include "model/flags.h"
#include "model/output.h"

namespace keldrun {
namespace {

NetAddress addr(const char* text) { return parseFullAddress(text); }

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetOutput();
        setScreenMask(0);
        settings.addresses.appendUnique(addr("2:240/1"));
        area.tag = "OS2.GER";
        area.kind = Managed | Echo | InSquishCfg | InMainCfg;
        node.address = addr("2:240/10");
        own.address = addr("2:240/1");
    }
    void TearDown() override { resetOutput(); }

    std::optional<std::uint16_t> stateOf(const NodeDef& n) const {
        const AreaLink* link = area.links.findAddress(n.address);
        return link ? std::optional<std::uint16_t>(link->state) : std::nullopt;
    }

    Settings settings;
    Reply reply;
    RunState run;
    AreaDef area;
    NodeDef node, own;
};

// One row: the state before (0 = not linked), the call, and what must follow.
struct Transition {
    std::uint16_t before;
    int op;                     // 1 link full, 2 link read-only, 3 unlink (mode 1), 4 unlink (mode 2)
    int after;                  // state after, 0 = not linked
    const char* line;           // the result line
    bool changed;
    bool mainFile;
    bool squishFile;
};

// "from" padded after the tag: "OS2.GER" is 7 characters, padded to 20.
#define TAG "OS2.GER              "

const Transition transitions[] = {
    {0, 1, 1, TAG "abgeschaltet --> aktiv", true, false, true},
    {0, 2, 5, TAG "abgeschaltet --> nur Lesen", true, false, true},
    {0, 3, 0, TAG "abgeschaltet --> abgeschaltet", false, false, false},
    {0, 4, 0, TAG "abgeschaltet --> abgeschaltet", false, false, false},
    {1, 1, 1, TAG "aktiv --> aktiv", false, false, false},
    {1, 2, 5, TAG "aktiv --> nur Lesen", true, false, true},
    {1, 3, 0, TAG "aktiv --> abgeschaltet", true, false, true},
    {2, 1, 1, TAG "passiv --> aktiv", true, true, true},
    {2, 2, 5, TAG "passiv --> nur Lesen", true, true, true},
    {2, 3, 0, TAG "passiv --> abgeschaltet", true, true, true},
    {4, 1, 1, TAG "nur Lesen --> aktiv", true, false, true},
    {4, 2, 5, TAG "nur Lesen --> nur Lesen", false, false, false},
    {5, 1, 1, TAG "nur Lesen --> aktiv", true, false, true},
    {5, 2, 5, TAG "nur Lesen --> nur Lesen", false, false, false},
    {5, 4, 0, TAG "nur Lesen --> abgeschaltet", true, false, true},
    // A node named several times on one SQUISH.CFG line: shown as active,
    // normalised as a change; its Passive bit also stood in the main file.
    {3, 1, 1, TAG "aktiv --> aktiv", true, true, true},
    {6, 2, 5, TAG "aktiv --> nur Lesen", true, true, true},
    {7, 3, 0, TAG "aktiv --> abgeschaltet", true, true, true},
};

TEST_F(LinkTest, EveryTransitionOfOneNodesLink) {
    for (const Transition& t : transitions) {
        for (bool alwaysReport : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "before " << t.before << " op " << t.op
                                              << " alwaysReport " << alwaysReport);
            area.links.clear();
            if (t.before != 0) area.links.insertSorted(node.address, t.before);
            run.mainConfigChanged = run.squishConfigChanged = false;
            reply.text.clear();

            const LinkMode mode = (t.op == 1 || t.op == 3) ? FullAccess : ReadAccess;
            const int result = t.op <= 2 ? linkNode(settings, run, reply, area, node, mode, alwaysReport)
                                         : unlinkNode(run, reply, area, node, mode, alwaysReport);

            EXPECT_EQ(stateOf(node).value_or(0), t.after);
            EXPECT_EQ(run.mainConfigChanged, t.mainFile);
            EXPECT_EQ(run.squishConfigChanged, t.squishFile);
            const bool reported = t.changed || alwaysReport;
            EXPECT_EQ(result, reported ? 1 : 0);
            EXPECT_EQ(reply.text, reported ? std::string(t.line) + "\r" : "");
        }
    }
}

TEST_F(LinkTest, OwnSystemKeepsAndPassesThroughTheArea) {
    struct Case {
        bool passthru;
        std::uint16_t ownLink;   // 0 none
        bool link;               // linkNode, else unlinkNode
        const char* line;
        bool passthruAfter, mainFile, squishFile;
    };
    const Case cases[] = {
        {true, 0, true, TAG "passthru --> aktiv", false, false, true},
        {false, 0, true, TAG "aktiv --> aktiv", false, false, false},
        {true, 2, true, TAG "passiv --> aktiv", false, true, true},
        {false, 2, true, TAG "passiv --> aktiv", false, true, false},
        {false, 0, false, TAG "aktiv --> passthru", true, false, true},
        {true, 0, false, TAG "passthru --> passthru", true, false, false},
        {true, 2, false, TAG "passiv --> passthru", true, true, false},
        // Should SQUISH.CFG name the own address, that file loses it too.
        {false, 1, true, TAG "passiv --> aktiv", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        area.links.clear();
        area.kind = Managed | Echo | (c.passthru ? std::uint32_t(Passthru) : 0u);
        if (c.ownLink) area.links.insertSorted(own.address, c.ownLink);
        run.mainConfigChanged = run.squishConfigChanged = false;
        reply.text.clear();

        if (c.link) linkNode(settings, run, reply, area, own, OwnSystem, true);
        else unlinkNode(run, reply, area, own, OwnSystem, true);

        EXPECT_EQ((area.kind & Passthru) != 0, c.passthruAfter);
        EXPECT_FALSE(stateOf(own));
        EXPECT_EQ(run.mainConfigChanged, c.mainFile);
        EXPECT_EQ(run.squishConfigChanged, c.squishFile);
        EXPECT_EQ(reply.text, std::string(c.line) + "\r");
    }
}

TEST_F(LinkTest, LinkingClearsTheUFlagWithoutMarkingAFile) {
    area.flags = AreaPlusU | AreaPlusR;
    area.links.insertSorted(node.address, Active);
    EXPECT_EQ(linkNode(settings, run, reply, area, node, FullAccess, false), 0);
    EXPECT_EQ(area.flags, static_cast<std::uint32_t>(AreaPlusR));
    EXPECT_FALSE(run.mainConfigChanged);
    EXPECT_FALSE(run.squishConfigChanged);
    // Unlinking leaves it.
    area.flags = AreaPlusU;
    unlinkNode(run, reply, area, node, FullAccess, false);
    EXPECT_EQ(area.flags, static_cast<std::uint32_t>(AreaPlusU));
}

// A tosser that knows only its own nodes gets no link to another one; a
// link it already carries, or a known node, is changed as ever.
TEST_F(LinkTest, NodeTheTosserDoesNotKnowIsNotLinked) {
    settings.crashmailCfg = "crashmail.prefs";
    settings.tosserNodesListed = true;
    for (std::uint16_t before : {0, int(Passive)}) {
        area.links.clear();
        if (before) area.links.insertSorted(node.address, before);
        reply.text.clear();
        EXPECT_EQ(linkNode(settings, run, reply, area, node, FullAccess, false), 1);
        EXPECT_EQ(reply.text,
                  TAG "Zugriff verweigert , kein NODE in crashmail.prefs\r");
        EXPECT_EQ(stateOf(node), before ? std::optional<std::uint16_t>(before) : std::nullopt);
        EXPECT_FALSE(run.squishConfigChanged);
    }
    area.links.clear();
    area.links.insertSorted(node.address, Active);
    linkNode(settings, run, reply, area, node, ReadAccess, false);
    EXPECT_EQ(stateOf(node), Active | ReadOnly);

    settings.tosserNodes.insertSorted(node.address);
    area.links.clear();
    linkNode(settings, run, reply, area, node, FullAccess, false);
    EXPECT_EQ(stateOf(node), Active);
}

TEST_F(LinkTest, ALongTagIsNotCut) {
    area.tag = "COMP.OS.OS2.PROGRAMMING.MISC";
    linkNode(settings, run, reply, area, node, FullAccess, false);
    EXPECT_EQ(reply.text, "COMP.OS.OS2.PROGRAMMING.MISC abgeschaltet --> aktiv\r");
}

TEST_F(LinkTest, LinkModesFollowTheAccessCode) {
    EXPECT_EQ(linkModeFor(AccessReadManaged), ReadAccess);
    EXPECT_EQ(linkModeFor(AccessFullManaged), FullAccess);
    EXPECT_EQ(linkModeFor(AccessOwnManaged), OwnSystem);
    for (AccessCode code : {AccessNotLinkable, AccessNoGroup, AccessLevelTooLow,
                            AccessReadOffered, AccessFullOffered, AccessOwnOffered})
        EXPECT_FALSE(linkModeFor(code)) << code;
}

// Refusals come in this order: permission flags, the missing setting, the
// link. The command is never run for them.
TEST_F(LinkTest, RescanRefusals) {
    struct Case {
        std::uint32_t areaFlags, nodeFlags;
        bool command;
        std::uint16_t link;  // 0 none
        int result;
        const char* line;
    };
    const std::uint32_t R = AreaPlusR, nR = nodeFlagPlusBit('R');
    const Case cases[] = {
        {0, nR, true, 1, RescanRefused, TAG "Rescan verweigert"},
        {R, 0, true, 1, RescanRefused, TAG "Rescan verweigert"},
        {0, 0, true, 0, RescanRefused, TAG "Rescan verweigert"},
        {R, nR, false, 1, RescanRefused, TAG "Rescan verweigert"},
        {R, nR, true, 0, RescanNotLinked, TAG "ist abgeschaltet , Rescan verweigert"},
        {R, nR, true, 2, RescanPassive, TAG "ist passiv , Rescan verweigert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        area.flags = c.areaFlags;
        node.nodeFlags = c.nodeFlags;
        area.links.clear();
        if (c.link) area.links.insertSorted(node.address, c.link);
        // A command that would leave a mark if it ever ran.
        settings.rescanCommand = c.command ? std::optional<std::string>("exit 99 #") : std::nullopt;
        reply.text.clear();
        EXPECT_EQ(rescanArea(settings, run, reply, area, node), c.result);
        EXPECT_EQ(reply.text, std::string(c.line) + "\r");
    }
}

TEST_F(LinkTest, RescanExitCodesAndSignals) {
    area.flags = AreaPlusR;
    node.nodeFlags = nodeFlagPlusBit('R');
    area.links.insertSorted(node.address, Active | ReadOnly);
    const std::pair<const char*, const char*> cases[] = {
        {"exit 0 #", TAG "Rescan durchgef\x81hrt"},
        {"exit 2 #", TAG "Rescan durchgef\x81hrt"},
        {"exit 1 #", TAG "System meldet Fehler beim Rescan : 1"},
        {"kill -TERM $$ #", TAG "System meldet Fehler beim Rescan : 143"},
        {"/nonexistent/rescan", TAG "System meldet Fehler beim Rescan : 127"},
    };
    for (const auto& [command, line] : cases) {
        SCOPED_TRACE(command);
        settings.rescanCommand = command;
        reply.text.clear();
        EXPECT_EQ(rescanArea(settings, run, reply, area, node), RescanRun);
        EXPECT_EQ(reply.text, std::string(line) + "\r");
    }
}

// A tag that no configuration file could hold (";" would start a comment)
// can still reach the command from memory: it arrives as one argument.
TEST_F(LinkTest, RescanHandsOverTheTagByteForByte) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("keldrun-rescan-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string record = (folder / "args").string();
    area.tag = "A;touch " + (folder / "p1").string() + "$(touch " + (folder / "p2").string() +
               ")`touch " + (folder / "p3").string() + "`|touch " + (folder / "p4").string();
    area.flags = AreaPlusR;
    node.nodeFlags = nodeFlagPlusBit('R');
    area.links.insertSorted(node.address, Active);
    settings.rescanCommand = "printf '%s|' >'" + record + "'";
    EXPECT_EQ(rescanArea(settings, run, reply, area, node), RescanRun);
    std::ifstream in(record);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), area.tag + "|2:240/10|");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace keldrun
