// The area list and the Squish options of new areas.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/area.h"
#include "model/text.h"

namespace keldrun {
namespace {

AreaDef* add(AreaList& list, const std::string& tag, std::uint32_t kind = Echo) {
    auto area = newArea();
    area->tag = tag;
    area->kind = kind;
    AreaDef* raw = area.get();
    EXPECT_EQ(list.insertArea(area), nullptr) << tag;
    return raw;
}

std::vector<std::string> tagsOf(const AreaList& list) {
    std::vector<std::string> tags;
    for (const AreaDef& area : list) tags.push_back(area.tag);
    return tags;
}

TEST(AreaList, KeepsTagsOnceInCaseInsensitiveOrder) {
    AreaList list;
    add(list, "b.local");
    add(list, "OS2.GER");
    add(list, "A_AREA");
    add(list, "_FIRST");  // '_' sorts before the lowered letters
    EXPECT_EQ(tagsOf(list), (std::vector<std::string>{"_FIRST", "A_AREA", "b.local", "OS2.GER"}));

    auto again = newArea();
    again->tag = "os2.ger";
    AreaDef* present = list.insertArea(again);
    ASSERT_NE(present, nullptr);
    EXPECT_EQ(present->tag, "OS2.GER");
    ASSERT_NE(again, nullptr);  // still the caller's
    EXPECT_EQ(list.size(), 4u);
}

TEST(AreaList, FindAreaByTagAndMask) {
    AreaList list;
    AreaDef* net = add(list, "NETMAIL", Net | InSquishCfg);
    AreaDef* os2 = add(list, "OS2.GER", Echo | InSquishCfg | InMainCfg);
    AreaDef* bad = add(list, "BAD", Bad | InSquishCfg);

    struct Case {
        const char* tag;
        std::uint32_t mask;
        int result;
        AreaDef* found;
    };
    const Case cases[] = {
        {"os2.ger", 0, 0, os2},
        {"OS2.GER", Echo | InMainCfg, 0, os2},
        {"os2.ger", Net, 1, nullptr},       // tag matches, kind does not
        {"os2.gerx", 0, 1, nullptr},
        {"", Net, 0, net},                  // no tag: first area with the bits
        {"", Bad, 0, bad},
        {"", Dupe, 1, nullptr},
        {"", 0, 2, nullptr},                // neither tag nor mask
    };
    for (const Case& c : cases) {
        AreaDef* found = os2;  // overwritten on every path
        EXPECT_EQ(list.findArea(c.tag, c.mask, &found), c.result) << c.tag << " " << c.mask;
        EXPECT_EQ(found, c.found) << c.tag << " " << c.mask;
    }
    AreaDef* found = nullptr;
    EXPECT_EQ(AreaList{}.findArea("", 0, &found), 1);
    EXPECT_EQ(list.find("bad"), bad);
}

TEST(AreaList, RemoveAndRename) {
    AreaList list;
    add(list, "ALPHA");
    AreaDef* beta = add(list, "BETA");
    add(list, "GAMMA");

    auto owned = list.extract(beta);
    ASSERT_EQ(owned.get(), beta);
    owned->tag = "ZETA";
    EXPECT_EQ(list.insertArea(owned), nullptr);
    EXPECT_EQ(tagsOf(list), (std::vector<std::string>{"ALPHA", "GAMMA", "ZETA"}));
    EXPECT_EQ(list.find("beta"), nullptr);

    list.removeArea(list.find("gamma"));
    EXPECT_EQ(tagsOf(list), (std::vector<std::string>{"ALPHA", "ZETA"}));

    // A tag changed in place (instead of through extract) still lets the area go.
    AreaDef* alpha = list.find("ALPHA");
    alpha->tag = "OMEGA";
    list.removeArea(alpha);
    EXPECT_EQ(tagsOf(list), (std::vector<std::string>{"ZETA"}));
}

// Lookups in file order take a shortcut from the area found last; it must
// never lead to a wrong or a released area, whatever happened in between.
TEST(AreaList, FindInAnyOrderAroundRemovalsAndMoves) {
    AreaList list;
    for (const char* tag : {"D", "B", "A", "C", "E"}) add(list, tag);
    for (const char* tag : {"a", "b", "c", "d", "e", "b", "a", "e", "x", "c", "d"}) {
        AreaDef* found = list.find(tag);
        if (std::string(tag) == "x") {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr) << tag;
        EXPECT_TRUE(equalNoCase(found->tag, tag)) << tag;
    }
    ASSERT_NE(list.find("B"), nullptr);
    list.removeArea(list.find("C"));   // the area after the one found last
    EXPECT_EQ(list.find("C"), nullptr);
    ASSERT_NE(list.find("D"), nullptr);
    list.removeArea(list.find("D"));   // the area found last
    ASSERT_NE(list.find("E"), nullptr);
    EXPECT_EQ(list.find("E")->tag, "E");
    add(list, "DD");                   // inserted after the area found last
    ASSERT_NE(list.find("B"), nullptr);
    EXPECT_EQ(list.find("DD")->tag, "DD");

    AreaList moved = std::move(list);
    EXPECT_EQ(moved.find("E")->tag, "E");
    list = std::move(moved);
    EXPECT_EQ(list.find("A")->tag, "A");
    EXPECT_EQ(list.find("B")->tag, "B");
    list.clear();
    EXPECT_EQ(list.find("C"), nullptr);
}

// A large list (its lookups go through the tag index and the steps from the
// last place) against a plain set of tags, through a long mixed run:
// additions in and out of order, lookups in runs of ascending tags with gaps,
// tags in other case, removals, renames and moves.
TEST(AreaList, LargeListAgreesWithItsTagsThroughAMixedRun) {
    AreaList list;
    std::set<std::string> tags;   // lowered
    std::mt19937 random(7);
    auto tagOf = [](unsigned n) {
        char text[16];
        std::snprintf(text, sizeof text, "AREA%05u", n);
        return std::string(text);
    };
    auto lowered = [](std::string text) {
        for (char& c : text) c = lowerAscii(c);
        return text;
    };
    auto check = [&](const std::string& tag) {
        AreaDef* found = list.find(tag);
        if (tags.count(lowered(tag)) == 0) {
            EXPECT_EQ(found, nullptr) << tag;
        } else {
            ASSERT_NE(found, nullptr) << tag;
            EXPECT_TRUE(equalNoCase(found->tag, tag)) << tag;
        }
    };
    for (unsigned n = 0; n < 600; n += 2) {   // in order, as a file is read
        add(list, tagOf(n));
        tags.insert(lowered(tagOf(n)));
    }
    for (int round = 0; round < 4000; ++round) {
        const unsigned n = random() % 700;
        switch (random() % 6) {
        case 0: {   // an ascending run with gaps, as an uplink's list asks
            for (unsigned m = n; m < n + 40; m += 1 + random() % 5) check(tagOf(m));
            break;
        }
        case 1:
            check(tagOf(n));
            check(lowered(tagOf(n)));
            break;
        case 2:
            if (tags.count(lowered(tagOf(n))) == 0) {
                add(list, round % 2 ? tagOf(n) : lowered(tagOf(n)));
                tags.insert(lowered(tagOf(n)));
            }
            break;
        case 3:
            if (AreaDef* area = list.find(tagOf(n))) {
                list.removeArea(area);
                tags.erase(lowered(tagOf(n)));
                check(tagOf(n));
            }
            break;
        case 4: {   // renamed: out, new tag, in again
            const unsigned to = random() % 700;
            AreaDef* area = list.find(tagOf(n));
            if (area == nullptr || tags.count(lowered(tagOf(to)))) break;
            auto owned = list.extract(area);
            owned->tag = tagOf(to);
            EXPECT_EQ(list.insertArea(owned), nullptr);
            tags.erase(lowered(tagOf(n)));
            tags.insert(lowered(tagOf(to)));
            check(tagOf(n));
            check(tagOf(to));
            break;
        }
        default: {
            for (auto it = list.begin(); it != list.end(); ++it)
                if (equalNoCase(it->tag, tagOf(n))) {
                    list.erase(it);
                    tags.erase(lowered(tagOf(n)));
                    check(tagOf(n));
                    break;
                }
            break;
        }
        }
    }
    ASSERT_EQ(list.size(), tags.size());
    std::vector<std::string> listed;
    for (const std::string& tag : tagsOf(list)) listed.push_back(lowered(tag));
    EXPECT_EQ(listed, std::vector<std::string>(tags.begin(), tags.end()));
    for (unsigned n = 0; n < 700; ++n) check(tagOf(n));
    for (unsigned n = 700; n-- > 0;) check(tagOf(n));
}

// The areas whose links hold address, in list order, found by walking them all.
std::vector<std::string> linkedByWalk(const AreaList& list, const NetAddress& address) {
    std::vector<std::string> tags;
    for (const AreaDef& area : list)
        if (area.links.findAddress(address)) tags.push_back(area.tag);
    return tags;
}

// What areasLinkedTo gives, without the areas the node has left (callers
// check the link).
std::vector<std::string> linkedByIndex(const AreaList& list, const NetAddress& address) {
    std::vector<std::string> tags;
    for (const AreaDef* area : list.areasLinkedTo(address))
        if (area->links.findAddress(address)) tags.push_back(area->tag);
    return tags;
}

TEST(AreaList, AreasLinkedToFollowEveryChangeOfTheRun) {
    const NetAddress node{2, 240, 5, 0};
    const NetAddress other{2, 240, 9, 0};
    AreaList list;
    for (const char* tag : {"B.GER", "D.GER", "F.GER", "H.GER"}) {
        AreaDef* area = add(list, tag);
        area->links.insertSorted(other, Active);
        if (tag[0] == 'D' || tag[0] == 'H') area->links.insertSorted(node, Active);
    }
    // Each step changes the list after the index was built by the lookup
    // before it; the lookups must then agree with a walk, in tag order.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"built from the links read", [] {}},
        {"a told link before the others",
         [&] {
             AreaDef* area = list.find("B.GER");
             area->links.insertSorted(node, Active);
             list.noteLink(*area, node);
         }},
        {"a link removed", [&] { list.find("D.GER")->links.removeAddress(node); }},
        {"the same link added again, told",
         [&] {
             AreaDef* area = list.find("D.GER");
             area->links.insertSorted(node, Passive);
             list.noteLink(*area, node);
         }},
        {"a link nobody told of", [&] { list.find("F.GER")->links.insertSorted(node, Active); }},
        {"a told link after an untold one",
         [&] {
             AreaDef* area = list.find("H.GER");
             area->links.removeAddress(node);
             list.find("B.GER")->links.insertSorted(NetAddress{2, 240, 11, 0}, Active);
             area->links.insertSorted(node, Active);
             list.noteLink(*area, node);
         }},
        {"a new area with the link",
         [&] { add(list, "A.GER")->links.insertSorted(node, Active); }},
        {"an area removed", [&] { list.removeArea(list.find("F.GER")); }},
        {"an area renamed to the front",
         [&] {
             std::unique_ptr<AreaDef> moved = list.extract(list.find("H.GER"));
             moved->tag = "0.GER";
             list.insertArea(moved);
         }},
    };
    for (const auto& [what, change] : steps) {
        change();
        EXPECT_EQ(linkedByIndex(list, node), linkedByWalk(list, node)) << what;
        EXPECT_EQ(linkedByIndex(list, other), linkedByWalk(list, other)) << what;
    }
    EXPECT_EQ(linkedByIndex(list, node),
              (std::vector<std::string>{"0.GER", "A.GER", "B.GER", "D.GER"}));
    EXPECT_TRUE(list.areasLinkedTo(NetAddress{2, 240, 77, 0}).empty());
}

TEST(NewArea, LimitsAreNotGiven) {
    const auto area = newArea();
    EXPECT_EQ(area->days, -1);
    EXPECT_EQ(area->maxMsgs, -1);
    EXPECT_EQ(area->skipMsgs, -1);
    EXPECT_EQ(area->kind, 0u);
    EXPECT_TRUE(area->links.empty());
}

TEST(ApplySquishOptions, AbsorbsWhatTheAreaHoldsAndKeepsTheRest) {
    struct Case {
        const char* options;
        const char* remaining;
        std::uint32_t kind;
        int days, maxMsgs, skipMsgs;
    };
    const Case cases[] = {
        {"-0 -f -$d30 -$m500 -$s20 -p2:240/1 -x", "-p2:240/1 -x ",
         Passthru | SquishOptionF | SquishFormat, 30, 500, 20},
        {"-$ -$m500", "", SquishFormat, -1, 500, -1},     // the format bit writes "-$"
        {"-$x9 -F", "-$x9 -F ", SquishFormat, -1, -1, -1},  // case counts
        {"-0\r\n-$m7  \n", "", Passthru | SquishFormat, -1, 7, -1},
        {"", "", 0, -1, -1, -1},
        {"-$d", "", SquishFormat, 0, -1, -1},
    };
    for (const Case& c : cases) {
        auto area = newArea();
        std::string options = c.options;
        applySquishOptions(options, *area);
        EXPECT_EQ(options, c.remaining) << c.options;
        EXPECT_EQ(area->kind, c.kind) << c.options;
        EXPECT_EQ(area->days, c.days) << c.options;
        EXPECT_EQ(area->maxMsgs, c.maxMsgs) << c.options;
        EXPECT_EQ(area->skipMsgs, c.skipMsgs) << c.options;
    }
}

TEST(ApplySquishOptions, TracePrintsTheDollarWords) {
    auto area = newArea();
    std::string options = "-$d30 -$ -x";
    testing::internal::CaptureStdout();
    applySquishOptions(options, *area, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "-$d30 100\nd:30\n-$ 0\n");

    testing::internal::CaptureStdout();
    applySquishOptions(options, *area, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The remaining text is bounded like a line of the tosser's configuration;
// what does not fit is left out word by word, never cut into a wrong option.
TEST(ApplySquishOptions, NeverCutsAWord) {
    std::string options;
    for (int i = 0; i < 60; ++i) options += "-x" + std::to_string(1000 + i) + " ";
    auto area = newArea();
    applySquishOptions(options, *area);
    EXPECT_LE(options.size(), 255u);
    EXPECT_EQ(options.size() % 7, 0u);  // whole "-xNNNN " words only
    EXPECT_EQ(options.substr(0, 7), "-x1000 ");
}

}  // namespace
}  // namespace keldrun
