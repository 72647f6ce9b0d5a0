// Our *.MSG library against crashmail, the Linux tosser: a netmail it tosses
// into its netmail folder reads back with the right header, addresses and
// control information; a netmail we write is exported by its SCAN into a
// packet for the right node with our control lines intact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "msgbase/msgbase.h"
#include "msgbase/msgbase_fixture.h"

namespace keldrun {
namespace {

using testing::TempFolder;

// crashmail and our library take turns on one netmail folder, each reading what the other wrote.
// Inbound, crashwrite builds a packet in pktin, TOSSDIR turns it into a *.msg file and the library
// reads it; outbound, the library writes a message, SCAN packs it and readPacket takes the packet
// apart. The fixture gives each test its own folder, crashmail settings and opened library, or
// skips the test when the shell finds no crashmail.
bool haveCrashmail() { return std::system("command -v crashmail >/dev/null 2>&1") == 0; }

class Crashmail : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveCrashmail()) GTEST_SKIP() << "crashmail is not installed (tools/install-deps)";
        for (const char* sub : {"in", "out", "tmp", "netmail", "bad", "pktin"})
            std::filesystem::create_directories(dir / sub);
        // A hub 2:240/1 with one link 1:100/5 in another zone; netmail to
        // the link is routed to it directly.
        std::ofstream prefs(dir / "crashmail.prefs");
        prefs << "SYSOP \"Test Sysop\"\n"
              << "LOGFILE \"" << (dir / "crashmail.log") << "\"\nLOGLEVEL 3\n"
              << "DUPEFILE \"" << (dir / "dupes") << "\" 200\nDUPEMODE IGNORE\n"
              << "INBOUND \"" << (dir / "in") << "\"\nOUTBOUND \"" << (dir / "out") << "\"\n"
              << "TEMPDIR \"" << (dir / "tmp") << "\"\nCREATEPKTDIR \"" << (dir / "tmp") << "\"\n"
              << "PACKETDIR \"" << (dir / "out") << "\"\nSTATSFILE \"" << (dir / "stats") << "\"\n"
              << "AKA 2:240/1\nDOMAIN \"FidoNet\"\n"
              << "NODE 1:100/5 \"\" \"\"\n"
              << "ROUTE \"1:100/5.*\" \"1:100/5\" 2:240/1\n"
              << "NETMAIL \"NETMAIL\" 2:240/1 MSG \"" << (dir / "netmail") << "\"\n"
              << "AREA \"BAD\" 2:240/1 MSG \"" << (dir / "bad") << "\"\n";
        ASSERT_EQ(api.openApi(2, false), 0);
    }

    // The argument is a whole command line, program name included. Output is appended, so one file
    // collects that of several steps, and the raw status of std::system is returned, where 0 means
    // success.
    int run(const std::string& arguments) {
        std::string command = arguments + " >>'" + (dir / "crashmail.out") + "' 2>&1";
        return std::system(command.c_str());
    }

    // Members are destroyed in reverse order, so the library goes before the folder its areas lie
    // in.
    TempFolder dir;
    MsgLibrary api;
};

TEST_F(Crashmail, TossedNetmailReadsBack) {
    // The text goes in with CR LF line ends and is expected back with CR alone. The temporary
    // stream closes at the end of the statement, before crashwrite opens the file.
    std::ofstream(dir / "text.txt") << "Hello robot\r\n+OS2.GER\r\n";
    ASSERT_EQ(run("crashwrite DIR '" + (dir / "pktin") + "' FROMNAME 'Fred Smith' FROMADDR 1:100/5.3 "
                  "TONAME KELDRUN TOADDR 2:240/1 SUBJECT 'geheim -Q' TEXT '" + (dir / "text.txt") + "'"),
              0);
    ASSERT_EQ(run("crashmail SETTINGS '" + (dir / "crashmail.prefs") + "' TOSSDIR '" + (dir / "pktin") +
                  "' NOSECURITY"),
              0);

    auto area = api.openArea(dir / "netmail", AreaExisting, AreaTypeStoredMsg);
    ASSERT_TRUE(area);
    // One message, yet the highest number is 2: messages are opened by number, not by position, so
    // the count would not do as an index.
    ASSERT_EQ(area->numMsg(), 1u);
    std::uint32_t number = area->highMsg();
    EXPECT_EQ(number, 2u);                     // crashmail counts from 2, too
    auto msg = area->openMsg(MsgReadWrite, number);
    ASSERT_TRUE(msg);
    MsgHeader h;
    std::string text, control;
    // A negative result is the failure here; zero and above pass.
    ASSERT_GE(msg->readAll(h, text, control), 0);
    EXPECT_EQ(h.fromName(), "Fred Smith");
    EXPECT_EQ(h.toName(), "KELDRUN");
    EXPECT_EQ(h.subjectText(), "geheim -Q");
    EXPECT_EQ(h.orig, (MsgAddress{1, 100, 5, 3}));   // zones from INTL, point from FMPT
    EXPECT_EQ(h.dest, (MsgAddress{2, 240, 1, 0}));
    EXPECT_TRUE(h.attr & MsgPrivate);
    EXPECT_FALSE(h.attr & MsgRead);
    EXPECT_TRUE(stampPlausible(h.dateWritten));
    EXPECT_EQ(control.rfind("\x01MSGID: 1:100/5.3 ", 0), 0u) << control;
    // Both lines are expected to be gone from the control information, their content having moved
    // into the header addresses checked above.
    EXPECT_EQ(control.find("INTL"), std::string::npos);
    EXPECT_EQ(control.find("FMPT"), std::string::npos);
    EXPECT_EQ(text, "Hello robot\r+OS2.GER\r");

    // Marking it received keeps the file crashmail wrote, but for the flag.
    std::vector<std::uint8_t> before = testing::readBytes(dir / "netmail/2.msg");
    h.attr |= MsgRead;
    ASSERT_EQ(msg->writeHeader(h), 0);
    std::vector<std::uint8_t> after = testing::readBytes(dir / "netmail/2.msg");
    // Byte 186 is the low byte of the attribute word in a *.msg header, and 0x04 is its received
    // bit. Setting it in the old copy makes the comparison fail if writeHeader touches any other
    // byte.
    before[186] |= 0x04;
    EXPECT_EQ(after, before);
}

// The packed messages of a type 2 packet: the parts we check.
struct PacketMessage {
    std::uint16_t destNode = 0, destNet = 0;
    std::string to, from, subject, text;
};

// Reads only the first message behind the 58-byte packet header. Returns false for a packet that
// is too short, a message type other than 2 or a string without its NUL; the outputs may then be
// partly filled.
bool readPacket(const std::vector<std::uint8_t>& p, std::uint16_t& destZone, PacketMessage& m) {
    // Words are stored low byte first: 0x64 0x00 gives 100. There is no bounds check here, so the
    // size test must come before the first call.
    auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8)); };
    if (p.size() < 58 + 14) return false;
    destZone = word(48);
    std::size_t at = 58;
    if (word(at) != 2) return false;
    m.destNode = word(at + 4);
    m.destNet = word(at + 8);
    // The fixed part of a message is 14 bytes, so the strings start at offset 72.
    at += 14;
    // Takes the bytes up to the next NUL and moves the shared position past it, so successive
    // calls walk through the strings.
    auto cstring = [&](std::string& out) {
        std::size_t end = at;
        while (end < p.size() && p[end] != 0) ++end;
        if (end == p.size()) return false;
        out.assign(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(end));
        at = end + 1;
        return true;
    };
    std::string date;
    // The order is that of the packet. The date is not checked but must be read to get to the
    // addressee, and && stops at the first unterminated string.
    return cstring(date) && cstring(m.to) && cstring(m.from) && cstring(m.subject) && cstring(m.text);
}

TEST_F(Crashmail, OurNetmailIsExportedToTheRightNode) {
    auto area = api.openArea(dir / "netmail", AreaExisting, AreaTypeStoredMsg);
    ASSERT_TRUE(area);
    MsgHeader h;
    h.setFrom("Flurwartdienst");
    h.setTo("Sysop");
    h.setSubject("Antwort auf Anfrage");
    h.orig = {2, 240, 1, 0};
    h.dest = {1, 100, 5, 0};
    h.attr = MsgLocal | MsgPrivate;
    h.dateWritten = packStamp(LocalTime{2026, 11, 3, 9, 30, 42});
    // In our control string each line starts with \x01 and has no CR; in the packet each is
    // expected to end with one.
    const std::string control = "\x01INTL 1:100/5 2:240/1\x01MSGID: 2:240/1 0000002a\x01PID: KELD 2.03";
    auto msg = area->openMsg(MsgCreate, 0);
    ASSERT_EQ(msg->write(h, "Antwort\r--- KELD 2.03\r", control), 0);
    // The message was created with number 0, leaving the choice to the library. It must skip 1, as
    // 1.msg is where crashmail can keep its high-water mark.
    EXPECT_EQ(msg->number(), 2u);
    EXPECT_EQ(msg->close(), 0);
    EXPECT_EQ(area->close(), 0);

    ASSERT_EQ(run("crashmail SETTINGS '" + (dir / "crashmail.prefs") + "' SCAN"), 0);

    // Zone 1 is not the main zone: its outbound is out.001; 0064 0005 = 100/5.
    std::string packet = dir / "out.001/00640005.out";
    ASSERT_TRUE(std::filesystem::exists(packet));
    std::uint16_t destZone = 0;
    PacketMessage m;
    ASSERT_TRUE(readPacket(testing::readBytes(packet), destZone, m));
    EXPECT_EQ(destZone, 1);
    EXPECT_EQ(m.destNet, 100);
    EXPECT_EQ(m.destNode, 5);
    EXPECT_EQ(m.to, "Sysop");
    EXPECT_EQ(m.from, "Flurwartdienst");
    EXPECT_EQ(m.subject, "Antwort auf Anfrage");
    // Only the start is compared, which leaves room for lines crashmail adds behind the tear line.
    EXPECT_EQ(m.text.rfind("\x01INTL 1:100/5 2:240/1\r\x01MSGID: 2:240/1 0000002a\r\x01PID: KELD 2.03\r"
                           "Antwort\r--- KELD 2.03\r",
                           0),
              0u)
        << m.text;

    // crashmail marked it sent; we read that back.
    area = api.openArea(dir / "netmail", AreaExisting, AreaTypeStoredMsg);
    msg = area->openMsg(MsgReadOnly, 2);
    ASSERT_TRUE(msg);
    // A fresh header, so the sent flag and the address come from the file and not from the values
    // set above.
    MsgHeader back;
    std::string text, ctl;
    msg->readAll(back, text, ctl);
    EXPECT_TRUE(back.attr & MsgSent);
    EXPECT_EQ(back.dest, h.dest);
}

}  // namespace
}  // namespace keldrun
