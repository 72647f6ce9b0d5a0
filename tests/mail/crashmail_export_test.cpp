// The netmail we write must leave the system: crashmail, a real tosser, scans
// our *.msg netmail folder and packs what we wrote into a packet for the
// uplink, with our header fields, control lines and tear line intact.
// Skipped when crashmail is not installed (tools/install-deps installs it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mail/linkrequest.h"
#include "mail/netmail.h"
#include "mail_fixture.h"

namespace keldrun {
namespace {

using testing::addr;
using testing::MailTest;

// Status 0 from the shell means that it found the command.
bool crashmailInstalled() { return std::system("command -v crashmail >/dev/null 2>&1") == 0; }

// One packed message of a type-2 packet.
struct PackedMail {
    // Each number comes from a 16-bit word of the packet and stays 0 until readPacket fills it.
    unsigned origNode = 0, destNode = 0, origNet = 0, destNet = 0, attr = 0;
    std::string to, from, subject, text;
};

// The low byte comes first: 0xF0 0x00 gives 240. Without the unsigned casts 0xF0 would be
// sign-extended where char is signed and spoil the high byte. Two bytes must be left from at on.
std::uint16_t word(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// Reads a NUL-terminated field; false when the packet ends first.
bool cString(const std::string& bytes, std::size_t& at, std::string& out) {
    const std::size_t end = bytes.find('\0', at);
    // No NUL is left: at and out stay untouched, and readPacket gives up on the rest.
    if (end == std::string::npos) return false;
    out = bytes.substr(at, end - at);
    at = end + 1;
    return true;
}

// The messages of a packet: a 58-byte packet header, then packed messages
// (type word 2, nodes, nets, attribute, cost, 20-byte date, To, From, Subject,
// text) up to the closing zero word.
std::vector<PackedMail> readPacket(const std::string& bytes) {
    std::vector<PackedMail> mails;
    std::size_t at = 58;
    // Asks for the 34 fixed bytes before reading a word, so a short or empty packet yields no
    // mails.
    while (at + 34 <= bytes.size() && word(bytes, at) == 2) {
        PackedMail mail;
        mail.origNode = word(bytes, at + 2);
        mail.destNode = word(bytes, at + 4);
        mail.origNet = word(bytes, at + 6);
        mail.destNet = word(bytes, at + 8);
        mail.attr = word(bytes, at + 10);
        at += 14 + 20;
        // The short-circuit keeps the order of the fields and stops at the first one without an
        // end; an incomplete mail is not stored.
        if (!cString(bytes, at, mail.to) || !cString(bytes, at, mail.from) ||
            !cString(bytes, at, mail.subject) || !cString(bytes, at, mail.text))
            break;
        mails.push_back(std::move(mail));
    }
    return mails;
}

std::string readFile(const std::filesystem::path& path) {
    // A missing file gives an empty string, so a failure message can quote a log that was never
    // written.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Kludge lines of a packed text (without 0x01 and CR), in order.
std::vector<std::string> kludges(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\r', at);
        if (end == std::string::npos) end = text.size();
        if (text[at] == '\x01') lines.push_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return lines;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(MailTest, CrashmailExportsOurNetmailWithItsControlLines) {
    if (!crashmailInstalled()) GTEST_SKIP() << "crashmail is not installed";
    const std::string netmail = useNetmailFolder();
    for (const char* folder : {"in", "out", "tmp", "pkt"})
        std::filesystem::create_directories(root / folder);
    const std::string prefs = path("crashmail.prefs");
    {
        // The block closes the stream, so that the preferences are flushed to disk before
        // crashmail reads them.
        std::ofstream out(prefs);
        // The catch-all route sends everything to 2:240/5, including the reply to its point
        // 2:240/5.3, so one link receives both kinds of mail.
        out << "SYSOP \"Test Sysop\"\n"
            << "LOGFILE \"" << path("crashmail.log") << "\"\n"
            << "LOGLEVEL 6\nDEFAULTZONE 2\n"
            << "STATSFILE \"" << path("crashmail.stats") << "\"\n"
            << "DUPEFILE \"" << path("crashmail.dupes") << "\" 200\n"
            << "INBOUND \"" << path("in") << "\"\n"
            << "OUTBOUND \"" << path("out") << "\"\n"
            << "TEMPDIR \"" << path("tmp") << "\"\n"
            << "CREATEPKTDIR \"" << path("tmp") << "\"\n"
            << "PACKETDIR \"" << path("pkt") << "\"\n"
            << "AKA 2:240/1\nDOMAIN \"FidoNet\"\n"
            << "NODE 2:240/5 \"\" \"\" PACKNETMAIL\n"
            << "ROUTE \"*:*/*.*\" \"2:240/5\" 2:240/1\n"
            << "NETMAIL \"NETMAIL\" 2:240/1 MSG \"" << netmail << "\"\n";
    }

    // A request to the uplink's robot, and a long reply to one of its points.
    settings.serial = 0x2A;
    // The password becomes the subject of the request and Areafix its addressee, as checked below.
    NodeDef& uplink = addNode("2:240/5");
    uplink.Areafix = "AreaFix";
    uplink.Password = "geheim";
    settings.queueLinkRequest(uplink.address, std::nullopt, "+OS2.GER\r-LINUX.GER\r");
    sendLinkRequests(settings);

    MsgHeader header{};
    header.dest = toHeaderAddress(addr("2:240/5.3"));
    chooseSenderAddress(settings, header, nullptr);
    header.setTo("Sysop");
    header.setSubject("Antwort auf Anfrage");
    std::string body;
    // 300 lines of 99 letters and a CR make 30000 characters, which go out as three parts.
    for (int i = 0; i < 300; ++i) body += std::string(99, 'a' + i % 26) + "\r";
    std::unique_ptr<MsgArea> area = openNetmailArea(settings, "");
    ASSERT_NE(area, nullptr);
    sendNetmailInParts(settings, *area, header, body);
    // Our side lets go of the folder before the external program works on it.
    area->close();
    msgLibrary().closeApi();

    // The paths stand in single quotes for the shell, so they must not contain one themselves.
    const std::string command = "crashmail SETTINGS '" + prefs + "' SCAN >'" +
                                path("crashmail.out") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(path("crashmail.out"));

    std::vector<PackedMail> mails;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().parent_path() == std::filesystem::path(netmail))
            continue;
        // The redirected crashmail.out also matches, but printed text has no bytes 02 00 at offset
        // 58 and gives no mails.
        if (name.ends_with(".pkt") || name.ends_with(".out")) {
            for (PackedMail& mail : readPacket(readFile(entry.path()))) mails.push_back(mail);
        }
    }
    // One request and three parts of the reply. The checks below index the mails and so rely on
    // the packet keeping the order in which they were sent.
    ASSERT_EQ(mails.size(), 4u) << readFile(path("crashmail.log"));

    const PackedMail& request = mails[0];
    EXPECT_EQ(request.to, "AreaFix");
    EXPECT_EQ(request.from, "Flurwartdienst");
    EXPECT_EQ(request.subject, "geheim");
    EXPECT_EQ(request.destNet, 240u);
    EXPECT_EQ(request.destNode, 5u);
    EXPECT_EQ(request.origNet, 240u);
    EXPECT_EQ(request.origNode, 1u);
    const std::vector<std::string> requestKludges = kludges(request.text);
    EXPECT_TRUE(has(requestKludges, "MSGID: 2:240/1 0000002a")) << request.text;
    EXPECT_TRUE(has(requestKludges, "PID: KELD 2.03")) << request.text;
    // The search text starts with a CR, so +OS2.GER must begin a line of its own, and the tear
    // line must follow the last command directly.
    EXPECT_NE(request.text.find("\r+OS2.GER\r-LINUX.GER\r--- KELD 2.03\r"), std::string::npos)
        << request.text;

    for (int part = 1; part <= 3; ++part) {
        const PackedMail& reply = mails[part];
        SCOPED_TRACE(part);
        EXPECT_EQ(reply.to, "Sysop");
        EXPECT_EQ(reply.subject, "Antwort auf Anfrage");
        const std::vector<std::string> replyKludges = kludges(reply.text);
        // The request took 0x2A, so the parts carry 0x2B, 0x2C and 0x2D.
        EXPECT_TRUE(has(replyKludges, format("MSGID: 2:240/1 %08x", 0x2A + part)));
        EXPECT_TRUE(has(replyKludges, "TOPT 3"));
        // The tosser appends its Via line after our tear line, nothing else.
        const std::size_t tear = reply.text.find("\r--- KELD 2.03\r");
        ASSERT_NE(tear, std::string::npos);
        // The tear line with its two CRs is 15 characters long, so the count starts behind it. As
        // many kludges as line ends means that each line there is a kludge.
        EXPECT_EQ(kludges(reply.text.substr(tear + 1)).size(),
                  std::count(reply.text.begin() + tear + 15, reply.text.end(), '\r'));
        if (part < 3) {
            const std::string end = format("=========\rEnd of part %d \r", part);
            // tear is the CR that ends the part marker: for part 1 the marker has 25 characters
            // and starts at tear - 24.
            EXPECT_EQ(reply.text.substr(tear + 1 - end.size(), end.size()), end);
        }
        if (part > 1) {
            EXPECT_NE(reply.text.find(format("\rBegin of part %d\r=========\r", part)),
                      std::string::npos);
        }
    }
}

}  // namespace
}  // namespace keldrun
