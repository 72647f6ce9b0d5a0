// *.MSG: how a stored message is presented (header, control information,
// zones and points, text), how a new one is written, and the folder rules
// (numbers by file name, never 1.msg, files in any case).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "msgbase/msgbase.h"
#include "msgbase/storedmsg.h"
#include "msgbase_fixture.h"

namespace keldrun {
namespace {

using namespace std::string_literals;
using testing::TempFolder;
using testing::readBytes;
using testing::writeBytes;
using testing::toBytes;

// A stored message built from the FTS-0001 table, independently of the library.
struct Raw {
    // The defaults describe a message from 240/5 to 240/1 with all flags and links at zero, so a
    // test sets only the fields it is about. The order of the members matters too: the encode test
    // fills them by position.
    std::string from = "Fred Smith";
    std::string to = "KELDRUN";
    std::string subject = "geheim";
    std::string dateTime = "07 Mar 95  14:05:09";
    std::uint16_t destNode = 1, origNode = 5, origNet = 240, destNet = 240;
    // The four words at offsets 176 to 183. Programs disagree about them: they hold either date
    // and time stamps or zones and points, so tests fill them raw.
    std::uint16_t bytes176[4] = {0, 0, 0, 0};
    std::uint16_t replyTo = 0, attr = 0, nextReply = 0;

    // Lays out the 190 header bytes at fixed offsets and appends the body as given. No NUL is
    // added after the body; a test that wants one puts it into the body itself.
    std::vector<std::uint8_t> with(std::string_view body) const {
        std::vector<std::uint8_t> b(190, 0);
        // Copies without a terminator or a length check. The zero fill supplies the NUL, so a name
        // shorter than its 36 bytes ends properly, and one of exactly 36 has no NUL at all.
        auto text = [&](std::size_t at, const std::string& s) { std::copy(s.begin(), s.end(), b.begin() + at); };
        // Low byte first, whatever the host's byte order: 0x0104 becomes 04 01.
        auto word = [&](std::size_t at, std::uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; };
        text(0, from);
        text(36, to);
        text(72, subject);
        text(144, dateTime);
        word(166, destNode);
        word(168, origNode);
        word(172, origNet);
        word(174, destNet);
        for (int i = 0; i < 4; ++i) word(176 + 2 * i, bytes176[i]);
        word(184, replyTo);
        word(186, attr);
        word(188, nextReply);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    }
};

// One body and what decoding must make of it. In control each item starts with SOH and has no line
// end; text is everything from the text start to the end of the file, a stored NUL included.
struct DecodeCase {
    const char* name;
    std::string body;
    std::string control;
    MsgAddress orig, dest;
    std::string text;
};

// INTL names the destination first. With "1:240/1 3:240/5" both net/node pairs match the header,
// so the zones become 1 and 3 and the line is used up. With "1:100/1 3:240/5" the destination is
// not the header's 240/1, so both zones stay 2 and the line is kept. Literals are split after \x01
// where a letter from A to F follows, since the escape would swallow it.
TEST(StoredMsgDecode, ControlInformationZonesAndPointsFromTheBody) {
    // Header: 240/5 -> 240/1, default zone 2.
    const DecodeCase cases[] = {
        {"plain text", "Hallo\r", "", {2, 240, 5, 0}, {2, 240, 1, 0}, "Hallo\r"},
        {"INTL that names the header's nodes gives the zones and leaves the control information",
         "\x01INTL 1:240/1 3:240/5\r\x01MSGID: 3:240/5 1234abcd\rText\r\0"s, "\x01MSGID: 3:240/5 1234abcd",
         {3, 240, 5, 0}, {1, 240, 1, 0}, "Text\r\0"s},
        {"INTL of a gated message is ignored and kept", "\x01INTL 1:100/1 3:240/5\rText\r",
         "\x01INTL 1:100/1 3:240/5", {2, 240, 5, 0}, {2, 240, 1, 0}, "Text\r"},
        {"FMPT and TOPT give the points", "\x01" "FMPT 7\r\x01TOPT 3\r\x01PID: X\rText\r", "\x01PID: X",
         {2, 240, 5, 7}, {2, 240, 1, 3}, "Text\r"},
        {"AREA line of bad mail becomes an item", "AREA:OS2.GER\r\x01PATH: 240/5\rText\r",
         "\x01" "AREA:OS2.GER\x01PATH: 240/5", {2, 240, 5, 0}, {2, 240, 1, 0}, "Text\r"},
        {"blank lines after the kludges belong to the text", "\x01PID: X\r\r\rText\r", "\x01PID: X",
         {2, 240, 5, 0}, {2, 240, 1, 0}, "\r\rText\r"},
        {"leading line ends are skipped, LF ends a line", "\r\n\x01PID: X\r\n\x01" "FLAGS DIR\nText\r",
         "\x01PID: X\x01" "FLAGS DIR", {2, 240, 5, 0}, {2, 240, 1, 0}, "Text\r"},
        {"kludges after the first text line stay in the text", "Text\r\x01PATH: 240/5\r", "",
         {2, 240, 5, 0}, {2, 240, 1, 0}, "Text\r\x01PATH: 240/5\r"},
        {"a body that is only kludges", "\x01PID: X\r\0"s, "\x01PID: X", {2, 240, 5, 0},
         {2, 240, 1, 0}, "\0"s},
        {"bad FMPT value is kept as an item", "\x01" "FMPT x\rText\r", "\x01" "FMPT x", {2, 240, 5, 0},
         {2, 240, 1, 0}, "Text\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> file = Raw().with(c.body);
        storedmsg::Decoded d;
        // The 2 is the default zone, which shows in each case whose INTL is absent or ignored.
        ASSERT_TRUE(storedmsg::decode(file, 2, d));
        EXPECT_EQ(d.control, c.control);
        EXPECT_EQ(d.header.orig, c.orig);
        EXPECT_EQ(d.header.dest, c.dest);
        EXPECT_EQ(std::string(file.begin() + static_cast<long>(d.textStart), file.end()), c.text);
        // The text runs to the last byte of the file; a closing NUL is counted, not cut off.
        EXPECT_EQ(d.textStart + d.textLength, file.size());
    }
}

TEST(StoredMsgDecode, LongKludgeBlockIsReadWhole) {
    // Longer than the 512 bytes an old reader looked at: the text must not
    // start inside a kludge line.
    std::string body;
    // Each line takes 40 or 41 bytes, 1630 in all, so the block is more than three times the old
    // limit.
    for (int i = 0; i < 40; ++i) body += "\x01Via 2:240/1 @20260101.120000 KELDRUN " + std::to_string(i) + "\r";
    body += "Text\r";
    storedmsg::Decoded d;
    std::vector<std::uint8_t> file = Raw().with(body);
    ASSERT_TRUE(storedmsg::decode(file, 2, d));
    EXPECT_EQ(std::string(file.begin() + static_cast<long>(d.textStart), file.end()), "Text\r");
    // An item has exactly one SOH, at its start, so counting SOH counts the Via lines and shows
    // that none was lost or merged.
    EXPECT_EQ(std::count(d.control.begin(), d.control.end(), '\x01'), 40);
}

TEST(StoredMsgDecode, HeaderFields) {
    Raw raw;
    // The name fills its field to the last byte and the next byte already belongs to the
    // recipient, so the reader has to stop by length and not by NUL.
    raw.from = std::string(36, 'A');                 // no NUL: 35 characters
    raw.to = "J\x81rgen\x07M\x81ller";               // umlauts stay, BEL becomes a blank
    raw.attr = 0x0104;
    raw.replyTo = 17;
    raw.nextReply = 19;
    // Zones and points as CrashMail stores them: not a date, so DateTime counts.
    raw.bytes176[0] = 2;
    raw.bytes176[1] = 2;
    raw.bytes176[2] = 0;
    // This 7 sits at offset 182. If these words were taken for points it would turn up in the
    // address, which the orig.point check below rules out.
    raw.bytes176[3] = 7;
    storedmsg::Decoded d;
    ASSERT_TRUE(storedmsg::decode(raw.with("x"), 2, d));
    EXPECT_EQ(d.header.fromName(), std::string(35, 'A'));
    EXPECT_EQ(d.header.toName(), "J\x81rgen M\x81ller");
    EXPECT_EQ(d.header.attr, 0x0104u);
    EXPECT_EQ(d.header.replyTo, 17u);
    EXPECT_EQ(d.header.replies[0], 19u);
    EXPECT_EQ(d.header.orig.point, 0);   // never from bytes 176-183
    EXPECT_EQ(d.header.ftscDateText(), "07 Mar 95  14:05:09");
    // The stamp counts seconds in steps of two: 9 / 2 = 4, which reads back as 8. The text of the
    // date is kept apart and still says 09.
    EXPECT_EQ(formatFtscDate(d.header.dateWritten), "07 Mar 95  14:05:08");  // seconds halved

    // A plausible stamp wins over the text.
    LocalTime t{2026, 11, 3, 9, 30, 42};
    // The 42 seconds are even, so the stamp loses nothing. The date text in the file still names
    // 1995, which makes it clear which of the two was used.
    MsgStamp stamp = packStamp(t);
    raw.bytes176[0] = stamp.date;
    raw.bytes176[1] = stamp.time;
    ASSERT_TRUE(storedmsg::decode(raw.with("x"), 2, d));
    EXPECT_EQ(d.header.dateWritten, stamp);
}

TEST(StoredMsgDecode, EveryTruncationIsHandled) {
    std::vector<std::uint8_t> file = Raw().with("\x01INTL 1:240/1 3:240/5\r\x01" "FMPT 7\r\x01PID: X\rText\r");
    // Cuts the file at each length from 0 to the full size, so the end falls inside header fields,
    // inside each kludge line and inside the text.
    for (std::size_t size = 0; size <= file.size(); ++size) {
        storedmsg::Decoded d;
        std::span<const std::uint8_t> part(file.data(), size);
        bool ok = storedmsg::decode(part, 2, d);
        // A bare header of 190 bytes with no body is still a message; one byte less is not.
        EXPECT_EQ(ok, size >= 190) << size;
        if (ok) {
            // Even when the cut falls within a kludge line, the text's end must be the end of the
            // data given, never beyond it.
            EXPECT_EQ(d.textStart + d.textLength, size) << size;
        }
    }
}

TEST(StoredMsgEncode, AddressKludgesOnlyWhenTheControlInformationLacksThem) {
    MsgHeader h;
    h.setFrom("Flurwartdienst");
    h.setTo("Sysop");
    h.setSubject("Antwort");
    // Zones, nets and points of the two addresses all differ, so a swap of sender and recipient
    // would show in the result.
    h.orig = {2, 240, 1, 7};
    h.dest = {1, 100, 5, 3};
    h.dateWritten = packStamp(LocalTime{1995, 3, 7, 14, 5, 10});
    h.attr = MsgLocal | MsgPrivate | MsgScanned;   // the high bits stay out of the file

    // Neither the zones nor the points have a place in the header words, so with no such lines in
    // the control information the encoder has to derive INTL, FMPT and TOPT from the addresses.
    // The final false marks a message that is not echomail.
    std::vector<std::uint8_t> derived = storedmsg::encode(h, "Text\r", "\x01PID: KELD 2.03", 2, false);
    // The four numbers are destination node, origin node, origin net and destination net, in the
    // order of Raw's members. The attribute 0x0101 is MsgLocal with MsgPrivate; MsgScanned is
    // gone. The stamp goes into the first two words at 176, and a NUL closes the text although the
    // caller gave none.
    std::vector<std::uint8_t> expected = Raw{"Flurwartdienst", "Sysop", "Antwort", "07 Mar 95  14:05:10",
                                             5, 1, 240, 100,
                                             {h.dateWritten.date, h.dateWritten.time, 0, 0}, 0, 0x0101, 0}
                                             .with("\x01INTL 1:100/5 2:240/1\r\x01" "FMPT 7\r\x01TOPT 3\r"
                                                               "\x01PID: KELD 2.03\rText\r\0"s);
    EXPECT_EQ(derived, expected);

    // The caller's own lines are not doubled; AREA loses its SOH.
    std::vector<std::uint8_t> own = storedmsg::encode(
        h, "Text\r", "\x01INTL 1:100/5 2:240/1\x01MSGID: 2:240/1.7 0000002a\x01" "FMPT 7\x01TOPT 3", 2, false);
    // Skips the header, which the comparison above has covered.
    std::string body(own.begin() + 190, own.end());
    EXPECT_EQ(body, "\x01INTL 1:100/5 2:240/1\r\x01MSGID: 2:240/1.7 0000002a\r\x01" "FMPT 7\r"
                                "\x01TOPT 3\rText\r\0"s);
    // With the echo flag set no INTL, FMPT or TOPT is derived, though the zones and points in h
    // are the same as before.
    std::vector<std::uint8_t> echo = storedmsg::encode(h, "T\r", "AREA:OS2.GER\x01PID: X", 2, true);
    EXPECT_EQ(std::string(echo.begin() + 190, echo.end()), "AREA:OS2.GER\r\x01PID: X\rT\r\0"s);
}

// ---------------------------------------------------------------------------
// Folders

class StoredMsgFolder : public ::testing::Test {
protected:
    // Zone 2 is the default zone, matching the addresses that header() gives.
    void SetUp() override { ASSERT_EQ(api.openApi(2, false), 0); }
    // Runs after the test body has returned, so the area and message handles held in its local
    // variables are destroyed before the library is closed.
    void TearDown() override { api.closeApi(); }

    std::unique_ptr<MsgArea> open(int mode = AreaExisting, int type = AreaTypeStoredMsg) {
        return api.openArea(dir.path(), mode, type);
    }
    // The content is fixed, date included, so two messages to the same name can be compared byte
    // for byte.
    static MsgHeader header(const char* to) {
        MsgHeader h;
        h.setFrom("Flurwartdienst");
        h.setTo(to);
        h.setSubject("Betreff");
        h.orig = {2, 240, 1, 0};
        h.dest = {2, 240, 5, 0};
        h.attr = MsgLocal | MsgPrivate;
        h.dateWritten = packStamp(LocalTime{2026, 11, 3, 9, 30, 42});
        return h;
    }
    // Writes one message and returns the number it got, or -1 if the handle could not be had or
    // the write failed.
    static int write(MsgArea& area, const char* to, std::string_view text = "Text\r",
                     std::string_view control = "\x01PID: KELD 2.03") {
        auto msg = area.openMsg(MsgCreate, 0);
        if (!msg) return -1;
        if (msg->write(header(to), text, control) != 0) return -1;
        // Asked only after the write: the create handle was opened with 0 and gets its number when
        // the message goes to disk.
        int number = static_cast<int>(msg->number());
        EXPECT_EQ(msg->close(), 0);
        return number;
    }

    // Declared before the library so that it is destroyed after it: members go in reverse order,
    // and the folder must outlast whatever works in it.
    TempFolder dir;
    MsgLibrary api;
};

TEST_F(StoredMsgFolder, WriteReadKillReopen) {
    auto area = open(AreaCreateIfMissing);
    ASSERT_TRUE(area);
    EXPECT_EQ(write(*area, "Sysop"), 2);     // an empty folder starts at 2: 1.msg is reserved
    EXPECT_EQ(write(*area, "Hans"), 3);
    EXPECT_EQ(testing::folderNames(dir.path()), (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(area->numMsg(), 2u);
    EXPECT_EQ(area->highMsg(), 3u);

    auto msg = area->openMsg(MsgReadOnly, 3);
    ASSERT_TRUE(msg);
    MsgHeader h;
    std::string text, control;
    EXPECT_EQ(msg->textLength(), 6u);           // counting the stored NUL
    EXPECT_EQ(msg->controlLength(), 16u);          // counting its NUL
    // The result is 6, the stored length with its NUL, while the string handed back below has only
    // the 5 characters of "Text\r".
    ASSERT_EQ(msg->readAll(h, text, control), 6);
    EXPECT_EQ(h.toName(), "Hans");
    EXPECT_EQ(h.orig, (MsgAddress{2, 240, 1, 0}));
    EXPECT_EQ(h.dateWritten, header("x").dateWritten);
    EXPECT_EQ(text, "Text\r");
    EXPECT_EQ(control, "\x01PID: KELD 2.03");
    EXPECT_EQ(area->killMsg(3), -1);            // still open
    EXPECT_EQ(api.lastError(), MsgErrMessagesOpen);
    // An area with an open message refuses to close and stays usable; the calls after this one
    // still work on it.
    EXPECT_EQ(area->close(), -1);
    EXPECT_EQ(msg->close(), 0);
    EXPECT_EQ(area->killMsg(2), 0);
    EXPECT_EQ(area->openMsg(MsgReadOnly, 2), nullptr);
    EXPECT_EQ(api.lastError(), MsgErrNotFound);
    EXPECT_EQ(area->close(), 0);

    area = open();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->numMsg(), 1u);
    EXPECT_EQ(area->highMsg(), 3u);             // numbers stay: 3 is still 3
    // One above the highest, 3. The gap that message 2 left is not filled.
    EXPECT_EQ(write(*area, "Otto"), 4);
}

TEST_F(StoredMsgFolder, NumbersFromNamesInAnyCase) {
    Raw raw;
    writeBytes(dir / "1.msg", raw.with("high water"));
    // Upper case, and leading zeros in the next name: both are messages, numbers 7 and 12. A name
    // without a number and another extension are passed over.
    writeBytes(dir / "7.MSG", raw.with("seven"));
    writeBytes(dir / "0012.msg", raw.with("twelve"));
    writeBytes(dir / "readme.msg", raw.with("no number"));
    writeBytes(dir / "13.txt", raw.with("not a message"));
    auto area = open();
    ASSERT_TRUE(area);
    // 1.msg counts as a message that can be read, although no new message may take its number.
    EXPECT_EQ(area->numMsg(), 3u);
    EXPECT_EQ(area->highMsg(), 12u);
    // A walk visits the numbers there are, gaps left out.
    std::vector<std::uint32_t> walked;
    // Zero serves as both the start and the end of the walk: 0 gives 1, then 7, then 12, then 0
    // again.
    for (std::uint32_t n = area->nextMsg(0); n != 0; n = area->nextMsg(n)) walked.push_back(n);
    EXPECT_EQ(walked, (std::vector<std::uint32_t>{1, 7, 12}));
    // The order is neither rising nor falling, so opening by number cannot lean on the message
    // opened before.
    for (auto [n, text] : {std::pair{7u, "seven"}, {12u, "twelve"}, {1u, "high water"}}) {
        auto msg = area->openMsg(MsgReadOnly, n);
        ASSERT_TRUE(msg) << n;
        MsgHeader h;
        std::string t, c;
        msg->readAll(h, t, c);
        EXPECT_EQ(t, text);
    }
    // 12 + 1. The file 13.txt does not occupy the number.
    EXPECT_EQ(write(*area, "Sysop"), 13);
    EXPECT_TRUE(std::filesystem::exists(dir / "13.msg"));
}

TEST_F(StoredMsgFolder, AHighWaterMarkAloneStillGivesTwo) {
    writeBytes(dir / "1.msg", Raw().with("mark"));
    auto area = open(AreaExisting, AreaTypeStoredMsg | AreaTypeEcho);
    ASSERT_TRUE(area);
    EXPECT_EQ(write(*area, "All"), 2);
    // Writing a message leaves the mark file alone, to the byte.
    EXPECT_EQ(readBytes(dir / "1.msg"), Raw().with("mark"));
}

TEST_F(StoredMsgFolder, NumberTakenByAnotherWriterIsSkipped) {
    auto area = open(AreaCreate);
    ASSERT_TRUE(area);
    EXPECT_EQ(write(*area, "A"), 2);
    // A tosser writes 3.msg and 4.msg after our scan.
    writeBytes(dir / "3.msg", Raw().with("theirs"));
    writeBytes(dir / "4.msg", Raw().with("theirs"));
    // The area still believes 2 is the highest and tries 3, then 4; both exist and must not be
    // overwritten, so the message ends up as 5.
    EXPECT_EQ(write(*area, "B"), 5);
    EXPECT_EQ(readBytes(dir / "3.msg"), Raw().with("theirs"));
    // Messages 2 to 5: the two files met on the way are counted as well.
    EXPECT_EQ(area->numMsg(), 4u);
}

// The number of a new message: above the highest number the run found, above
// the high-water mark in 1.msg, never one the run removed, and below 65536;
// when those are used up, the lowest free number above the mark; a failure
// when none is left.
TEST_F(StoredMsgFolder, NewMessageNumbers) {
    constexpr int Fails = -1;
    struct Case {
        const char* what;
        // The mark is a lower bound even for low numbers: with mark 10 and 5, 12 and 65535
        // present, the writes get 11 and 13, not 2.
        int mark;                              // reply-to word of 1.msg; -1: no 1.msg
        // Wider than the 16 bits of a usable number, since a stray file may be called
        // 4294967295.msg. Nothing fits above it, so the write falls back to 2.
        std::vector<std::uint32_t> present;
        // With 2, 3, 5 and 65535 present and 2 removed, the writes get 4 and 6: the 2 is free on
        // disk but was used in this run.
        std::vector<std::uint32_t> killed;     // by the run before it writes
        bool reopen;                           // writes through a second handle
        std::vector<int> written;              // numbers of successive writes
        // Each kind of notice is expected once, however often its cause recurs: two low numbers
        // taken in a row give one LowNumberTaken, and two failures give one NoNumberLeft.
        std::vector<MsgNotice> told;
    } cases[] = {
        {"empty folder", -1, {}, {}, false, {2, 3}, {}},
        {"gaps stay gaps", -1, {3, 7}, {}, false, {8, 9}, {}},
        {"mark above the highest", 20, {5}, {}, false, {21, 22}, {}},
        {"mark below the highest", 3, {9}, {}, false, {10}, {}},
        {"the highest removed", -1, {2}, {2}, false, {3}, {}},
        {"removed, then a second handle", -1, {2, 3}, {3, 2}, true, {4}, {}},
        {"highest 65534", -1, {65534}, {}, false, {65535, 2}, {MsgNotice::LowNumberTaken}},
        {"highest 65535", -1, {2, 65535}, {}, false, {3, 4}, {MsgNotice::LowNumberTaken}},
        {"stray 4294967295", -1, {4294967295u}, {}, false, {2}, {MsgNotice::LowNumberTaken}},
        {"low numbers skip the removed", -1, {2, 3, 5, 65535}, {2}, false, {4, 6},
         {MsgNotice::LowNumberTaken}},
        {"low numbers above the mark", 10, {5, 12, 65535}, {}, false, {11, 13},
         {MsgNotice::LowNumberTaken}},
        {"mark 65535", 65535, {7}, {}, false, {Fails, Fails}, {MsgNotice::NoNumberLeft}},
        {"all numbers above the mark taken", 65530, {65531, 65532, 65533, 65534, 65535}, {}, false,
         {Fails}, {MsgNotice::NoNumberLeft}},
        {"the last free ones, then none", 65532, {65533, 65535}, {65535}, false,
         {65534, Fails}, {MsgNotice::LowNumberTaken, MsgNotice::NoNumberLeft}},
    };
    // Each case has its own folder and its own library, so neither files nor remembered removals
    // pass from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::map<std::string, std::vector<std::uint8_t>> before;
        if (c.mark >= 0) {
            Raw mark;
            mark.replyTo = static_cast<std::uint16_t>(c.mark);
            before["1.msg"] = mark.with("mark");
        }
        for (std::uint32_t n : c.present)
            before[std::to_string(n) + ".msg"] = Raw().with("present");
        for (const auto& [name, bytes] : before) writeBytes(folder / name, bytes);
        // Must be declared before the library, whose notice handler holds a reference to it.
        std::vector<std::pair<MsgNotice, std::string>> told;
        MsgLibrary library;
        library.setNoticeHandler([&](MsgNotice notice, const std::string& path) {
            told.emplace_back(notice, path);
        });
        ASSERT_EQ(library.openApi(2, false), 0);
        auto area = library.openArea(folder.path(), AreaExisting, AreaTypeStoredMsg);
        ASSERT_TRUE(area);
        for (std::uint32_t n : c.killed) {
            ASSERT_EQ(area->killMsg(n), 0) << n;
            // Drops the removed file from the expected content, so that the comparison at the end
            // covers just what should remain.
            before.erase(std::to_string(n) + ".msg");
        }
        if (c.reopen) {
            ASSERT_EQ(area->close(), 0);
            // The same folder under another spelling. The removed numbers must be found again for
            // it: after 3 and 2 were removed the next message is 4, not 2.
            area = library.openArea(folder.path() + "/.", AreaExisting, AreaTypeStoredMsg);
            ASSERT_TRUE(area);
        }
        std::vector<int> written;
        for (std::size_t i = 0; i < c.written.size(); ++i) {
            auto msg = area->openMsg(MsgCreate, 0);
            ASSERT_TRUE(msg);
            if (msg->write(header("x"), "T\r", "") == 0) {
                written.push_back(static_cast<int>(msg->number()));
            } else {
                written.push_back(Fails);
                // Running out of numbers is told apart from other failures. The handle can still
                // be closed normally.
                EXPECT_EQ(library.lastError(), MsgErrLimit);
            }
            EXPECT_EQ(msg->close(), 0);
        }
        EXPECT_EQ(written, c.written);
        std::vector<MsgNotice> notices;
        for (const auto& [notice, path] : told) {
            notices.push_back(notice);
            EXPECT_EQ(path, folder.path());
        }
        EXPECT_EQ(notices, c.told);
        // Nothing present was overwritten, 1.msg included; nothing else came.
        for (const auto& [name, bytes] : before) EXPECT_EQ(readBytes(folder / name), bytes) << name;
        // One new file for each successful write and none for a failed one, so no temporary file
        // may remain either.
        EXPECT_EQ(testing::folderNames(folder.path()).size(),
                  before.size() + std::count_if(written.begin(), written.end(),
                                                [](int n) { return n != Fails; }));
        EXPECT_EQ(area->close(), 0);
        library.closeApi();
    }
}

// A new run (openApi again) starts from what the folder holds.
TEST_F(StoredMsgFolder, RemovedNumbersAreKeptForOneRun) {
    writeBytes(dir / "2.msg", Raw().with("request"));
    auto area = open();
    ASSERT_EQ(area->killMsg(2), 0);
    EXPECT_EQ(area->close(), 0);
    api.closeApi();
    // This starts the new run; TearDown closes it. Within a single run the same steps would give
    // 3, as the case "the highest removed" shows.
    ASSERT_EQ(api.openApi(2, false), 0);
    area = open();
    EXPECT_EQ(write(*area, "Sysop"), 2);
}

// A FIFO (or a device) under a message's name is never opened: a reader of
// a FIFO waits for a writer that never comes.
TEST_F(StoredMsgFolder, FilesThatAreNoRegularFilesAreErrors) {
    for (const char* name : {"1.msg", "3.msg"})
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0) << name;
    writeBytes(dir / "2.msg", Raw().with("ok"));
    auto area = open();
    ASSERT_TRUE(area);
    // Counted by name alone, without looking at what kind of file it is.
    EXPECT_EQ(area->numMsg(), 3u);
    for (std::uint32_t n : {1u, 3u}) {
        EXPECT_EQ(area->openMsg(MsgReadWrite, n), nullptr) << n;
        EXPECT_EQ(api.lastError(), MsgErrBadFile) << n;
    }
    EXPECT_TRUE(area->openMsg(MsgReadOnly, 2));
    // The FIFO 3.msg occupies its number like a message. The one at 1.msg is passed over as a
    // source of the mark, and the write goes on without it.
    EXPECT_EQ(write(*area, "Sysop"), 4);
}

TEST_F(StoredMsgFolder, HeaderRewriteChangesOnlyWhatChanged) {
    Raw raw;
    raw.bytes176[0] = 2;   // CrashMail's zones and points stay as they are
    raw.bytes176[3] = 7;
    std::vector<std::uint8_t> before = raw.with("\x01INTL 2:240/1 2:240/5\r\x01" "FMPT 7\rText\r\0");
    writeBytes(dir / "5.msg", before);
    auto area = open();
    auto msg = area->openMsg(MsgReadWrite, 5);
    ASSERT_TRUE(msg);
    MsgHeader h;
    std::string text, control;
    ASSERT_GE(msg->readAll(h, text, control), 0);
    h.attr |= MsgRead;
    ASSERT_EQ(msg->writeHeader(h), 0);
    EXPECT_EQ(msg->close(), 0);
    std::vector<std::uint8_t> after = readBytes(dir / "5.msg");
    std::vector<std::uint8_t> expected = before;
    // Offset 186 is the low byte of the attribute word, where MsgRead is the bit 0x04. Every other
    // byte must stay, the kludge lines and the words at 176 included.
    expected[186] |= 0x04;
    EXPECT_EQ(after, expected);

    // A read-only handle cannot write.
    msg = area->openMsg(MsgReadOnly, 5);
    EXPECT_EQ(msg->writeHeader(h), -1);
    EXPECT_EQ(api.lastError(), MsgErrBadHandle);
}

TEST_F(StoredMsgFolder, DamagedOrMissingFilesAreErrors) {
    // 189 bytes is one less than the smallest file that decodes.
    writeBytes(dir / "2.msg", std::vector<std::uint8_t>(189, 'x'));   // shorter than a header
    auto area = open();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->openMsg(MsgReadOnly, 2), nullptr);
    EXPECT_EQ(api.lastError(), MsgErrBadFile);
    // Removed behind the open area's back, which has already listed number 2. The error must now
    // say that the message is missing, not that it is damaged.
    std::filesystem::remove(dir / "2.msg");
    EXPECT_EQ(area->openMsg(MsgReadOnly, 2), nullptr);
    EXPECT_EQ(api.lastError(), MsgErrNotFound);

    EXPECT_EQ(api.openArea(dir / "missing", AreaExisting, AreaTypeStoredMsg), nullptr);
    EXPECT_EQ(api.lastError(), MsgErrNotFound);
    // Creates both levels of the path. The returned handle is dropped at the end of the statement,
    // but the folders stay.
    EXPECT_TRUE(api.openArea(dir / "new/net", AreaCreateIfMissing, AreaTypeStoredMsg));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new/net"));
}

TEST_F(StoredMsgFolder, MessageWrittenAheadTakesItsNumberAsAWrittenOne) {
    auto area = open(AreaCreateIfMissing);
    ASSERT_TRUE(area);
    ASSERT_EQ(write(*area, "Sysop"), 2);
    // An ordinary write serves as the model for the message written ahead below. Removing it
    // empties the folder yet leaves number 2 used up.
    const std::vector<std::uint8_t> written = readBytes(dir / "2.msg");
    ASSERT_EQ(area->killMsg(2), 0);

    const std::string folder = storedMsgFolder(dir.path() + "/", AreaExisting);
    // The trailing slash is gone, so the file written ahead lies under the same path that the area
    // was opened with.
    EXPECT_EQ(folder, dir.path());
    std::string file;
    ASSERT_EQ(spoolStoredMsg(folder, header("Sysop"), "Text\r", "\x01PID: KELD 2.03",
                             api.defaultZone(), false, file),
              0);
    // Hidden until it takes its number.
    EXPECT_EQ(file.rfind(dir.path() + "/.keldrun-", 0), 0u) << file;
    // The folder counts as empty, since the file written ahead has no message number yet.
    EXPECT_EQ(area->highMsg(), 0u);
    auto msg = area->openMsg(MsgCreate, 0);
    ASSERT_TRUE(msg);
    // The second argument is the error from writing the file ahead, 0 meaning that it succeeded.
    ASSERT_EQ(msg->writeSpooled(file, 0), 0);
    EXPECT_EQ(msg->number(), 3u);   // 2 was the run's, removed or not
    EXPECT_EQ(msg->close(), 0);
    EXPECT_EQ(readBytes(dir / "3.msg"), written);
    // The file has gone over to its new name; nothing is left under the hidden one.
    EXPECT_EQ(testing::folderNames(dir.path()), (std::vector<std::string>{"3.msg"}));

    // Refused, and gone: a file of another folder, a file whose writing
    // failed, a handle that wrote already.
    TempFolder other;
    std::string elsewhere, failed, twice;
    ASSERT_EQ(spoolStoredMsg(other.path(), header("x"), "", "", 2, false, elsewhere), 0);
    ASSERT_EQ(spoolStoredMsg(folder, header("x"), "", "", 2, false, failed), 0);
    ASSERT_EQ(spoolStoredMsg(folder, header("x"), "", "", 2, false, twice), 0);
    msg = area->openMsg(MsgCreate, 0);
    EXPECT_EQ(msg->writeSpooled(elsewhere, 0), -1);
    EXPECT_EQ(api.lastError(), MsgErrBadArgument);
    // The caller passes on the failure it had while writing, and it comes back as the library's
    // own error for a full disk.
    EXPECT_EQ(msg->writeSpooled(failed, ENOSPC), -1);
    EXPECT_EQ(api.lastError(), MsgErrDiskFull);
    // The two refusals have not used up the handle: it can still write, and takes 4.
    ASSERT_EQ(msg->write(header("x"), "", ""), 0);
    EXPECT_EQ(msg->writeSpooled(twice, 0), -1);
    EXPECT_EQ(msg->close(), 0);
    EXPECT_TRUE(testing::folderNames(other.path()).empty());
    // Only the plain write added a message; the refused files are gone from this folder as well.
    EXPECT_EQ(testing::folderNames(dir.path()), (std::vector<std::string>{"3.msg", "4.msg"}));
    EXPECT_EQ(area->close(), 0);
}

TEST_F(StoredMsgFolder, FilesAKilledRunWroteAheadGoWhenTheFolderIsOpened) {
    // A process that is gone: a child that has ended.
    const pid_t child = ::fork();
    // _exit ends the child at once, without running the test program's exit handlers or flushing
    // its copied output buffers a second time.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    // The name carries the writer's process number. The child must have been waited for by now,
    // since until then its number would still belong to an existing process.
    const std::string gone = ".keldrun-" + std::to_string(child) + "-7.tmp";
    const std::string mine = ".keldrun-" + std::to_string(::getpid()) + "-1.tmp";
    const std::string running = ".keldrun-1-2.tmp";   // init runs as long as the machine
    // The last two names do not fit the pattern: one has no process number, the other no leading
    // dot. They must be left alone.
    for (const std::string& name : {gone, mine, running, std::string(".keldrun-x-1.tmp"),
                                    std::string("keldrun-5-1.tmp")})
        writeBytes(dir / name, toBytes("x"));
    auto area = open();
    ASSERT_TRUE(area);
    std::vector<std::string> expected{mine, running, ".keldrun-x-1.tmp", "keldrun-5-1.tmp"};
    // Where the names fall in the order depends on this process's number, so the list is sorted at
    // run time.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing::folderNames(dir.path()), expected);
    EXPECT_EQ(area->close(), 0);
}

TEST_F(StoredMsgFolder, UnwrittenCreateLeavesNothing) {
    auto area = open();
    auto msg = area->openMsg(MsgCreate, 0);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->close(), 0);
    msg = area->openMsg(MsgCreate, 0);
    // The first handle was closed by a call, this one is just destroyed; neither may leave a file
    // behind.
    msg.reset();
    EXPECT_TRUE(testing::folderNames(dir.path()).empty());
    // Succeeds only because neither handle still counts as an open message.
    EXPECT_EQ(area->close(), 0);
}

}  // namespace
}  // namespace keldrun
