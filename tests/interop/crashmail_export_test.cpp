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
#include <memory>
#include <string>
#include <vector>

#include "mail/linkrequest.h"
#include "mail/netmail.h"
#include "mail/outbox.h"
#include "model/output.h"
#include "packet.h"

namespace keldrun {
namespace {

using testing::crashmailInstalled;
using testing::has;
using testing::kludges;
using testing::PackedMail;
using testing::readWholeFile;

// One link request and one long reply travel from our mail functions through the *.msg netmail
// folder into a packet that crashmail builds, and the test then compares that packet with what was
// queued. The fixture holds the settings and run state, while the message library and the outbox
// are reached through free functions, so SetUp opens the library and TearDown closes it. The area
// is closed and the outbox delivered before crashmail starts, since a separate process sees only
// what is on disk.
NetAddress addr(std::string_view text) { return parseFullAddress(text); }

// A temporary system folder with the message base library started and our
// own addresses 2:240/1, 1:100/7 and the point 2:240/1.7.
class MailTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetOutput();
        // mkdtemp overwrites the six X's in place, so it needs a writable string, and root takes
        // the finished name only after it succeeds.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "keldrun-export-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (const char* own : {"2:240/1", "1:100/7", "2:240/1.7"})
            settings.addresses.appendUnique(addr(own));
        ASSERT_EQ(msgLibrary().openApi(2, false), 0);
    }
    void TearDown() override {
        msgLibrary().closeApi();
        resetOutput();
        // With an error code, remove_all reports a failed cleanup there and does not throw out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string path(const std::string& name) const { return (root / name).string(); }
    // Sets NETMAIL to the folder "netmail/" and returns its path.
    std::string useNetmailFolder() {
        // The setting carries a trailing slash but the returned path does not; the test passes the
        // returned form to crashmail and to the packet search.
        settings.netmail = path("netmail") + "/";
        return path("netmail");
    }
    // The list owns the node; the returned reference lets the caller fill in robot name and
    // password after it has been added.
    NodeDef& addNode(std::string_view address) {
        auto node = std::make_unique<NodeDef>();
        node->address = addr(address);
        return settings.nodes.addFront(std::move(node));
    }

    Settings settings;
    RunState run;
    std::filesystem::path root;
};

TEST_F(MailTest, CrashmailExportsOurNetmailWithItsControlLines) {
    if (!crashmailInstalled()) GTEST_SKIP() << "crashmail is not installed";
    const std::string netmail = useNetmailFolder();
    for (const char* folder : {"in", "out", "tmp", "pkt"})
        std::filesystem::create_directories(root / folder);
    const std::string prefs = path("crashmail.prefs");
    {
        // The inner block closes the stream, so the whole file is written before crashmail reads
        // it.
        std::ofstream out(prefs);
        // The ROUTE pattern matches any address, which sends the reply to the point 2:240/5.3
        // through the node 2:240/5, like the request.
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
    // The robot name comes back as the request's addressee and the password as its subject.
    NodeDef& uplink = addNode("2:240/5");
    uplink.areafix = "AreaFix";
    uplink.password = "geheim";
    run.queueLinkRequest(uplink.address, std::nullopt, "+OS2.GER\r-LINUX.GER\r");
    sendLinkRequests(settings, run);

    MsgHeader header{};
    header.dest = toHeaderAddress(addr("2:240/5.3"));
    chooseSenderAddress(settings, header, nullptr);
    header.setTo("Sysop");
    header.setSubject("Antwort auf Anfrage");
    std::string body;
    // 300 lines of 99 letters and a CR make 30000 bytes, enough that three parts are expected. The
    // letter changes from line to line and starts again at 'a' after 26.
    for (int i = 0; i < 300; ++i) body += std::string(99, 'a' + i % 26) + "\r";
    std::unique_ptr<MsgArea> area = openNetmailArea(settings, run, "");
    ASSERT_NE(area, nullptr);
    sendNetmailInParts(settings, run, *area, header, body);
    ASSERT_EQ(area->close(), 0);
    ASSERT_EQ(mailOutbox().deliver(), 0);
    msgLibrary().closeApi();

    const std::string command = "crashmail SETTINGS '" + prefs + "' SCAN >'" +
                                path("crashmail.out") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readWholeFile(path("crashmail.out"));

    const std::vector<PackedMail> mails = testing::packedMailsBelow(root, netmail);
    // One request plus three reply parts. The fixed indexes below rely on this count and on the
    // mails coming back in the order they were written.
    ASSERT_EQ(mails.size(), 4u) << readWholeFile(path("crashmail.log"));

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
    EXPECT_NE(request.text.find("\r+OS2.GER\r-LINUX.GER\r--- KELD 2.03\r"), std::string::npos)
        << request.text;

    for (int part = 1; part <= 3; ++part) {
        const PackedMail& reply = mails[part];
        SCOPED_TRACE(part);
        EXPECT_EQ(reply.to, "Sysop");
        EXPECT_EQ(reply.subject, "Antwort auf Anfrage");
        const std::vector<std::string> replyKludges = kludges(reply.text);
        // The serial starts at 0x2A for the request and rises by one per mail, so parts 1 to 3
        // carry 0000002b, 0000002c and 0000002d.
        EXPECT_TRUE(has(replyKludges, format("MSGID: 2:240/1 %08x", 0x2A + part)));
        EXPECT_TRUE(has(replyKludges, "TOPT 3"));
        // The tosser appends its Via line after our tear line, nothing else.
        const std::size_t tear = reply.text.find("\r--- KELD 2.03\r");
        ASSERT_NE(tear, std::string::npos);
        // The tear line with both its CRs is 15 characters, so counting starts just behind it. A
        // plain line added there would raise the CR count above the number of control lines.
        EXPECT_EQ(kludges(reply.text.substr(tear + 1)).size(),
                  std::count(reply.text.begin() + tear + 15, reply.text.end(), '\r'));
        if (part < 3) {
            // The CR at tear is also the last character of the end marker, hence the + 1: the
            // marker must stand directly before the tear line. Part 3 has no following part and is
            // not checked for one.
            const std::string end = format("=========\rEnd of part %d \r", part);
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
