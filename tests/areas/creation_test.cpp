// Creating areas: the names of new message bases in the three naming modes,
// numbered names for taken and unsafe ones, what a new area takes from its
// uplink, the settings and an older record, tags that must be refused, bases
// that exist already, the order of an offered area, and the DELETE run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "areas/operations.h"
#include "list_source.h"
#include "model/flags.h"
#include "model/output.h"
#include "msgbase/msgbase.h"

namespace keldrun {
namespace {

namespace fs = std::filesystem;

NetAddress addr(const char* text) { return parseFullAddress(text); }

// Each test gets a new fixture object, so settings, reply and run start afresh, and a folder tree
// of its own. The tests create real message bases on disk, which is why the message library is
// open for the whole of a test.
class CreationTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetOutput();
        setScreenMask(0);
        // The process number and the test name keep test programs running at the same time out of
        // each other's folders. The remove_all below clears what an interrupted run with the same
        // number left behind, since several tests expect an empty msg folder.
        root = fs::temp_directory_path() /
               ("keldrun-areas-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "msg");
        // Ends in a slash because the tests put a name straight after it to form the expected
        // path.
        base = (root / "msg").string() + "/";
        settings.addresses.appendUnique(addr("2:240/1"));
        settings.newAreaPath = base;
        settings.newAreaGroup = 'A';
        settings.defaultAreaDescr = "Keine Beschreibung";
        // When this fails, gtest skips the test body but still runs TearDown, so the folder is
        // removed in that case too.
        ASSERT_EQ(msgLibrary().openApi(2, false), 0);
    }
    void TearDown() override {
        msgLibrary().closeApi();
        fs::remove_all(root);
        resetOutput();
    }

    // The new definition goes in front of the earlier ones, so the node added last is met first
    // when the nodes are walked. The default group is the one SetUp gives to new areas.
    NodeDef& addNode(const char* address, const char* groups = "A") {
        auto node = std::make_unique<NodeDef>();
        node->address = addr(address);
        node->groups = groups;
        return settings.nodes.addFront(std::move(node));
    }
    // Adds an area record only; nothing is created on disk. The plain pointer is taken before
    // insertArea gets hold of the owning one, and the caller's reference is good only as long as
    // the record stays in the list.
    AreaDef& addArea(const char* tag, std::uint32_t kind, const std::string& path) {
        auto area = newArea();
        area->tag = tag;
        area->kind = kind;
        area->path = path;
        AreaDef* raw = area.get();
        EXPECT_EQ(settings.areas.insertArea(area), nullptr);
        return *raw;
    }

    Settings settings;
    Reply reply;
    RunState run;
    fs::path root;
    std::string base;
};

TEST_F(CreationTest, NamesInTheThreeModes) {
    struct Case {
        long hpfs;
        const char* tag;
        const char* name;
    };
    const Case cases[] = {
        {0, "OS2.GER", "OS2GER"},
        {0, "COMP.OS.OS2.PROGRAMMING", "COMPOSOS"},
        {0, "R&D-NEWS", "R&D-NEWS"},
        {0, "A,B+C=D[E];F", "ABCDEF"},
        {1, "OS2.GER", "OS2.GER"},
        {1, "R&D-NEWS", "RDNEWS"},
        {1, "COMP.OS.OS2.PROGRAMMING", "COMP.OS.OS2.PROGRAMMING"},
        {2, "OS2.GER", "OS2_GER"},
        // A mode the setting does not know stands for short names.
        {3, "OS2.GER", "OS2GER"},
        // Separators, wildcards and control bytes never reach a name.
        {1, "a/b\\c:d*e?f\"g<h>i|j\x01k", "abcdefghijk"},
        {0, "UML.\x84\x94\x81", "UML\x84\x94\x81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        settings.hpfsSupport = c.hpfs;
        // No area is in the list here, so no name is taken. The call reserves nothing either:
        // OS2.GER gives OS2GER in mode 0 and again in the later row with mode 3.
        EXPECT_EQ(makeAreaPath(settings, run, c.tag, base), base + c.name);
    }
}

TEST_F(CreationTest, TakenAndUnsafeNamesAreNumbered) {
    addArea("OS2.GER", Managed | Echo, base + "OS2GER");
    addArea("X1", Managed | Echo, base + "0012");
    addArea("X2", Managed | Echo, base + "0007abc");
    // Not managed: neither its name nor its number counts.
    addArea("OLD", FromOldAreasCfg, base + "0099");
    EXPECT_EQ(makeAreaPath(settings, run, "OS2.GER", base), base + "0013");
    // The name would be os2ger, which differs from the taken OS2GER only in case and still counts
    // as taken. The number is 0013 again because the call before did not use it up.
    EXPECT_EQ(makeAreaPath(settings, run, "os2.ger", base), base + "0013");
    EXPECT_EQ(makeAreaPath(settings, run, "OLD", base), base + "OLD");
    // The tosser's bad mail folder is never shared by an echo area.
    addArea("BADMAIL", InSquishCfg | Bad, base + "BADMAIL");
    // This area lacks the Managed bit, yet its path counts, unlike that of OLD above. BAD.MAIL
    // without its dot would be exactly that folder.
    EXPECT_EQ(makeAreaPath(settings, run, "BAD.MAIL", base), base + "0013");

    // With no areas in the list numbering starts at 0001. In mode 1 the tags . and .. would
    // survive as names of the folder itself and its parent, while --, / and & lose every
    // character. In mode 0 the dots go as well, so ... leaves an empty name.
    Settings empty;
    empty.hpfsSupport = 1;
    for (const char* tag : {".", "..", "--", "/", "&"})
        EXPECT_EQ(makeAreaPath(empty, run, tag, base), base + "0001") << tag;
    empty.hpfsSupport = 0;
    EXPECT_EQ(makeAreaPath(empty, run, "...", base), base + "0001");
}

// The write-back deletes the files of an area removed in this run after the
// commands: a base created in the same run must never have its path.
TEST_F(CreationTest, AnAreaRemovedInThisRunKeepsItsPath) {
    // Neither area is managed, so it is the Deleted bit that makes them count. OS2GER is therefore
    // taken, and the highest number in use is 0004, which leads to 0005.
    addArea("OS2.GER", FromOldAreasCfg | Deleted | Echo, base + "OS2GER");
    addArea("FIDO.GER", FromOldAreasCfg | Deleted | Echo, base + "0004");
    EXPECT_EQ(makeAreaPath(settings, run, "OS2.GER", base), base + "0005");
}

TEST_F(CreationTest, ANewAreaTakesItsValues) {
    // The options end up in different places: -$ sets SquishFormat, -$m500 the message limit, -0
    // sets Passthru, and -p2:2/2 is kept as text in squishOptions.
    settings.newAreaFlags = "-$ -$m500 -0 -p2:2/2";
    settings.defaultAreaFlags = AreaPlusR;
    settings.newAreaNodes.insertSorted(addr("2:240/5"));
    settings.newAreaNodes.insertSorted(addr("2:240/20"));
    NodeDef& uplink = addNode("2:240/5");
    uplink.nodeFlags = NodeHasAlternate;
    uplink.alternate = addr("2:240/1.7");

    AreaDef* area = createArea(settings, run, reply, "New.Area", std::nullopt, uplink);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->kind, static_cast<std::uint32_t>(0x42B | Passthru | SquishFormat | OwnAka));
    EXPECT_EQ(area->tag, "New.Area");
    EXPECT_EQ(area->path, base + "NewArea");
    EXPECT_EQ(area->maxMsgs, 500);
    EXPECT_EQ(area->days, -1);
    // The plain -$ is held by the format bit; written once, as on a tosser line.
    EXPECT_EQ(area->squishOptions, "-p2:2/2 ");
    EXPECT_EQ(area->uplink, addr("2:240/5"));
    // The alternate address of the uplink becomes the area's own address because NodeHasAlternate
    // is set; OwnAka in the kind goes with it.
    EXPECT_EQ(area->aka, addr("2:240/1.7"));
    // The uplink is linked too, and only once although NEWAREANODES also names it. The list is in
    // short form: 20 stands for 2:240/20, as net and zone carry over from the address before.
    EXPECT_EQ(formatAddressList(area->links), "2:240/5 20 ");
    for (const AreaLink& link : area->links) EXPECT_EQ(link.state, Active);
    EXPECT_EQ(area->description, "Keine Beschreibung");
    // AreaPlusU is added to the default flags. It matters later: the DELETE run leaves an area
    // with this flag alone, so a new area is not removed at once.
    EXPECT_EQ(area->flags, static_cast<std::uint32_t>(AreaPlusR | AreaPlusU));
    EXPECT_EQ(area->group, 'A');
    EXPECT_TRUE(run.squishConfigChanged);
    EXPECT_TRUE(run.mainConfigChanged);
    EXPECT_TRUE(run.notifyPending);
    EXPECT_EQ(settings.areas.find("NEW.AREA"), area);
    // The base is created even though the area is passthru.
    EXPECT_TRUE(fs::exists(base + "NewArea.sqd"));
}

// The values of the uplink replace the general ones; they are not merged. So -$ is not in force
// beside -f, and 2:240/20 from the general list is not linked.
TEST_F(CreationTest, TheUplinksOwnSettingsComeFirst) {
    settings.newAreaFlags = "-$";
    settings.newAreaNodes.insertSorted(addr("2:240/20"));
    NodeDef& uplink = addNode("2:240/5");
    uplink.newAreaPath = base + "up/";
    uplink.newAreaFlags = "-f";
    uplink.newAreaGroup = 'C';
    uplink.newAreaNodes.insertSorted(addr("2:240/30"));
    uplink.nodeFlags = nodeFlagPlusBit('K');   // flags, but no alternate address

    AreaDef* area = createArea(settings, run, reply, "UP.AREA", "Von oben", uplink);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->path, base + "up/UPAREA");
    EXPECT_EQ(area->kind & (SquishFormat | SquishOptionF), static_cast<std::uint32_t>(SquishOptionF));
    EXPECT_EQ(area->group, 'C');
    EXPECT_EQ(area->description, "Von oben");
    EXPECT_FALSE(area->aka);
    EXPECT_EQ(formatAddressList(area->links), "2:240/5 30 ");
    // The folder up did not exist before, so createArea has to make the missing parent as well.
    // Without SquishFormat the base is a directory, not an .sqd file.
    EXPECT_TRUE(fs::is_directory(base + "up/UPAREA"));
}

TEST_F(CreationTest, AnOlderRecordGivesItsValuesAndGoes) {
    AreaDef& old = addArea("OS2.GER", FromOldAreasCfg | Echo, "/old/os2ger");
    old.description = "OS/2 deutsch";
    old.flags = AreaPlusD | AreaMinusR;
    old.group = 'B';
    NodeDef& uplink = addNode("2:240/5");
    // An empty description counts as none given, so the older record's text is used, ahead of the
    // default description. The tag is found regardless of case but takes the new spelling. Only
    // one record remains afterwards, so old must not be used after this call.
    AreaDef* area = createArea(settings, run, reply, "os2.ger", "", uplink);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(settings.areas.size(), 1u);
    EXPECT_EQ(settings.areas.find("OS2.GER"), area);
    EXPECT_EQ(area->tag, "os2.ger");
    EXPECT_EQ(area->description, "OS/2 deutsch");
    EXPECT_EQ(area->flags, static_cast<std::uint32_t>(AreaPlusD | AreaMinusR | AreaPlusU));
    EXPECT_EQ(area->group, 'B');
}

TEST_F(CreationTest, TagsTheConfigurationCannotCarryAreRefused) {
    NodeDef& uplink = addNode("2:240/5");
    // One character over the limit; the last check of this test shows that a tag of exactly
    // maxTagLength is accepted.
    const std::string tooLong(maxTagLength + 1, 'A');
    for (const std::string& tag : {std::string("BAD TAG"), std::string("BAD;TAG"),
                                   std::string("BAD%TAG"), std::string("BAD\"TAG"),
                                   std::string("BAD\rTAG"), std::string("BAD\tTAG"),
                                   std::string("MASK.*"), std::string("MASK.??"),
                                   std::string(), tooLong}) {
        SCOPED_TRACE(tag);
        // createArea appends to the reply, so the text is emptied to see the answer to this tag
        // alone.
        reply.text.clear();
        EXPECT_EQ(createArea(settings, run, reply, tag, std::nullopt, uplink), nullptr);
        EXPECT_EQ(reply.text.rfind("Fehler: Ung\x81ltiger Areaname abgelehnt, ", 0), 0u);
        // One line: a control byte of the tag never starts another.
        EXPECT_EQ(reply.text.find('\r'), reply.text.size() - 1);
    }
    // A refusal must come before anything is changed: no record, no change flag that would cause
    // files to be rewritten, and no base on disk.
    EXPECT_TRUE(settings.areas.empty());
    EXPECT_FALSE(run.squishConfigChanged || run.mainConfigChanged ||
                 run.notifyPending);
    EXPECT_TRUE(fs::is_empty(root / "msg"));
    EXPECT_NE(createArea(settings, run, reply, std::string(maxTagLength, 'A'), std::nullopt, uplink), nullptr);
}

// crashmail cuts tags and paths after 79 characters: such an area would be
// another one there. It stores *.MSG folders, whatever NEWAREAFLAGS says.
TEST_F(CreationTest, CrashmailGetsNoAreaItWouldCutAndNoSquishBase) {
    NodeDef& uplink = addNode("2:240/5");
    settings.crashmailCfg = "crashmail.prefs";
    settings.newAreaFlags = "-$ -$m500";
    // The length below is computed in unsigned numbers, so base must be shorter than the limit.
    // With a base of 74 characters longPath gets 6 letters, and the whole path has 80, one too
    // many.
    ASSERT_LT(base.size(), 79u);
    const std::string longPath(79 - base.size() + 1, 'P');
    for (const std::string& tag : {std::string(80, 'T'), longPath}) {
        reply.text.clear();
        EXPECT_EQ(createArea(settings, run, reply, tag, std::nullopt, uplink), nullptr);
        // The size tells the two cases apart: the first tag has 80 characters and fails as a name,
        // while longPath is shorter, so only its full path is refused.
        EXPECT_EQ(reply.text, tag.size() == 80
                                           ? "Fehler: Ung\x81ltiger Areaname abgelehnt, " + tag + "\r"
                                           : "Fehler: Pfad zu lang, Area abgelehnt, " + base +
                                                 longPath + "\r");
    }
    EXPECT_TRUE(settings.areas.empty());
    EXPECT_TRUE(fs::is_empty(root / "msg"));

    // A relative NEWAREAPATH is made whole first: crashmail's own paths are
    // absolute, and it refuses two areas of one path.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    settings.newAreaPath = "msg/";
    addArea("OS2.GER", InSquishCfg | Echo, base + "OS2GER");
    // From inside root, msg/OS2GER is the same place as the absolute path of OS2.GER. Only after
    // the path is made absolute does the comparison find it taken, which gives 0001.
    const AreaDef* numbered = createArea(settings, run, reply, "OS2GER", std::nullopt, uplink);
    settings.areas.removeArea(&*settings.areas.find("OS2.GER"));
    // The working directory belongs to the whole process, so it is restored before the checks that
    // could end this test early.
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(numbered->path, base + "0001");
    settings.newAreaPath = base;

    // One letter less makes the path exactly 79 characters, which is accepted. The -$ is dropped
    // for crashmail, but the limit from -$m500 still applies.
    const AreaDef* created = createArea(settings, run, reply, longPath.substr(1), std::nullopt, uplink);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->kind & SquishFormat, 0u);
    EXPECT_EQ(created->maxMsgs, 500);
    EXPECT_TRUE(fs::is_directory(created->path));
}

// createMessageBase must tell an existing base from a new one and leave its contents alone, for
// both storage forms. The area is a local record that is never put into the settings.
TEST_F(CreationTest, AnExistingBaseIsUsedAsItStands) {
    AreaDef area;
    area.kind = SquishFormat;
    area.path = base + "kept";
    area.maxMsgs = 10;
    {
        std::unique_ptr<MsgArea> existing = msgLibrary().openArea(area.path, AreaCreate, AreaTypeSquish);
        ASSERT_TRUE(existing);
        std::unique_ptr<MsgMessage> msg = existing->openMsg(MsgCreate, 0);
        MsgHeader header{};
        header.setSubject("keep me");
        ASSERT_EQ(msg->write(header, "text\r", ""), 0);
        EXPECT_EQ(msg->close(), 0);
        EXPECT_EQ(existing->close(), 0);
    }
    // Taken after the message and the area are closed, so that the size is final; an emptied or
    // newly created base would show up as a different size.
    const auto sizeBefore = fs::file_size(area.path + ".sqd");
    EXPECT_EQ(createMessageBase(settings, area), BaseExisted);
    EXPECT_EQ(fs::file_size(area.path + ".sqd"), sizeBefore);

    area.kind = 0;
    area.path = base + "folder";
    fs::create_directories(area.path);
    std::ofstream(area.path + "/5.msg") << "x";
    EXPECT_EQ(createMessageBase(settings, area), BaseExisted);
    EXPECT_TRUE(fs::exists(area.path + "/5.msg"));

    area.path = base + "new";
    EXPECT_EQ(createMessageBase(settings, area), BaseCreated);
    EXPECT_TRUE(fs::is_directory(area.path));
}

TEST_F(CreationTest, OrderingFromTheFirstUplinkTheRequesterMayUse) {
    ListSource source;
    source.files["up1.lst"] = "OFFERED.AREA \"Angeboten\"\r\n";
    source.files["up2.lst"] = "OFFERED.AREA \"Auch hier\"\r\nOTHER\r\n";
    // The lists are read newest definition first: 2:240/6 offers first, but
    // its new areas would be of a group the requester lacks.
    NodeDef& up1 = addNode("2:240/5");
    up1.areasBbs = "up1.lst";
    up1.newAreaGroup = 'B';
    NodeDef& up2 = addNode("2:240/6");
    up2.areasBbs = "up2.lst";
    up2.newAreaGroup = 'X';
    // The group letter is compared without regard to case: b admits the new areas of 2:240/5 in
    // group B, but not those of 2:240/6 in group X.
    NodeDef& requester = addNode("2:240/10", "b");

    // An area nobody offers yields null and adds neither a reply line nor a request; the exact
    // reply text and the queue size checked below would show either.
    EXPECT_EQ(orderArea(settings, run, reply, "NOSUCH", requester, source), nullptr);
    AreaDef* area = orderArea(settings, run, reply, "offered.area", requester, source);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->tag, "offered.area");
    EXPECT_EQ(area->uplink, addr("2:240/5"));
    EXPECT_EQ(area->group, 'B');
    ASSERT_EQ(run.linkRequestQueue.size(), 1u);
    const LinkRequest& request = *run.linkRequestQueue.begin();
    EXPECT_EQ(request.destination, addr("2:240/5"));
    EXPECT_FALSE(request.sender);
    EXPECT_EQ(request.text, "+offered.area\r");
    EXPECT_EQ(reply.text, "offered.area         automatisch bestellt\r");
    // The ordered area leaves the list of available ones, although both uplinks offered it; what
    // else was read from the lists stays.
    EXPECT_EQ(settings.availableAreas.find("OFFERED.AREA"), nullptr);
    EXPECT_NE(settings.availableAreas.find("OTHER"), nullptr);
}

// The DELETE run, one area per row.
TEST_F(CreationTest, DeleteRunRemovesPassthruAreasWithoutDownlink) {
    struct Case {
        const char* tag;
        std::uint32_t kind;
        std::uint32_t flags;
        std::initializer_list<const char*> links;
        const char* uplink;   // nullptr: none recorded
        bool removed;
    };
    // A row is removed when it is managed, is passthru or has AreaPlusD, lacks AreaPlusU and has
    // exactly one link. That link need not be the uplink, as I.OTHER shows, and an area with no
    // link at all stays.
    const std::uint32_t pass = Managed | Echo | Passthru;
    const Case cases[] = {
        {"A.PASS", pass, 0, {"2:240/5"}, "2:240/5", true},
        {"B.UFLAG", pass, AreaPlusU, {"2:240/5"}, "2:240/5", false},
        {"C.NOLINK", pass, 0, {}, "2:240/5", false},
        {"D.TWO", pass, 0, {"2:240/5", "2:240/10"}, "2:240/5", false},
        {"E.KEPT", Managed | Echo, 0, {"2:240/5"}, "2:240/5", false},
        {"F.KEPTD", Managed | Echo, AreaPlusD, {"2:240/5"}, "2:240/5", true},
        {"G.OWNUP", pass, 0, {"2:240/5"}, "2:240/1", true},
        {"H.NOUP", pass, 0, {"2:240/6"}, nullptr, true},
        {"I.OTHER", pass, 0, {"2:240/10"}, "2:240/5", true},
        {"J.OLD", FromOldAreasCfg | Echo | Passthru, 0, {"2:240/5"}, "2:240/5", false},
    };
    addNode("2:240/5");
    addNode("2:240/6");
    addNode("2:240/1");
    for (const Case& c : cases) {
        AreaDef& area = addArea(c.tag, c.kind, base + c.tag);
        area.flags = c.flags;
        for (const char* link : c.links) area.links.insertSorted(addr(link), Active);
        if (c.uplink) area.uplink = addr(c.uplink);
    }
    // Only this row has an own address, so that its request must carry it as the sender.
    settings.areas.find("I.OTHER")->aka = addr("2:240/1.7");
    settings.newAreaNotifyEcho.add("a.pass");
    settings.newAreaNotifyEcho.add("HUB.INFO");

    deletePassthruAreas(settings, run);

    for (const Case& c : cases) {
        const AreaDef* area = settings.areas.find(c.tag);
        // A removed area keeps its record with the Deleted bit, and of the four bits tested below
        // only FromOldAreasCfg is left. Its path thus stays known, which makeAreaPath relies on to
        // avoid it.
        ASSERT_NE(area, nullptr);
        EXPECT_EQ((area->kind & Deleted) != 0, c.removed) << c.tag;
        if (c.removed) {
            EXPECT_EQ(area->kind & (Managed | InSquishCfg | InMainCfg | FromOldAreasCfg),
                      static_cast<std::uint32_t>(FromOldAreasCfg))
                << c.tag;
        }
    }
    EXPECT_EQ(settings.areas.find("H.NOUP")->uplink, addr("2:240/6"));
    // One request per sender: A and F without one, I from its own address.
    std::vector<std::string> requests;
    // The requests are turned into text with a minus for a missing sender. G.OWNUP has none, since
    // its uplink is one of our own addresses, while H.NOUP asks its only link, which has become
    // its uplink.
    for (const LinkRequest& request : run.linkRequestQueue)
        requests.push_back(formatAddress(request.destination) + " " +
                           (request.sender ? formatAddress(*request.sender) : "-") + " " +
                           request.text);
    EXPECT_EQ(requests, (std::vector<std::string>{"2:240/5 - -A.PASS\r", "2:240/5 - -F.KEPTD\r",
                                                  "2:240/6 - -H.NOUP\r",
                                                  "2:240/5 2:240/1.7 -I.OTHER\r"}));
    // The entry a.pass goes with the area A.PASS, whatever its case; HUB.INFO names no removed
    // area and stays.
    EXPECT_EQ(std::vector<std::string>(settings.newAreaNotifyEcho.begin(),
                                       settings.newAreaNotifyEcho.end()),
              std::vector<std::string>{"HUB.INFO"});
    EXPECT_TRUE(run.mainConfigChanged && run.squishConfigChanged);
}

}  // namespace
}  // namespace keldrun
