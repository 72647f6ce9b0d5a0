// A Squish base made by CREATE, as another Squish tool reads it. The program
// creates NEW.AREA with -$d30 -$m500 and announces it by echomail into the new
// area itself; this test then decodes the .sqd and .sqi bytes on its own, from
// the published layout (base header, frame chain, XMSG, index entry, To-name
// hash), without our library's decoder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "msgbase/msgbase_fixture.h"
#include "packet.h"

namespace keldrun {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t word(const Bytes& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
std::uint32_t dword(const Bytes& b, std::size_t at) {
    return word(b, at) | (static_cast<std::uint32_t>(word(b, at + 2)) << 16);
}
// A NUL-terminated text inside a fixed field.
std::string field(const Bytes& b, std::size_t at, std::size_t size) {
    std::string text;
    for (std::size_t i = at; i < at + size && b.at(i) != 0; ++i) text += static_cast<char>(b[i]);
    return text;
}

// The To-name hash of the index: lower-case A-Z, shift in, fold the top bits
// back in, drop bit 31.
std::uint32_t toNameHash(const std::string& name) {
    std::uint32_t h = 0;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        h = (h << 4) + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
        if (std::uint32_t g = h & 0xF0000000u) h |= g >> 24;
    }
    return h & 0x7FFFFFFFu;
}

void writeCrlf(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    for (char c : text) {
        if (c == '\n') out << '\r';
        out << c;
    }
}

TEST(CreatedSquishBase, DecodesByThePublishedLayout) {
    EXPECT_EQ(toNameHash("All"), 0x0000682Cu);
    EXPECT_EQ(toNameHash("John Doe"), 0x15F07055u);

    testing::TempFolder dir;
    writeCrlf(dir / "KELDRUN.CFG",
              "ADDRESS 2:240/1\n"
              "LOGFILE KELDRUN.LOG\n"
              "NETMAIL netmail/\n"
              "OLDAREASCFG OLDAREAS.CFG\n"
              "DEFAULTAREADESCR \"Keine Beschreibung\"\n"
              "DEFAULTAREAFLAGS +R\n"
              "DEFAULTNODEFLAGS +K\n"
              "DEFAULTNODEGROUPS A\n"
              "NEWAREAPATH msgbase/\n"
              "NEWAREAFLAGS -$d30 -$m500\n"
              "NEWAREAGROUP A\n"
              "NEWAREANOTIFY NEW.AREA\n"
              "RESCANCOMMAND echo rescan\n"
              "NODEDEF 2:240/5\n"
              "  Password: UPLINKPW\n"
              "END\n");
    writeCrlf(dir / "SQUISH.CFG", "ADDRESS 2:240/1\nNETAREA NETMAIL netmail\n");
    writeCrlf(dir / "OLDAREAS.CFG", "");
    std::filesystem::create_directories(dir / "lock");

    const std::string keldrun = "cd '" + dir.path() + "' && TMPDIR='" + (dir / "lock") +
                                "' LC_ALL=C '" KELDRUN_BINARY
                                "' CREATE NEW.AREA 2:240/5 'Neue Area' >keldrun.out 2>&1";
    const int status = std::system(keldrun.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 16) << testing::readWholeFile(dir / "keldrun.out");

    const Bytes sqd = testing::readBytes(dir / "msgbase/NEWAREA.sqd");
    const Bytes sqi = testing::readBytes(dir / "msgbase/NEWAREA.sqi");
    ASSERT_GE(sqd.size(), 256u) << testing::readWholeFile(dir / "keldrun.out");

    // Base header.
    EXPECT_EQ(word(sqd, 0), 256u);                    // len
    EXPECT_EQ(dword(sqd, 4), 1u);                     // num_msg
    EXPECT_EQ(dword(sqd, 8), 1u);                     // high_msg = num_msg
    EXPECT_EQ(dword(sqd, 12), 0u);                    // skip_msg
    EXPECT_EQ(dword(sqd, 20), 2u);                    // uid: the next UMSGID
    const std::uint32_t begin = dword(sqd, 104), last = dword(sqd, 108);
    EXPECT_EQ(begin, 256u);
    EXPECT_EQ(last, begin);
    EXPECT_EQ(dword(sqd, 112), 0u);                   // no free frame
    EXPECT_EQ(dword(sqd, 116), 0u);
    EXPECT_EQ(dword(sqd, 124), 500u);                 // max_msg from -$m500
    EXPECT_EQ(word(sqd, 128), 30u);                   // keep_days from -$d30
    const std::uint32_t szSqhdr = word(sqd, 130);
    EXPECT_EQ(szSqhdr, 28u);
    const std::uint32_t endFrame = dword(sqd, 120);

    // The one frame.
    EXPECT_EQ(dword(sqd, begin), 0xAFAE4453u);        // id
    EXPECT_EQ(dword(sqd, begin + 4), 0u);             // next
    EXPECT_EQ(dword(sqd, begin + 8), 0u);             // prev
    const std::uint32_t frameLength = dword(sqd, begin + 12);
    const std::uint32_t msgLength = dword(sqd, begin + 16);
    const std::uint32_t clen = dword(sqd, begin + 20);
    EXPECT_EQ(word(sqd, begin + 24), 0u);             // a message frame
    EXPECT_LE(msgLength, frameLength);
    EXPECT_EQ(endFrame, begin + szSqhdr + frameLength);
    ASSERT_LE(endFrame, sqd.size());
    ASSERT_LE(238 + clen, msgLength);

    // XMSG, control information, text.
    const std::size_t xmsg = begin + szSqhdr;
    EXPECT_EQ(field(sqd, xmsg + 4, 36), "Flurwartdienst");
    const std::string to = field(sqd, xmsg + 40, 36);
    EXPECT_EQ(field(sqd, xmsg + 76, 72), "neue Area");
    EXPECT_EQ(word(sqd, xmsg + 148), 2u);             // origin 2:240/1
    EXPECT_EQ(word(sqd, xmsg + 150), 240u);
    EXPECT_EQ(word(sqd, xmsg + 152), 1u);
    EXPECT_NE(dword(sqd, xmsg + 164), 0u);            // date written
    const std::uint32_t attr = dword(sqd, xmsg);
    EXPECT_TRUE(attr & 0x0100u);                      // local
    EXPECT_TRUE(attr & 0x00020000u);                  // umsgid valid
    EXPECT_EQ(dword(sqd, xmsg + 214), 1u);            // its UMSGID
    const std::string control(sqd.begin() + xmsg + 238, sqd.begin() + xmsg + 238 + clen);
    EXPECT_EQ(control.rfind("\x01MSGID: 2:240/1 ", 0), 0u) << control;
    EXPECT_NE(control.find("\x01PID: KELD 2.03"), std::string::npos);
    const std::string text(sqd.begin() + xmsg + 238 + clen, sqd.begin() + xmsg + msgLength);
    EXPECT_NE(text.find("NEW.AREA"), std::string::npos) << text;
    EXPECT_NE(text.find("\r * Origin: Flurwartdienst (2:240/1.0)\r"), std::string::npos) << text;

    // Index: one entry, message 1 in this frame.
    ASSERT_GE(sqi.size(), 12u);
    EXPECT_EQ(dword(sqi, 0), begin);
    EXPECT_EQ(dword(sqi, 4), 1u);
    EXPECT_EQ(dword(sqi, 8), toNameHash(to));         // not received: bit 31 clear
}

}  // namespace
}  // namespace keldrun
