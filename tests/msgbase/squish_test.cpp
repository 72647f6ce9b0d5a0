// Squish bases: exact bytes of what we write, numbering, free-frame reuse,
// limits, header rewrites, the record lock, and damaged bases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <utility>

#include "msgbase/msgbase.h"
#include "msgbase/squish.h"
#include "msgbase_fixture.h"

namespace keldrun {
namespace {

using namespace std::string_literals;
using squish::MemoryFile;
using squish::SquishBase;
using testing::TempFolder;
using testing::readBytes;
using testing::writeBytes;

// Tests Squish bases on two levels. The SquishFiles tests go through MsgLibrary to real files in a
// temporary folder and compare the .sqd and .sqi bytes, or fields at fixed offsets, with values
// built here by the little-endian helpers. The damage tests put a SquishBase straight on two
// MemoryFiles, spoil a good base and check the error codes and that a refused kill writes nothing.
// The tests beside a tosser give the reader SharedFiles, whose hooks let another process's change
// happen just before or after a chosen read.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
// The top byte is widened to unsigned first, because a byte from 0x80 up shifted left by 24 does
// not fit an int.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Copies the characters without a NUL, so the target must be long enough and already zeroed behind
// the text.
void putText(std::vector<std::uint8_t>& b, std::size_t at, std::string_view s) {
    std::copy(s.begin(), s.end(), b.begin() + static_cast<long>(at));
}

// The second, 42, is even on purpose of the packed format: it survives the two-second steps, and
// the DateTime text in the record shows the same time as the stamp.
MsgHeader header(const char* to, std::uint32_t attr = MsgLocal) {
    MsgHeader h;
    h.setFrom("Flurwartdienst");
    h.setTo(to);
    h.setSubject("neue Area");
    h.orig = {2, 240, 1, 0};
    h.attr = attr;
    h.dateWritten = packStamp(LocalTime{2026, 11, 3, 9, 30, 42});
    return h;
}

TEST(SquishHash, ToNameVectors) {
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"", 0x00000000}, {"All", 0x0000682C}, {"Sysop", 0x007B0A60}, {"SYSOP", 0x007B0A60},
        {"John Doe", 0x15F07055}, {"Fred Smith", 0x368108B8},
        {"J\x81rgen M\x81ller", 0x66E10EE2},   // bytes from 0x80 as signed chars
    };
    // "Sysop" and "SYSOP" must share one hash, so letter case may not enter it.
    for (const auto& [name, hash] : cases) EXPECT_EQ(squish::toNameHash(name), hash) << name;
    MsgHeader h = header("All", MsgRead);
    // A read message carries the top bit of the index hash: 0x0000682C for "All" becomes
    // 0x8000682C.
    EXPECT_EQ(squish::indexHash(h), 0x8000682Cu);
}

// ---------------------------------------------------------------------------
// Exact bytes, through the library on real files

class SquishFiles : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running on a library that did not open.
    void SetUp() override { ASSERT_EQ(api.openApi(2, false), 0); }
    std::string base() const { return dir / "echo"; }
    std::unique_ptr<MsgArea> open(int mode = AreaExisting) { return api.openArea(base(), mode, AreaTypeSquish); }
    // Returns the new message's number, or -1 if it could not be opened or written. The handle
    // ends with the call, so no message stays open that would block a later killMsg.
    int write(MsgArea& area, const MsgHeader& h, std::string_view text, std::string_view control) {
        auto msg = area.openMsg(MsgCreate, 0);
        if (!msg || msg->write(h, text, control) != 0) return -1;
        return static_cast<int>(msg->number());
    }
    std::string textOf(MsgArea& area, std::uint32_t n) {
        auto msg = area.openMsg(MsgReadOnly, n);
        if (!msg) return "<none>";
        MsgHeader h;
        std::string text, control;
        msg->readAll(h, text, control);
        return text;
    }

    // Members are destroyed in reverse order, so the library goes before the folder with its files
    // is deleted.
    TempFolder dir;
    MsgLibrary api;
};

// Builds the 256-byte base header expected when there are no messages: the next UMSGID is 1 and
// the end frame lies directly behind the header. The path is cut to 79 characters to match its
// field, which matters when the temporary folder has a long name.
std::vector<std::uint8_t> emptyBase(const std::string& path) {
    std::vector<std::uint8_t> b(256, 0);
    put16(b, 0, 256);      // len
    put32(b, 20, 1);       // uid
    putText(b, 24, path.substr(0, 79));
    put32(b, 120, 256);    // end_frame
    put16(b, 130, 28);     // sz_sqhdr
    return b;
}

TEST_F(SquishFiles, EmptyBaseBytes) {
    auto area = open(AreaCreate);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->close(), 0);
    EXPECT_EQ(readBytes(base() + ".sqd"), emptyBase(base()));
    // The index has one entry per message and no header, so an empty base has an empty index.
    EXPECT_TRUE(readBytes(base() + ".sqi").empty());
}

TEST_F(SquishFiles, TwoMessagesBytes) {
    auto area = open(AreaCreate);
    ASSERT_TRUE(area);
    MsgHeader first = header("All");
    MsgHeader second = header("J\x81rgen");
    second.orig = {2, 240, 1, 7};
    ASSERT_EQ(write(*area, first, "Hallo\r", "\x01MSGID: 2:240/1 0000002a"), 1);
    ASSERT_EQ(write(*area, second, "", ""), 2);
    EXPECT_EQ(area->close(), 0);

    // Frames from the layout: 28-byte header, 238-byte record, control with
    // its NUL, text with its NUL.
    const std::uint32_t need1 = 238 + 25 + 7, need2 = 238 + 1 + 1;
    // With need1 = 270 and need2 = 240 the first frame runs from 256 to 554, the second from 554
    // to 822, and 822 is the end frame and the file size.
    const std::uint32_t frame1 = 256, frame2 = frame1 + 28 + need1, end = frame2 + 28 + need2;
    std::vector<std::uint8_t> sqd = emptyBase(base());
    sqd.resize(end, 0);
    // Message count and highest number must agree, here at 2; the next UMSGID at offset 20 is one
    // past the last one given out.
    put32(sqd, 4, 2);
    put32(sqd, 8, 2);
    put32(sqd, 20, 3);
    put32(sqd, 104, frame1);
    put32(sqd, 108, frame2);
    put32(sqd, 120, end);
    // Writes one expected frame into the image. A newly made frame is exactly as long as its
    // message, so `need` goes into both length fields. Fields not set here, such as the frame
    // type, keep the zero from the resize.
    auto frame = [&](std::uint32_t at, std::uint32_t next, std::uint32_t prev, std::uint32_t need,
                     std::uint32_t clen, const char* to, MsgAddress orig, std::uint32_t uid,
                     std::string_view control, std::string_view text) {
        put32(sqd, at, 0xAFAE4453);
        put32(sqd, at + 4, next);
        put32(sqd, at + 8, prev);
        put32(sqd, at + 12, need);
        put32(sqd, at + 16, need);
        put32(sqd, at + 20, clen);
        std::size_t x = at + 28;
        // The caller passed MsgLocal alone; the library adds MsgUid when it stores the UMSGID.
        put32(sqd, x + 0, MsgLocal | MsgUid);
        putText(sqd, x + 4, "Flurwartdienst");
        putText(sqd, x + 40, to);
        putText(sqd, x + 76, "neue Area");
        put16(sqd, x + 148, orig.zone);
        put16(sqd, x + 150, orig.net);
        put16(sqd, x + 152, orig.node);
        put16(sqd, x + 154, orig.point);
        // header() gives both messages the same date, so the first one's stamp serves for either
        // frame.
        MsgStamp s = first.dateWritten;
        put16(sqd, x + 164, s.date);
        put16(sqd, x + 166, s.time);
        put32(sqd, x + 214, uid);
        putText(sqd, x + 218, "03 Nov 26  09:30:42");
        putText(sqd, x + 238, control);
        putText(sqd, x + 238 + clen, text);
    };
    frame(frame1, frame2, 0, need1, 25, "All", {2, 240, 1, 0}, 1, "\x01MSGID: 2:240/1 0000002a"s, "Hallo\r"s);
    frame(frame2, 0, frame1, need2, 1, "J\x81rgen", {2, 240, 1, 7}, 2, "", "");
    EXPECT_EQ(readBytes(base() + ".sqd"), sqd);

    // Each index entry takes 12 bytes: frame offset, UMSGID and the hash of the addressee.
    std::vector<std::uint8_t> sqi(24, 0);
    put32(sqi, 0, frame1);
    put32(sqi, 4, 1);
    put32(sqi, 8, 0x0000682C);
    put32(sqi, 12, frame2);
    put32(sqi, 16, 2);
    put32(sqi, 20, squish::toNameHash("J\x81rgen"));
    EXPECT_EQ(readBytes(base() + ".sqi"), sqi);
}

TEST_F(SquishFiles, WriteReadKillReopenNumbersCloseUp) {
    auto area = open(AreaCreateIfMissing);
    ASSERT_TRUE(area);
    for (const char* text : {"one\r", "two\r", "three\r"}) write(*area, header("All"), text, "\x01PID: X");
    EXPECT_EQ(area->killMsg(1), 0);
    EXPECT_EQ(area->numMsg(), 2u);
    EXPECT_EQ(area->highMsg(), 2u);
    EXPECT_EQ(area->nextMsg(0), 1u);         // a walk: 1, 2, done
    EXPECT_EQ(area->nextMsg(1), 2u);
    EXPECT_EQ(area->nextMsg(2), 0u);
    EXPECT_EQ(textOf(*area, 1), "two\r");
    EXPECT_EQ(area->close(), 0);

    area = open();
    ASSERT_TRUE(area);
    auto msg = area->openMsg(MsgReadOnly, 2);
    ASSERT_TRUE(msg);
    MsgHeader h;
    std::string text, control;
    // The stored lengths count the closing NUL: "\x01PID: X" has 7 characters and "three\r" has 6.
    // readAll below returns both without it.
    EXPECT_EQ(msg->controlLength(), 8u);
    EXPECT_EQ(msg->textLength(), 7u);
    msg->readAll(h, text, control);
    EXPECT_EQ(text, "three\r");
    EXPECT_EQ(control, "\x01PID: X");
    EXPECT_EQ(h.umsgid, 3u);                 // UMSGIDs never change
    EXPECT_EQ(h.fromName(), "Flurwartdienst");
    EXPECT_EQ(area->killMsg(2), -1);         // open
    EXPECT_EQ(api.lastError(), MsgErrMessagesOpen);
    EXPECT_EQ(msg->close(), 0);
    EXPECT_EQ(area->openMsg(MsgReadOnly, 3), nullptr);
    EXPECT_EQ(api.lastError(), MsgErrNotFound);
    // Numbers follow the position in the index: two messages are left, so the new one becomes 3
    // although its UMSGID is higher.
    EXPECT_EQ(write(*area, header("All"), "four\r", ""), 3);
    EXPECT_EQ(textOf(*area, 3), "four\r");
}

// A process killed while it killed a message: the index closed up, the base
// header still counts the message. The count follows the index, and the next
// change writes it back.
TEST_F(SquishFiles, KillCutShortBeforeTheBaseHeaderLeavesEveryMessageReadable) {
    auto area = open(AreaCreateIfMissing);
    ASSERT_TRUE(area);
    for (const char* text : {"one\r", "two\r", "three\r"}) write(*area, header("All"), text, "");
    EXPECT_EQ(area->close(), 0);
    std::vector<std::uint8_t> sqd = readBytes(base() + ".sqd");
    // Keeps just the base header from the time when it counted three messages.
    const std::vector<std::uint8_t> counting(sqd.begin(), sqd.begin() + 256);
    area = open();
    ASSERT_EQ(area->killMsg(1), 0);
    EXPECT_EQ(area->close(), 0);
    sqd = readBytes(base() + ".sqd");
    // The old header over the finished kill gives the state to test: three messages counted, two
    // entries in the index.
    std::copy(counting.begin(), counting.end(), sqd.begin());
    writeBytes(base() + ".sqd", sqd);

    area = open();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->numMsg(), 2u);
    EXPECT_EQ(area->highMsg(), 2u);
    EXPECT_EQ(textOf(*area, 1), "two\r");
    EXPECT_EQ(textOf(*area, 2), "three\r");
    EXPECT_EQ(write(*area, header("All"), "four\r", ""), 3);
    EXPECT_EQ(area->close(), 0);
    area = open();
    // Checked through a newly opened area, so the count has to come from the files and not from
    // the object that wrote the message.
    EXPECT_EQ(area->numMsg(), 3u);
    EXPECT_EQ(textOf(*area, 3), "four\r");
}

TEST_F(SquishFiles, UmsgidsFindMessagesAgainAfterKillsAndTrimming) {
    auto area = open(AreaCreate);
    ASSERT_EQ(area->setLimits(4, 0, 0), 0);
    for (const char* text : {"m1", "m2", "m3", "m4"}) write(*area, header("All"), text, "");
    std::vector<std::uint32_t> ids;
    // Taken before the kill, so that ids[n - 1] keeps naming the message that was number n at this
    // point, whatever happens to the numbers afterwards.
    for (std::uint32_t n = 1; n <= 4; ++n) ids.push_back(area->msgnToUid(n));
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(area->killMsg(2), 0);
    write(*area, header("All"), "m5", "");
    write(*area, header("All"), "m6", "");   // the limit pushes m1 out
    // Killing m2 leaves the UMSGIDs 1, 3, 4; m5 fills the limit with 5, and m6 drops 1. The base
    // now holds 3, 4, 5, 6 as messages 1 to 4, and a UMSGID that is gone maps to 0.
    EXPECT_EQ(area->uidToMsgn(ids[0]), 0u);
    EXPECT_EQ(area->uidToMsgn(ids[1]), 0u);
    EXPECT_EQ(area->uidToMsgn(ids[2]), 1u);
    EXPECT_EQ(textOf(*area, area->uidToMsgn(ids[3])), "m4");
    EXPECT_EQ(area->msgnToUid(4), 6u);
    EXPECT_EQ(area->msgnToUid(5), 0u);
    EXPECT_EQ(api.lastError(), MsgErrNotFound);
}

TEST_F(SquishFiles, FreedFrameIsReused) {
    auto area = open(AreaCreate);
    write(*area, header("All"), std::string(100, 'a'), "");
    write(*area, header("All"), "b\r", "");
    // Offset 120 holds the end frame. It must not move while a free frame can take the new
    // message.
    std::uint32_t endBefore = get32(readBytes(base() + ".sqd"), 120);
    ASSERT_EQ(area->killMsg(1), 0);
    std::vector<std::uint8_t> sqd = readBytes(base() + ".sqd");
    // With one free frame, the first and the last link of the free chain name the same offset.
    EXPECT_EQ(get32(sqd, 112), 256u);                 // free chain: the old frame
    EXPECT_EQ(get32(sqd, 116), 256u);
    EXPECT_EQ(sqd[256 + 24], 1);                      // type free

    // A smaller message goes into it; the frame keeps its length.
    EXPECT_EQ(write(*area, header("All"), "small\r", ""), 2);
    sqd = readBytes(base() + ".sqd");
    EXPECT_EQ(get32(sqd, 120), endBefore);
    EXPECT_EQ(get32(sqd, 112), 0u);
    EXPECT_EQ(get32(sqd, 116), 0u);
    // The new message needs 238 + 1 + 7 = 246 bytes of the 340 in the frame. Keeping 340 as the
    // length preserves the room for a later reuse.
    EXPECT_EQ(get32(sqd, 256 + 12), 238u + 1 + 101);  // frame_length kept
    EXPECT_EQ(get32(sqd, 108), 256u);                 // the last message's frame
    // Byte 12 starts the second index entry: message 2 lies in front of message 1 in the file, so
    // the order of messages comes from the index and not from the frame offsets.
    EXPECT_EQ(get32(readBytes(base() + ".sqi"), 12), 256u);
    EXPECT_EQ(textOf(*area, 1), "b\r");
    EXPECT_EQ(textOf(*area, 2), "small\r");

    // Nothing free left: the next one goes to the end.
    write(*area, header("All"), "end\r", "");
    EXPECT_EQ(get32(readBytes(base() + ".sqi"), 24), endBefore);
}

TEST_F(SquishFiles, LimitsInTheHeaderAndTrimming) {
    auto area = open(AreaCreate);
    ASSERT_EQ(area->setLimits(3, 1, 30), 0);
    std::vector<std::uint8_t> sqd = readBytes(base() + ".sqd");
    // The three limits sit in different places: the maximum at 124, the protected messages at 12,
    // and the days at 128 in 16 bits.
    EXPECT_EQ(get32(sqd, 124), 3u);
    EXPECT_EQ(get32(sqd, 12), 1u);
    EXPECT_EQ(sqd[128] | (sqd[129] << 8), 30);
    // LimitUnchanged must leave a field as it is, so the whole file stays equal byte for byte.
    ASSERT_EQ(area->setLimits(LimitUnchanged, LimitUnchanged, LimitUnchanged), 0);
    EXPECT_EQ(readBytes(base() + ".sqd"), sqd);
    // 70000 does not fit the 16-bit days field and must be refused rather than cut to its low
    // bits, 4464.
    EXPECT_EQ(area->setLimits(3, 1, 70000), -1);
    EXPECT_EQ(api.lastError(), MsgErrBadArgument);

    // The maximum is 3 with the first message protected: m4 pushes out m2, then m5 pushes out m3,
    // which leaves m1, m4, m5.
    for (const char* text : {"m1", "m2", "m3", "m4", "m5"}) write(*area, header("All"), text, "");
    EXPECT_EQ(area->numMsg(), 3u);
    EXPECT_EQ(textOf(*area, 1), "m1");   // protected by skip
    EXPECT_EQ(textOf(*area, 2), "m4");
    EXPECT_EQ(textOf(*area, 3), "m5");
}

TEST_F(SquishFiles, SkipAtLeastMaxKeepsHeaderAndIndexAgreeing) {
    auto area = open(AreaCreate);
    // More messages are protected than the maximum allows. The first three stay, so the base
    // settles at four messages, and the newest one takes the fourth place: m6 is left there, m4
    // and m5 are gone.
    ASSERT_EQ(area->setLimits(2, 3, LimitUnchanged), 0);
    for (const char* text : {"m1", "m2", "m3", "m4", "m5", "m6"}) write(*area, header("All"), text, "");
    EXPECT_EQ(area->numMsg(), 4u);
    std::vector<std::string> texts;
    for (std::uint32_t n = 1; n <= 4; ++n) texts.push_back(textOf(*area, n));
    EXPECT_EQ(texts, (std::vector<std::string>{"m1", "m2", "m3", "m6"}));
}

TEST_F(SquishFiles, HeaderRewriteSetsTheReceivedBitInTheIndex) {
    auto area = open(AreaCreate);
    write(*area, header("Sysop"), "request\r", "\x01MSGID: 2:240/5 1");
    std::vector<std::uint8_t> before = readBytes(base() + ".sqd");
    auto msg = area->openMsg(MsgReadWrite, 1);
    MsgHeader h;
    std::string text, control;
    msg->readAll(h, text, control);
    h.attr |= MsgRead;
    h.umsgid = 99;                     // a caller cannot change the UMSGID
    ASSERT_EQ(msg->writeHeader(h), 0);
    EXPECT_EQ(msg->close(), 0);
    // The hash of "Sysop", 0x007B0A60, gains the top bit. The index must follow the attribute in
    // the frame, since both record that the message was read.
    EXPECT_EQ(get32(readBytes(base() + ".sqi"), 8), 0x807B0A60u);
    std::vector<std::uint8_t> after = readBytes(base() + ".sqd");
    std::vector<std::uint8_t> expected = before;
    // The first frame starts at 256 and its header takes 28 bytes, so this is the low byte of the
    // attribute. The full comparison also shows that the 99 set above did not reach the file.
    expected[256 + 28] |= MsgRead;     // only the attribute changed
    EXPECT_EQ(after, expected);
}

TEST_F(SquishFiles, CreateNeverWipesAnExistingBase) {
    auto area = open(AreaCreate);
    write(*area, header("All"), "keep\r", "");
    EXPECT_EQ(area->close(), 0);
    area = open(AreaCreate);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->numMsg(), 1u);
    EXPECT_EQ(area->close(), 0);

    // The index alone is missing: damaged, and left as it is.
    std::filesystem::remove(base() + ".sqi");
    std::vector<std::uint8_t> sqd = readBytes(base() + ".sqd");
    // The creating modes must fail as well: a new empty index beside the old data would hide the
    // messages in it.
    for (int mode : {AreaExisting, AreaCreate, AreaCreateIfMissing}) {
        EXPECT_EQ(open(mode), nullptr) << mode;
        EXPECT_EQ(api.lastError(), MsgErrBadFile);
    }
    EXPECT_EQ(readBytes(base() + ".sqd"), sqd);
    EXPECT_FALSE(std::filesystem::exists(base() + ".sqi"));

    EXPECT_EQ(api.openArea(dir / "none", AreaExisting, AreaTypeSquish), nullptr);
    EXPECT_EQ(api.lastError(), MsgErrNotFound);
    // The folders sub/dir do not exist yet, so creating the base has to make them first.
    EXPECT_TRUE(api.openArea(dir / "sub/dir/new", AreaCreateIfMissing, AreaTypeSquish));
}

TEST_F(SquishFiles, UpperCaseFilesAreFound) {
    auto area = open(AreaCreate);
    write(*area, header("All"), "x\r", "");
    EXPECT_EQ(area->close(), 0);
    // The extensions alone change case; the library is still given the lower-case base name and
    // must find both files.
    std::filesystem::rename(base() + ".sqd", base() + ".SQD");
    std::filesystem::rename(base() + ".sqi", base() + ".SQI");
    area = open();
    ASSERT_TRUE(area);
    EXPECT_EQ(textOf(*area, 1), "x\r");
}

TEST_F(SquishFiles, WaitsForTheTossersLock) {
    auto area = open(AreaCreate);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Record locks belong to a process and do not conflict within it, so the tosser has to be a
    // real second process.
    pid_t child = ::fork();
    // The child must not run on past this block: it would tear down its copy of the fixture and
    // delete the folder the parent is still using. _exit leaves at once, and the end of the
    // process releases the lock.
    if (child == 0) {
        int fd = ::open((base() + ".sqd").c_str(), O_RDWR);
        // Zeroing the structure sets l_start to 0, so with a length of 1 the lock covers the first
        // byte of the .sqd file.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        ::fcntl(fd, F_SETLK, &fl);
        ::write(ready[1], "x", 1);
        ::usleep(400 * 1000);
        ::_exit(0);
    }
    char c;
    // Waits for the child's byte, which is sent after its lock call, so the clock below does not
    // start too early.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write(*area, header("All"), "after the tosser\r", ""), 1);
    auto waited = std::chrono::steady_clock::now() - start;
    // The child sleeps for 400 ms. The bound of 250 leaves room for the time that passes between
    // its signal and the start of the clock.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// ---------------------------------------------------------------------------
// Damaged bases, in memory

struct MemoryBase {
    // The files are declared before the base because members are initialised in that order and the
    // base is built on both.
    MemoryFile sqd, sqi;
    SquishBase base{sqd, sqi};
};

// Two messages "one" (frame at 256) and "two".
void makeTwo(MemoryBase& m) {
    ASSERT_EQ(SquishBase::create(m.sqd, "base"), MsgErrNone);
    // create works on the file alone; refresh then loads the new header into the base object
    // before the first append.
    ASSERT_EQ(m.base.refresh(), MsgErrNone);
    std::uint32_t n = 0;
    // At this level the caller supplies the closing NULs. The s suffix is needed for that:
    // "one\0"s has four characters, while a plain literal would end at the NUL.
    ASSERT_EQ(m.base.append(header("All"), "one\0"s, "\0"s, n), MsgErrNone);
    ASSERT_EQ(m.base.append(header("All"), "two\0"s, "\0"s, n), MsgErrNone);
}

// One way to spoil a good base, with the codes expected from refresh, from reading messages 1 and
// 2, and from killing message 2.
struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>& sqd, std::vector<std::uint8_t>& sqi)> apply;
    MsgError open, read1, read2, kill2;
};

TEST(SquishDamage, DamagedBasesGiveErrorsAndAreNotWritten) {
    MemoryBase good;
    makeTwo(good);
    // The second frame is taken from the last-frame field at 108, so the cases do not depend on
    // the length of the first message.
    const std::uint32_t f1 = 256, f2 = get32(good.sqd.bytes(), 108);
    const MsgError ok = MsgErrNone, file = MsgErrBadFile, frame = MsgErrBadFrame;
    // The expected codes follow how far the damage reaches. A bad base header fails all four
    // calls; a bad index entry or frame fails just the calls that use it. Reading goes through the
    // index, so broken chain links do not disturb it, but a kill has to relink the neighbours and
    // must refuse them. A kill does not need the text and control lengths, so it succeeds when
    // these are wrong.
    const Damage cases[] = {
        {"len below 256", [](auto& d, auto&) { put16(d, 0, 255); }, file, file, file, file},
        {"count differs from highest", [](auto& d, auto&) { put32(d, 8, 3); }, file, file, file, file},
        {"end frame beyond the file", [](auto& d, auto&) { put32(d, 120, d.size() + 1); }, file, file, file, file},
        {"first frame inside the header", [](auto& d, auto&) { put32(d, 104, 100); }, file, file, file, file},
        {"frame header size too small", [](auto& d, auto&) { put16(d, 130, 4); }, file, file, file, file},
        {"index entry 0", [](auto&, auto& i) { put32(i, 0, 0); }, ok, frame, ok, ok},
        {"index into the middle of a frame", [&](auto&, auto& i) { put32(i, 0, f1 + 4); }, ok, frame, ok, ok},
        {"index beyond the end", [](auto&, auto& i) { put32(i, 12, 0xFFFFFFF0u); }, ok, ok, frame, frame},
        {"index too short", [](auto&, auto& i) { i.resize(12); }, ok, ok, file, file},
        {"wrong frame id", [&](auto& d, auto&) { d[f2] ^= 0xFF; }, ok, ok, frame, frame},
        {"message longer than frame", [&](auto& d, auto&) { put32(d, f2 + 16, get32(d, f2 + 12) + 1); }, ok, ok, frame, ok},
        {"control beyond the message", [&](auto& d, auto&) { put32(d, f2 + 20, 1000); }, ok, ok, frame, ok},
        {"frame length beyond end", [&](auto& d, auto&) { put32(d, f2 + 12, 0x7FFFFFFF); }, ok, ok, frame, frame},
        {"frame being updated", [&](auto& d, auto&) { put16(d, f2 + 24, 3); }, ok, ok, MsgErrInUse, MsgErrInUse},
        {"frame is free", [&](auto& d, auto&) { put16(d, f2 + 24, 1); }, ok, ok, frame, frame},
        {"chain loops on itself", [&](auto& d, auto&) { put32(d, f2 + 4, f2); }, ok, ok, ok, frame},
        {"back link broken", [&](auto& d, auto&) { put32(d, f2 + 8, 0); }, ok, ok, ok, frame},
        {"neighbour does not point back", [&](auto& d, auto&) { put32(d, f1 + 4, 0); }, ok, ok, ok, frame},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> sqd = good.sqd.bytes(), sqi = good.sqi.bytes();
        c.apply(sqd, sqi);
        // Built from copies, so the damage of one case does not carry over into the next.
        MemoryBase m{MemoryFile(sqd), MemoryFile(sqi)};
        EXPECT_EQ(m.base.refresh(), c.open);
        squish::StoredMessage out;
        EXPECT_EQ(m.base.readMessage(1, out), c.read1);
        EXPECT_EQ(m.base.readMessage(2, out), c.read2);
        MsgError killed = m.base.kill(2);
        EXPECT_EQ(killed, c.kill2);
        // A refused kill must leave both files byte for byte as they were; half a kill would add
        // to the damage.
        if (killed != MsgErrNone) {
            EXPECT_EQ(m.sqd.bytes(), sqd);
            EXPECT_EQ(m.sqi.bytes(), sqi);
        }
    }
}

TEST(SquishDamage, LoopingFreeChainIsNotFollowed) {
    MemoryBase m;
    makeTwo(m);
    // The kill leaves the frame at 256 as the sole member of the free chain.
    ASSERT_EQ(m.base.kill(1), MsgErrNone);
    std::vector<std::uint8_t> sqd = m.sqd.bytes();
    put32(sqd, 256 + 4, 256);     // the free frame points at itself
    put32(sqd, 256 + 8, 256);
    MemoryBase looped{MemoryFile(sqd), MemoryFile(m.sqi.bytes())};
    std::uint32_t n = 0;
    // One message is left after the kill, so three appends end at number 4. A search that kept
    // following the link from 256 to 256 would not come back.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(looped.base.append(header("All"), "new\0"s, "\0"s, n), MsgErrNone);
    EXPECT_EQ(n, 4u);
    for (std::uint32_t k = 1; k <= 4; ++k) {
        squish::StoredMessage out;
        EXPECT_EQ(looped.base.readMessage(k, out), MsgErrNone) << k;
    }
}

TEST(SquishDamage, FreeFrameOverlappingItsNeighbourIsNotReused) {
    MemoryBase m;
    makeTwo(m);
    ASSERT_EQ(m.base.kill(1), MsgErrNone);
    std::vector<std::uint8_t> sqd = m.sqd.bytes();
    const std::uint32_t second = get32(sqd, 108);
    // The texts are 4 bytes long, so the frame really holds 238 + 1 + 4 = 243 bytes and message 2
    // starts at 527. The claimed length is 371, which reaches up to 655, 128 bytes into the next
    // frame.
    put32(sqd, 256 + 12, second - 256 + 100);   // the free frame claims message 2's start
    MemoryBase damaged{MemoryFile(sqd), MemoryFile(m.sqi.bytes())};
    std::uint32_t n = 0;
    // The new message needs 238 + 1 + 101 = 340 bytes: it fits the claimed 371 but not the real
    // 243, so using the free frame would overwrite "two".
    const std::string text = std::string(100, 'n') + '\0';
    ASSERT_EQ(damaged.base.append(header("All"), text, "\0"s, n), MsgErrNone);
    squish::StoredMessage out;
    ASSERT_EQ(damaged.base.readMessage(1, out), MsgErrNone);
    EXPECT_EQ(out.text, "two\0"s);
    ASSERT_EQ(damaged.base.readMessage(2, out), MsgErrNone);
    EXPECT_EQ(out.text, text);
    // `sqd` is the copy made before the append, so its end frame is still the old one.
    EXPECT_EQ(out.frameOffset, get32(sqd, 120));   // at the old end, not in the free frame
}

// ---------------------------------------------------------------------------
// Reading beside a tosser: the reader does not lock, another process changes
// the base between two of the reader's reads.

// The reader's view of a file both share: after the reader's first read of
// the chosen place the other process's change runs, once.
class SharedFile : public squish::BaseFile {
public:
    explicit SharedFile(MemoryFile& file) : file_(file) {}
    // `before` runs ahead of the read, so the reader gets the changed bytes; `after` runs once the
    // bytes are taken, so the reader holds old ones. std::exchange empties the hook before calling
    // it, which limits it to one run.
    bool readAt(std::uint64_t at, std::span<std::uint8_t> out) override {
        if (before && at == beforeAt) std::exchange(before, nullptr)();
        const bool read = file_.readAt(at, out);
        if (after && (afterAt == Anything || at == afterAt)) std::exchange(after, nullptr)();
        return read;
    }
    bool writeAt(std::uint64_t at, std::span<const std::uint8_t> data) override {
        return file_.writeAt(at, data);
    }
    // Asking for the size also counts as an access for Anything. A reader that took the size
    // before the header would therefore meet the change between the two.
    std::optional<std::uint64_t> size() override {
        const auto size = file_.size();
        if (after && afterAt == Anything) std::exchange(after, nullptr)();
        return size;
    }
    // Just counts the calls, so a test can tell whether the reader managed without the lock or had
    // to fall back on it.
    MsgError lock() override {
        ++locks;
        return MsgErrNone;
    }

    // The highest 64-bit value, which does not occur as the offset of a read here.
    static constexpr std::uint64_t Anything = ~std::uint64_t{0};
    std::function<void()> before, after;
    // By default `before` waits for a read at offset 0, while `after` follows the first access of
    // either kind.
    std::uint64_t beforeAt = 0, afterAt = Anything;
    int locks = 0;

private:
    MemoryFile& file_;
};

struct TwoProcesses {
    // Declared first because the SharedFiles below keep references into it. The tosser works on
    // these files directly, so its own reads do not set off the hooks.
    MemoryBase files;   // and the tosser's library on them
    SharedFile sqd{files.sqd}, sqi{files.sqi};
    SquishBase reader{sqd, sqi};
};

TEST(SquishBeside, ReaderSeesEachChangeWholeOrNotAtAll) {
    {
        SCOPED_TRACE("an append between the reads of the header and of the size");
        TwoProcesses p;
        makeTwo(p.files);
        std::uint32_t n = 0;
        // Runs right after the reader's first access. With the header read first, the size can
        // only be larger than the header needs; the other way round, the new header would name an
        // end frame beyond the old size and look damaged.
        p.sqd.after = [&] { ASSERT_EQ(p.files.base.append(header("All"), "drei\0"s, "\0"s, n), MsgErrNone); };
        EXPECT_EQ(p.reader.refresh(), MsgErrNone);
        squish::StoredMessage out;
        ASSERT_EQ(p.reader.readMessage(3, out), MsgErrNone);
        EXPECT_EQ(out.text, "drei\0"s);
        EXPECT_EQ(p.sqd.locks, 0);   // the order of the reads is enough
    }
    {
        SCOPED_TRACE("a header caught half written");
        TwoProcesses p;
        makeTwo(p.files);
        // A separate copy receives the third message and serves as the finished state, from which
        // the other process's writes are taken piece by piece.
        MemoryBase later{MemoryFile(p.files.sqd.bytes()), MemoryFile(p.files.sqi.bytes())};
        std::uint32_t n = 0;
        ASSERT_EQ(later.base.append(header("All"), "drei\0"s, "\0"s, n), MsgErrNone);
        std::vector<std::uint8_t> half = later.sqd.bytes();
        // The first 8 bytes stay new and the rest of the header goes back to the old state: the
        // count at 4 says 3 while the highest number at 8 still says 2, a contradiction the reader
        // can notice.
        std::copy_n(p.files.sqd.bytes().begin() + 8, squish::BaseHeaderSize - 8, half.begin() + 8);
        p.sqd.before = [&] {
            p.files.sqi.writeAt(0, later.sqi.bytes());
            p.files.sqd.writeAt(0, half);   // the new count, the rest still old
        };
        // The other process finishes its header as soon as the reader has taken the half-written
        // one, so a second read finds it whole.
        p.sqd.after = [&] { p.files.sqd.writeAt(0, later.sqd.bytes()); };
        p.sqd.afterAt = 0;
        EXPECT_EQ(p.reader.refresh(), MsgErrNone);
        EXPECT_EQ(p.reader.header().numMsg, 3u);
        // The contradiction must lead to one locked retry and not to a bad file error.
        EXPECT_EQ(p.sqd.locks, 1);
    }
    {
        SCOPED_TRACE("message 1 killed and its frame reused between index and frame reads");
        TwoProcesses p;
        makeTwo(p.files);
        // Runs once the reader has taken index entry 1, which names frame 256. By the time it
        // reads that frame, "neu" is in it as message 2, and "two" has become message 1.
        p.sqi.after = [&] {
            std::uint32_t n = 0;
            ASSERT_EQ(p.files.base.kill(1), MsgErrNone);
            ASSERT_EQ(p.files.base.append(header("All"), "neu\0"s, "\0"s, n), MsgErrNone);
            ASSERT_EQ(get32(p.files.sqi.bytes(), 12), 256u);   // the new one took the frame
        };
        p.sqi.afterAt = 0;
        squish::StoredMessage out;
        ASSERT_EQ(p.reader.readMessage(1, out), MsgErrNone);
        // Going by the old entry would return "neu", a valid frame but the wrong message; the
        // reader must notice the change and look the number up again.
        EXPECT_EQ(out.text, "two\0"s);
        EXPECT_EQ(p.sqd.locks, 1);
    }
}

TEST(SquishDamage, EveryTruncationIsHandled) {
    MemoryBase good;
    makeTwo(good);
    for (int which = 0; which < 2; ++which) {
        const std::vector<std::uint8_t>& whole = which == 0 ? good.sqd.bytes() : good.sqi.bytes();
        for (std::size_t size = 0; size < whole.size(); ++size) {
            std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
            // One file is cut and the other stays whole, so a failure can be put down to the
            // shortened one.
            MemoryBase m{MemoryFile(which == 0 ? cut : good.sqd.bytes()),
                         MemoryFile(which == 0 ? good.sqi.bytes() : cut)};
            MsgError opened = m.base.refresh();
            squish::StoredMessage out;
            MsgError r1 = m.base.readMessage(1, out), r2 = m.base.readMessage(2, out);
            if (which == 0) {
                EXPECT_EQ(opened, MsgErrBadFile) << size;   // end frame beyond the file
            } else {
                // A message is readable once its 12-byte index entry is complete: sizes 12 to 23
                // give message 1 but not message 2.
                EXPECT_EQ(r1 == MsgErrNone, size >= 12) << size;
                EXPECT_EQ(r2 == MsgErrNone, size >= 24) << size;
            }
            std::uint32_t n = 0;
            MsgError appended = m.base.append(header("All"), "x\0"s, "\0"s, n);
            // An append may be refused on a cut base, but if it reports success, the message must
            // be readable under the number it returned.
            if (appended == MsgErrNone) {
                EXPECT_EQ(m.base.readMessage(n, out), MsgErrNone) << size;
            }
        }
    }
}

}  // namespace
}  // namespace keldrun
