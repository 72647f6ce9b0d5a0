// The shared parts of the library: header texts within their fields, packed
// dates and the DateTime text, the 238-byte record, and the /T trace lines.
#include <gtest/gtest.h>

#include "model/output.h"
#include "msgbase/core.h"
#include "msgbase/msgbase.h"
#include "msgbase_fixture.h"

namespace keldrun {
namespace {

// Checks the header setters, the packed stamps, the encoded record and the library object with the
// areas it opens. The first three tests work on values in memory, the last two on areas in a
// temporary folder. The trace test compares the captured standard output as one string, so it
// fixes the order of the calls as well as their wording. Areas can be opened after openApi, and
// error codes are read from the library object after the failing call.
TEST(MsgHeaderTexts, SettersNeverPassTheFieldWidth) {
    MsgHeader h;
    // Filling the field first shows whether setTo clears the tail behind "Sysop" and not just the
    // byte after it.
    h.to.fill('x');
    h.setFrom(std::string(100, 'F'));
    h.setTo("Sysop");
    h.setSubject(std::string(71, 'S'));
    EXPECT_EQ(h.fromName(), std::string(35, 'F'));
    EXPECT_EQ(h.from[35], '\0');
    EXPECT_EQ(h.toName(), "Sysop");
    EXPECT_EQ(h.to[35], '\0');               // the rest is cleared
    EXPECT_EQ(h.subjectText(), std::string(71, 'S'));
    h.to.fill('T');                          // a full Squish field without NUL
    EXPECT_EQ(h.toName(), std::string(36, 'T'));
}

TEST(MsgDates, PackedStampsAndDateTimeText) {
    MsgStamp s = packStamp(LocalTime{1995, 3, 7, 14, 5, 9});
    // The year counts from 1980, so 1995 is stored as 15 and the whole date is 7 + 96 + 7680 =
    // 7783.
    EXPECT_EQ(s.date, (7 | (3 << 5) | (15 << 9)));
    // Seconds are stored in steps of two: 9 becomes 4 and reads back as 8.
    EXPECT_EQ(s.time, (4 | (5 << 5) | (14 << 11)));
    EXPECT_EQ(formatFtscDate(s), "07 Mar 95  14:05:08");
    // Day and month 0 still have to print as a date, here the first of January.
    EXPECT_EQ(formatFtscDate(MsgStamp{}), "01 Jan 80  00:00:00");
    EXPECT_TRUE(stampPlausible(s));
    // CrashMail's zone 2 / point 0 at 176 is no date.
    EXPECT_FALSE(stampPlausible(MsgStamp{2, 2}));
    EXPECT_FALSE(stampPlausible(packStamp(LocalTime{1986, 1, 1, 0, 0, 0})));

    const std::pair<const char*, LocalTime> texts[] = {
        {"07 Mar 95  14:05:09", {1995, 3, 7, 14, 5, 8}},
        {"31 Dec 26  23:59:58", {2026, 12, 31, 23, 59, 58}},
        {"Tue  7 Mar 95 14:05", {1995, 3, 7, 14, 5, 0}},
        {"03/07/95 14:05:09", {1995, 3, 7, 14, 5, 8}},
    };
    for (const auto& [text, t] : texts) {
        // The text passes through a packed stamp, so 14:05:09 comes back with second 8; a text
        // without seconds gives 0.
        LocalTime got = unpackStamp(parseFtscDate(text));
        EXPECT_EQ(std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second),
                  std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second))
            << text;
    }
    // A text that cannot be read gives the zero stamp, also when just one part, such as hour 25,
    // is out of range.
    for (const char* bad : {"", "garbage", "32 Mar 95  14:05:09", "07 Foo 95  14:05:09", "07 Mar 95  25:05:09"})
        EXPECT_EQ(parseFtscDate(bad), MsgStamp{}) << bad;
}

TEST(MsgHeaderRecord, RoundTripKeepsEveryField) {
    MsgHeader h;
    h.attr = 0x00030105;
    h.setFrom("J\x81rgen M\x81ller");
    h.setTo("Sysop");
    h.setSubject("\x8e\x99\x9a");
    h.orig = {2, 240, 1, 7};
    h.dest = {65535, 100, 5, 3};
    h.dateWritten = {0x1234, 0x5678};
    h.dateArrived = {0x9abc, 0xdef0};
    h.utcOffset = -60;
    h.replyTo = 0xFFFFFFFE;
    for (std::uint32_t i = 0; i < 9; ++i) h.replies[i] = 0x80000000u + i;
    h.umsgid = 42;
    h.setFtscDate("07 Mar 95  14:05:09");
    // A field lost in decoding would be missing from the second encoding, so comparing the two
    // records covers the fields that the first one holds.
    std::array<std::uint8_t, MsgHeaderSize> raw;
    encodeMsgHeader(h, raw);
    EXPECT_EQ(raw[4], 'J');
    EXPECT_EQ(raw[5], 0x81);
    EXPECT_EQ(raw[156], 0xFF);            // destination zone, low byte
    MsgHeader back = decodeMsgHeader(raw);
    std::array<std::uint8_t, MsgHeaderSize> again;
    encodeMsgHeader(back, again);
    EXPECT_EQ(raw, again);
    EXPECT_EQ(back.dest, h.dest);
    EXPECT_EQ(back.utcOffset, -60);
    EXPECT_EQ(back.replies, h.replies);
}

TEST(MsgTraces, CallsAreReportedUnderT) {
    testing::TempFolder dir;
    resetOutput();
    MsgLibrary api;
    ::testing::internal::CaptureStdout();
    api.openApi(2, true);
    auto area = api.openArea(dir.path(), AreaExisting, AreaTypeStoredMsg);
    ASSERT_TRUE(area);
    // The area is still empty, so this open fails and puts the line "MsgApiError: 5" into the
    // trace.
    EXPECT_EQ(area->openMsg(MsgReadOnly, 9), nullptr);
    area->highMsg();
    auto msg = area->openMsg(MsgCreate, 0);
    EXPECT_EQ(msg->write(MsgHeader{}, "x\r", ""), 0);
    EXPECT_EQ(msg->close(), 0);
    area->highMsg();
    EXPECT_EQ(area->close(), 0);
    EXPECT_EQ(api.openArea(dir / "none", AreaExisting, AreaTypeSquish), nullptr);
    api.closeApi();
    std::string out = ::testing::internal::GetCapturedStdout();
    // The literal is split after \xb6 because a hex escape would otherwise take the following "ff"
    // as more digits.
    EXPECT_EQ(out, std::string("MsgOpenApi\n")
                   + "MSGAPI ge\xc3\xb6" "ffnet\n" +
                       "MsgOpenArea " + dir.path() + " 0 1\n" +
                       "MsgOpenMsg: 1 9\n"
                       "MsgOpenMsg: 1 9\n"
                       "MsgApiError: 5\n"
                       "MsgGetHighMsg\n"
                       "MsgOpenMsg: 0 0\n"
                       "MsgWriteMsg\n"
                       "MsgCloseMsg\n"
                       "MsgGetHighMsg\n"
                       "MsgGetHighMsg: 2\n"
                       "MsgApiError: 0\n"
                       "MsgCloseArea\n"
                       "MsgOpenArea " + dir.path() + "/none 0 2\n" +
                       "MsgOpenArea " + dir.path() + "/none 0 2,MsgApiError: 5\n" +
                       "MsgCloseApi\n");
    resetOutput();
}

TEST(MsgLibraryState, AreasNeedAnOpenLibraryAndCloseWithIt) {
    testing::TempFolder dir;
    MsgLibrary api;
    EXPECT_EQ(api.openArea(dir.path(), AreaExisting, AreaTypeStoredMsg), nullptr);
    EXPECT_EQ(api.lastError(), MsgErrBadHandle);
    api.openApi(2, false);
    EXPECT_EQ(api.openArea(dir.path(), AreaExisting, 5), nullptr);
    EXPECT_EQ(api.lastError(), MsgErrBadArgument);
    auto area = api.openArea(dir / "b", AreaCreate, AreaTypeSquish);
    ASSERT_TRUE(area);
    api.closeApi();                  // closes the Squish area still open
    // The area object outlives closeApi, so a call on it must still answer: 0 messages and a bad
    // handle error.
    EXPECT_EQ(area->numMsg(), 0u);
    EXPECT_EQ(api.lastError(), MsgErrBadHandle);
    api.closeApi();                  // harmless twice
}

}  // namespace
}  // namespace keldrun
