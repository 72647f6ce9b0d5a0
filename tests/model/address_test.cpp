// Address text forms and address lists.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "model/address.h"
#include "print_address.h"

namespace keldrun {
namespace {

// Checks the address functions with tables of cases, then the lists built on them. One idea joins
// the tests: an address is read or written relative to another, with -1 for a leading part left
// out and the reference supplying it. Parsing, compacting and filling must therefore undo each
// other, and the last test runs that circle over a whole list. The helper below builds the values,
// with point 0 unless one is given.
NetAddress A(int zone, int net, int node, int point = 0) { return {zone, net, node, point}; }

TEST(ParseAddress, ReadsOnTopOfThePreset) {
    struct Case {
        const char* text;
        NetAddress preset;
        NetAddress expected;
    };
    // Parts before the first one written come from the preset, and later ones are replaced. So
    // "100/0" on top of 2:5/6.7 keeps zone 2, takes net 100 and node 0, and resets point 7 to 0.
    const Case cases[] = {
        {"1:100/20.5", A(3, 300, 30, 3), A(1, 100, 20, 5)},
        {"20", A(1, 100, 7, 3), A(1, 100, 20, 0)},          // point always rewritten
        {".7", A(1, 100, 7), A(1, 100, 7, 7)},
        {"100/0", A(2, 5, 6, 7), A(2, 100, 0, 0)},          // keeps the zone
        {"2:240/5", A(0, 0, 0), A(2, 240, 5, 0)},
        {"abc", A(1, 100, 7, 3), A(1, 100, 0, 0)},          // no digits: 0, no error
        {"", A(1, 100, 7, 3), A(1, 100, 0, 0)},
        {"2:99999999999/1", A(0, 0, 0), A(2, INT32_MAX, 1, 0)},  // stops, never wraps
    };
    for (const Case& c : cases) {
        NetAddress target = c.preset;
        parseAddress(c.text, target);
        EXPECT_EQ(target, c.expected) << c.text;
    }
    // There is no preset here, so a zone that is not written comes out as 0.
    EXPECT_EQ(parseFullAddress("100/20"), A(0, 100, 20, 0));
}

// The one-pass reader of the configuration's link words must read exactly
// what parseAddress reads, and give up on every word it cannot take whole.
TEST(ReadPlainAddress, AgreesWithParseAddressOrGivesUp) {
    // Nine digits are the most shown to be accepted for one part; the ten digits of 1234567890 are
    // refused below although the value would fit an int.
    const char* plain[] = {"1:100/20.5", "20", "100/0", "2:240/5", "7.3", "0:0/0.0",
                           "123456789:1/2", "2:240/5.999999999"};
    // Refusal does not mean that the word is invalid: ".7", "abc" and the empty word are all read
    // by parseAddress.
    const char* other[] = {".7", "", "abc", "2:", "2:240/", "/5", "2:240/5.", "1:2:3",
                           "2/3:4", "2:240/5.1.2", "-1", "2:240/+5", "2:99999999999/1",
                           "1234567890", "2:240/5x", " 2:240/5"};
    // No part of the preset is 0, so a part wrongly kept, cleared or overwritten becomes visible.
    const NetAddress preset = A(3, 300, 30, 3);
    for (const char* text : plain) {
        NetAddress expected = preset;
        parseAddress(text, expected);
        NetAddress target = preset;
        EXPECT_TRUE(readPlainAddress(text, target)) << text;
        EXPECT_TRUE(addressFits(text)) << text;
        EXPECT_EQ(target, expected) << text;
    }
    for (const char* text : other) {
        NetAddress target = preset;
        EXPECT_FALSE(readPlainAddress(text, target)) << text;
        // A refused word must leave the target untouched, even after good leading parts as in
        // "2:240/", so that parseAddress can still start from the same preset.
        EXPECT_EQ(target, preset) << text;
    }
}

TEST(FormatAddress, LeavesOutCompactedParts) {
    struct Case {
        NetAddress address;
        const char* expected;
    };
    // Point 0 is dropped after a node but written as ".0" when nothing else is left, since the
    // text would otherwise be empty.
    const Case cases[] = {
        {A(1, 100, 20, 0), "1:100/20"},
        {A(1, 100, 20, 5), "1:100/20.5"},
        {A(-1, 101, 3, 0), "101/3"},
        {A(-1, -1, 2, 0), "2"},
        {A(-1, -1, 5, 7), "5.7"},
        {A(-1, -1, -1, 7), ".7"},
        {A(-1, -1, -1, 0), ".0"},
        {A(2, 65535, 65535, 65535), "2:65535/65535.65535"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatAddress(c.address), c.expected);
    EXPECT_EQ(formatAddress4D(A(1, 100, 20, 0)), "1:100/20.0");
}

// Compacting, writing and reading back against the same reference gives the
// address again: what the writers rely on when lists are read next run.
TEST(CompactAddress, WritesShortAndReadsBack) {
    struct Case {
        NetAddress address;
        NetAddress reference;
        bool keepNet;
        const char* text;
    };
    // Parts are left out up to the first that differs. Against 1:100/1, 1:100/20 becomes "20";
    // against 2:100/1 the zone differs and everything is written. keepNet forces the net out even
    // where it matches, so 1:100/1.5 gives "100/1.5" and not ".5".
    const Case cases[] = {
        {A(1, 100, 20), A(1, 100, 1), false, "20"},
        {A(1, 100, 20), A(2, 100, 1), false, "1:100/20"},
        {A(1, 100, 20), A(1, 100, 1), true, "100/20"},
        {A(1, 100, 1, 5), A(1, 100, 1), true, "100/1.5"},
        {A(1, 100, 5, 7), A(1, 100, 5), false, ".7"},
        {A(1, 100, 5), A(1, 100, 5, 7), false, ".0"},
        {A(1, 101, 3), A(1, 100, 5, 7), false, "101/3"},
        {A(1, 100, 6), A(1, 100, 5, 7), false, "6"},
    };
    for (const Case& c : cases) {
        const NetAddress compact = compactAddress(c.address, c.reference, c.keepNet);
        EXPECT_EQ(formatAddress(compact), c.text);
        NetAddress read = c.reference;
        parseAddress(c.text, read);
        EXPECT_EQ(read, c.address) << c.text;
        // The second way back skips the text: fillAddress replaces the -1 parts directly from the
        // reference.
        NetAddress filled = compact;
        fillAddress(filled, c.reference);
        EXPECT_EQ(filled, c.address) << c.text;
    }
}

TEST(FillAddress, StopsAtTheFirstWrittenPart) {
    NetAddress address = A(3, -1, -1, 0);  // zone written: nothing is filled
    fillAddress(address, A(1, 100, 5));
    EXPECT_EQ(address, A(3, -1, -1, 0));
    // The zone is filled with 1, then net 7 ends the filling, so the node stays -1.
    address = A(-1, 7, -1, 0);
    fillAddress(address, A(1, 100, 5));
    EXPECT_EQ(address, A(1, 7, -1, 0));
}

TEST(CompareAddress, OrdersByZoneNetNodePoint) {
    struct Case {
        NetAddress a;
        NetAddress b;
        int sign;
    };
    const Case cases[] = {
        {A(1, 100, 20), A(1, 100, 20), 0},
        {A(1, 200, 1), A(2, 1, 1), -1},
        {A(1, 100, 1), A(1, 100, 1, 1), -1},
        {A(1, 101, 0), A(1, 100, 99), 1},
        {A(INT32_MIN, 0, 0), A(INT32_MAX, 0, 0), -1},  // no overflow
        {A(INT32_MAX, 0, 0), A(INT32_MIN, 0, 0), 1},
    };
    for (const Case& c : cases) {
        const int result = compareAddress(&c.a, &c.b);
        // Reduces the result to -1, 0 or 1, because only its sign is checked here.
        EXPECT_EQ((result > 0) - (result < 0), c.sign)
            << formatAddress4D(c.a) << " vs " << formatAddress4D(c.b);
    }
    const NetAddress a = A(1, 1, 1);
    // A null on either side, or on both, gives -1. That is no consistent order, so null pointers
    // must not reach a sort.
    EXPECT_EQ(compareAddress(nullptr, &a), -1);
    EXPECT_EQ(compareAddress(&a, nullptr), -1);
    EXPECT_EQ(compareAddress(nullptr, nullptr), -1);
}

std::vector<NetAddress> addressesOf(const AddressList& list) {
    std::vector<NetAddress> result;
    for (const AreaLink& link : list) result.push_back(link.address);
    return result;
}

TEST(AddressList, InsertSortedKeepsAscendingOrderAndTheOldState) {
    AddressList links;
    EXPECT_EQ(links.insertSorted(A(2, 240, 20), Active), 0);
    EXPECT_EQ(links.insertSorted(A(2, 240, 5), Passive), 0);
    EXPECT_EQ(links.insertSorted(A(1, 999, 1), Active), 0);
    EXPECT_EQ(links.insertSorted(A(2, 240, 5, 1), Active), 0);
    // Returns 1 for an address already present and keeps its old state: the link stays Passive.
    EXPECT_EQ(links.insertSorted(A(2, 240, 5), Active | ReadOnly), 1);
    EXPECT_EQ(addressesOf(links), (std::vector<NetAddress>{A(1, 999, 1), A(2, 240, 5),
                                                           A(2, 240, 5, 1), A(2, 240, 20)}));
    ASSERT_NE(links.findAddress(A(2, 240, 5)), nullptr);
    EXPECT_EQ(links.findAddress(A(2, 240, 5))->state, Passive);
    EXPECT_EQ(links.findAddress(A(2, 240, 6)), nullptr);

    EXPECT_EQ(links.removeAddress(A(2, 240, 5)), 0);
    EXPECT_EQ(links.removeAddress(A(2, 240, 5)), 1);
    EXPECT_EQ(links.size(), 3u);
}

TEST(AddressList, InsertAllMergesLikeInsertingOneByOne) {
    AddressList links;
    links.insertSorted(A(2, 240, 10), Passive);
    links.insertSorted(A(2, 240, 30), Passive);
    // A line's links in descending order, one repeated with another state.
    links.insertAll({{A(2, 240, 40), Active}, {A(2, 240, 30), Active}, {A(2, 240, 20), Active},
                     {A(2, 240, 20), ReadOnly}, {A(1, 1, 1), Active}},
                    true);
    EXPECT_EQ(addressesOf(links), (std::vector<NetAddress>{A(1, 1, 1), A(2, 240, 10),
                                                           A(2, 240, 20), A(2, 240, 30),
                                                           A(2, 240, 40)}));
    // The flag passed as true joins the states of entries repeated within the call, but not with
    // entries already in the list.
    EXPECT_EQ(links.findAddress(A(2, 240, 20))->state, Active | ReadOnly);
    EXPECT_EQ(links.findAddress(A(2, 240, 30))->state, Passive);   // present: unchanged
    // Without combining, the first of repeated new entries counts.
    AddressList first;
    first.insertAll({{A(2, 240, 5), Passive}, {A(2, 240, 5), Active}}, false);
    EXPECT_EQ(first.findAddress(A(2, 240, 5))->state, Passive);
}

TEST(AddressFits, RefusesNegativeAndOverlongParts) {
    // The upper limit is INT32_MAX, 2147483647; one more is refused below. "abc" passes because a
    // part without digits has nothing to overflow.
    for (const char* text : {"2:240/5", "240/5.1", "20", ".7", "2:240/2147483647", "abc"})
        EXPECT_TRUE(addressFits(text)) << text;
    for (const char* text : {"2:240/-1", "-2:240/5", "2:-240/5", "2:240/5.-1",
                             "2:240/2147483648", "99999999999"})
        EXPECT_FALSE(addressFits(text)) << text;
}

TEST(AddressList, AppendUniqueKeepsFileOrder) {
    AddressList own;
    EXPECT_EQ(own.appendUnique(A(2, 240, 1)), 0);
    EXPECT_EQ(own.appendUnique(A(1, 100, 1)), 0);
    EXPECT_EQ(own.appendUnique(A(2, 240, 1, 3)), 0);
    EXPECT_EQ(own.appendUnique(A(2, 240, 1)), 1);
    EXPECT_EQ(addressesOf(own),
              (std::vector<NetAddress>{A(2, 240, 1), A(1, 100, 1), A(2, 240, 1, 3)}));
    // This list is in order of appending, with 1:100/1 behind 2:240/1, so lookup, insertion and
    // removal must not rely on ascending order to find an entry.
    EXPECT_NE(own.findAddress(A(1, 100, 1)), nullptr);
    // An out-of-order list still holds each address once.
    EXPECT_EQ(own.insertSorted(A(1, 100, 1)), 1);
    EXPECT_EQ(own.removeAddress(A(1, 100, 1)), 0);
    EXPECT_EQ(own.findAddress(A(1, 100, 1)), nullptr);
}

TEST(FormatAddressList, CompactsAgainstTheEntryBefore) {
    const std::vector<NetAddress> addresses = {A(1, 100, 1), A(1, 100, 2), A(1, 100, 5),
                                               A(1, 100, 5, 7), A(1, 101, 3), A(2, 5, 3)};
    AddressList list;
    for (const NetAddress& a : addresses) list.insertSorted(a);
    const std::string text = formatAddressList(list);
    // Each entry is compacted against the one before and followed by a blank: after 1:100/5,
    // 1:100/5.7 needs only ".7", and 1:101/3 then needs its net again.
    EXPECT_EQ(text, "1:100/1 2 5 .7 101/3 2:5/3 ");
    const NetAddress uplink = A(1, 100, 1);
    // The extra address serves as reference for the first entry only; as both are equal, just ".0"
    // remains of it.
    EXPECT_EQ(formatAddressList(list, &uplink), ".0 2 5 .7 101/3 2:5/3 ");
    EXPECT_EQ(formatAddressList(AddressList{}), "");

    // Read back word by word, each on top of the one before.
    std::vector<NetAddress> read;
    // Zeros are enough to start from, since the first word is written in full.
    NetAddress previous{};
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The blank after the last entry is needed here: without it find() would return npos, and
        // npos + 1 wraps to 0 and restarts the loop.
        const std::size_t blank = text.find(' ', pos);
        parseAddress(std::string_view(text).substr(pos, blank - pos), previous);
        read.push_back(previous);
        pos = blank + 1;
    }
    EXPECT_EQ(read, addresses);
}

}  // namespace
}  // namespace keldrun
