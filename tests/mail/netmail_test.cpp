// Netmail composition: sender address, attributes, control lines and the
// serial, the netmail area, writing one message and splitting long bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mail/netmail.h"
#include "mail/outbox.h"
#include "mail_fixture.h"
#include "model/flags.h"
#include "model/output.h"

namespace keldrun {
namespace {

using testing::addr;
using testing::controlItems;
using testing::MailTest;
using testing::rawKludges;
using testing::StoredMail;

// The tokens are applied in order to one value that starts at zero. A "-K" on its own must still
// leave a trace in that value: the attribute test below expects it to take MsgKill away from
// defaults of +K +T, which a plain zero could not do.
std::uint32_t nodeFlags(std::initializer_list<const char*> tokens) {
    std::uint32_t flags = 0;
    for (const char* token : tokens) applyNodeFlag(flags, token);
    return flags;
}

// --- sender address ----------------------------------------------------------

TEST_F(MailTest, ChooseSenderAddressPrefersAlternateThenZoneAndNetThenMain) {
    // This reference is read again in the table after a second node was added, so addNode must not
    // move the nodes added before.
    NodeDef& alternate = addNode("1:100/5");
    alternate.nodeFlags = NodeHasAlternate;
    alternate.alternate = addr("2:240/99");
    NodeDef& plain = addNode("1:100/6");
    plain.alternate = addr("2:240/98");  // without the flag bit it is not used

    // result tells which rule chose the sender: 0 the node's alternate, 1 an own address with the
    // destination's zone and net, 2 the main address. The zone alone is not enough: 2:241/5 shares
    // zone 2 with 2:240/1 but not the net and gives 2, while 1:100/8 finds 1:100/7 even without a
    // node definition.
    struct Case {
        const char* destination;
        const NodeDef* node;
        int result;
        const char* origin;
    } cases[] = {
        {"1:100/5", &alternate, 0, "2:240/99"},
        {"1:100/6", &plain, 1, "1:100/7"},
        {"1:100/8", nullptr, 1, "1:100/7"},
        // 2:240/1 and the point 2:240/1.7 both match: the first in ADDRESS order.
        {"2:240/5", nullptr, 1, "2:240/1"},
        {"2:241/5", nullptr, 2, "2:240/1"},
        {"3:50/1.2", nullptr, 2, "2:240/1"},
    };
    for (const Case& c : cases) {
        MsgHeader header{};
        // The destination must be in the header before the call: it is matched against the own
        // addresses, and the choice is left in header.orig.
        header.dest = toHeaderAddress(addr(c.destination));
        EXPECT_EQ(chooseSenderAddress(settings, header, c.node), c.result) << c.destination;
        EXPECT_EQ(formatAddress(fromHeaderAddress(header.orig)), c.origin) << c.destination;
    }
}

TEST(HeaderAddress, KeepsTheLow16BitsAndReadsThemUnsigned) {
    // 65536 + 5 needs 17 bits, and its low 16 bits are 5. 65535 has all 16 bits set and would come
    // back as -1 if the field were read as signed.
    const MsgAddress header = toHeaderAddress(NetAddress{2, 65535, 65536 + 5, 0});
    EXPECT_EQ(header, (MsgAddress{2, 65535, 5, 0}));
    EXPECT_EQ(fromHeaderAddress(MsgAddress{1, 65535, 2, 3}), (NetAddress{1, 65535, 2, 3}));
}

// --- attributes --------------------------------------------------------------

TEST_F(MailTest, NodeFlagsGiveAttributesWithDefaultFlags) {
    // The node's own flags win over the defaults flag by flag: +K +T with the node's -K leaves
    // MsgPrivate alone. +A and +S have no counterpart among the message attributes and so give 0.
    struct Case {
        std::uint32_t defaults;
        std::uint32_t flags;
        std::uint32_t attributes;
    } cases[] = {
        {0, 0, 0},
        {0, nodeFlags({"+K"}), MsgKill},
        {0, nodeFlags({"+H", "+C", "+T"}), MsgHold | MsgCrash | MsgPrivate},
        {nodeFlags({"+K", "+T"}), 0, MsgKill | MsgPrivate},
        {nodeFlags({"+K", "+T"}), nodeFlags({"-K"}), MsgPrivate},
        {0, nodeFlags({"+A", "+S"}), 0},
    };
    for (const Case& c : cases) {
        settings.defaultNodeFlags = c.defaults;
        NodeDef& node = addNode("2:240/5");
        // Assigned, not or-ed: the address is the same in each round, and flags of the case before
        // must not remain.
        node.nodeFlags = c.flags;
        MsgHeader header{};
        header.attr = MsgFile;  // what the caller set stays
        setNodeAttributes(settings, header, node);
        // Compares the whole word, so an attribute set beyond the expected ones fails as well.
        EXPECT_EQ(header.attr, c.attributes | MsgFile) << std::hex << c.flags;
    }
}

// --- control lines and serial ------------------------------------------------

TEST_F(MailTest, ControlInfoLinesAndSerial) {
    // The items come in a fixed order: INTL, MSGID, FMPT, TOPT, PID. INTL names the destination
    // first and drops the points, which go into FMPT and TOPT, while MSGID keeps the sender's
    // point: 2:240/1.7 to 1:100/5.3 gives "INTL 1:100/5 2:240/1", "MSGID: 2:240/1.7 ...", "FMPT
    // 7", "TOPT 3". The serial in MSGID is the value before the call, in eight lower-case hex
    // digits.
    struct Case {
        const char* origin;
        const char* destination;
        bool allowIntl;
        bool alwaysIntl;
        std::uint32_t serial;
        std::vector<std::string> items;
        std::uint32_t nextSerial;
    } cases[] = {
        {"2:240/1", "2:240/5", true, false, 0x2A,
         {"MSGID: 2:240/1 0000002a", "PID: KELD 2.03"}, 0x2B},
        {"2:240/1", "1:100/5", true, false, 0,
         {"INTL 1:100/5 2:240/1", "MSGID: 2:240/1 00000000", "PID: KELD 2.03"}, 1},
        {"2:240/1", "2:240/5", true, true, 7,
         {"INTL 2:240/5 2:240/1", "MSGID: 2:240/1 00000007", "PID: KELD 2.03"}, 8},
        // Zone 0 is no other zone; only ALWAYSINTL writes INTL for it.
        {"2:240/1", "0:240/5", true, false, 7, {"MSGID: 2:240/1 00000007", "PID: KELD 2.03"}, 8},
        {"2:240/1", "0:240/5", true, true, 7,
         {"INTL 0:240/5 2:240/1", "MSGID: 2:240/1 00000007", "PID: KELD 2.03"}, 8},
        // Echomail never gets INTL, not even with ALWAYSINTL.
        {"2:240/1", "1:100/5", false, true, 7, {"MSGID: 2:240/1 00000007", "PID: KELD 2.03"}, 8},
        {"2:240/1.7", "2:240/5", true, false, 0xABCDEF01,
         {"MSGID: 2:240/1.7 abcdef01", "FMPT 7", "PID: KELD 2.03"}, 0xABCDEF02},
        {"1:100/7", "1:100/5.3", true, false, 9,
         {"MSGID: 1:100/7 00000009", "TOPT 3", "PID: KELD 2.03"}, 10},
        {"2:240/1.7", "1:100/5.3", true, false, 9,
         {"INTL 1:100/5 2:240/1", "MSGID: 2:240/1.7 00000009", "FMPT 7", "TOPT 3",
          "PID: KELD 2.03"}, 10},
        {"2:240/1", "2:240/5", true, false, 0xFFFFFFFF,
         {"MSGID: 2:240/1 ffffffff", "PID: KELD 2.03"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.origin) + " -> " + c.destination);
        settings.alwaysIntl = c.alwaysIntl;
        settings.serial = c.serial;
        // Reset in each round, since the call has to set it again: a serial that moved on must
        // reach the saved main configuration, or the next run would give out the same MSGIDs.
        run.mainConfigChanged = false;
        MsgHeader header{};
        header.orig = toHeaderAddress(addr(c.origin));
        header.dest = toHeaderAddress(addr(c.destination));
        const std::string control = buildControlInfo(settings, run, header, c.allowIntl);
        EXPECT_EQ(controlItems(control), c.items);
        EXPECT_EQ(control[0], '\x01');
        // The 0x01 marks alone separate the items here; carriage returns belong to the kludge
        // lines in the *.msg file.
        EXPECT_EQ(control.find('\r'), std::string::npos);
        EXPECT_EQ(settings.serial, c.nextSerial);
        EXPECT_TRUE(run.mainConfigChanged);
        // The header held only zeros and the two addresses, so the name, MsgLocal and the date
        // seen from here on were filled in by buildControlInfo.
        EXPECT_EQ(header.fromName(), "Flurwartdienst");
        EXPECT_TRUE(header.attr & MsgLocal);
        EXPECT_TRUE(stampPlausible(header.dateWritten));
    }
}

TEST(Serial, WrapsFromAllOnesToOne) {
    EXPECT_EQ(nextSerial(0), 1u);
    EXPECT_EQ(nextSerial(0x2A), 0x2Bu);
    EXPECT_EQ(nextSerial(0xFFFFFFFE), 0xFFFFFFFFu);
    // A plain addition would give 0 here; the step goes on to 1.
    EXPECT_EQ(nextSerial(0xFFFFFFFF), 1u);
}

// --- the netmail area --------------------------------------------------------

TEST_F(MailTest, NetmailAreaChoice) {
    // ANET and AECHO both sort before BNET, so the empty tag reaches BNET only if unmanaged areas
    // and other kinds are passed over.
    addArea("ANET", Net, path("anet"));                        // not managed
    addArea("BNET", Net | Managed, path("bnet"));
    // The path of a Squish area is a base name, not a folder: the test makes the folder cnet, and
    // opening the area creates base.sqd in it.
    addArea("CNET", Net | Managed | SquishFormat, path("cnet/base"));
    addArea("AECHO", Echo | Managed, path("aecho"));
    std::filesystem::create_directories(path("cnet"));

    struct Case {
        const char* tag;
        const char* path;
        int type;
    } cases[] = {
        {"", "bnet", AreaTypeStoredMsg},          // first managed net area by tag
        {"cnet", "cnet/base", AreaTypeSquish},   // tag in any case
        {"BNET", "bnet", AreaTypeStoredMsg},
    };
    for (const Case& c : cases) {
        std::unique_ptr<MsgArea> area = openNetmailArea(settings, run, c.tag);
        ASSERT_NE(area, nullptr) << c.tag;
        EXPECT_EQ(area->path(), path(c.path)) << c.tag;
        EXPECT_EQ(area->type(), c.type) << c.tag;
        EXPECT_EQ(area->close(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(path("cnet/base.sqd")));

    // Three different reasons, one outcome: ANET is not managed, AECHO is no net area and NOSUCH
    // does not exist. The caller gets a null pointer and the tag appears in the message as it was
    // asked for.
    for (const char* refused : {"ANET", "AECHO", "NOSUCH"}) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(openNetmailArea(settings, run, refused), nullptr) << refused;
        // The literal is split after \xB6 because a hex escape takes in all hex digits that
        // follow, and the two letters f of "ffnen" are hex digits.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  std::string("Fehler: Kann Area nicht \xC3\xB6" "ffnen ") + refused + "\n");
    }

    // NETMAIL wins over every tag.
    const std::string netmail = useNetmailFolder();
    // Even CNET, a Squish area, now gives the *.msg folder, and the unknown tag is no longer
    // refused.
    for (const char* tag : {"", "CNET", "NOSUCH"}) {
        std::unique_ptr<MsgArea> area = openNetmailArea(settings, run, tag);
        ASSERT_NE(area, nullptr) << tag;
        EXPECT_EQ(area->type(), AreaTypeStoredMsg);
        EXPECT_TRUE(std::filesystem::is_directory(netmail));
    }
}

TEST_F(MailTest, NoNetmailAreaAtAllIsReported) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(openNetmailArea(settings, run, ""), nullptr);
    // The tag is empty, so the message ends in a blank before the line end.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Fehler: Kann Area nicht \xC3\xB6" "ffnen \n");
}

// --- writing -----------------------------------------------------------------

TEST_F(MailTest, SendNetmailWritesHeaderControlLinesBodyAndTearLine) {
    useNetmailFolder();
    settings.serial = 0x2A;
    // Zone 2 is the library's default zone: no INTL is needed in the file.
    NodeDef& node = addNode("2:240/5.3");
    node.nodeFlags = nodeFlags({"+K", "+T"});
    MsgHeader header{};
    header.dest = toHeaderAddress(node.address);
    // Needs header.dest from the line above. Net 2:240 is one of our own, so the sender becomes
    // 2:240/1.
    chooseSenderAddress(settings, header, &node);
    // Longer than the fields: cut, never written past them.
    header.setTo(std::string(50, 'N'));
    // 100 characters go in and 71 are kept: all 30 p and the first 41 q. The name above is cut
    // from 50 to 35 in the same way.
    header.setSubject(std::string(30, 'p') + std::string(70, 'q'));
    setNodeAttributes(settings, header, node);

    std::unique_ptr<MsgArea> area = openNetmailArea(settings, run, "");
    ASSERT_NE(area, nullptr);
    sendNetmail(settings, run, *area, header, "+OS2.GER\r-LINUX.GER\r");
    ASSERT_EQ(area->close(), 0);
    EXPECT_TRUE(netmails().empty());   // queued until the run's files are in place
    ::testing::internal::CaptureStdout();
    // Delivery, not sendNetmail, prints the line for the sent mail, so the capture starts only
    // now.
    EXPECT_EQ(deliver(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Netmail gesendet: 2:240/5.3\n");

    const std::vector<StoredMail> mails = netmails();
    ASSERT_EQ(mails.size(), 1u);
    const StoredMail& mail = mails[0];
    EXPECT_EQ(mail.number, 2u);  // 1.msg is the tossers' high-water mark
    EXPECT_EQ(mail.header.fromName(), "Flurwartdienst");
    EXPECT_EQ(mail.header.toName(), std::string(35, 'N'));
    EXPECT_EQ(mail.header.subjectText(), std::string(30, 'p') + std::string(41, 'q'));
    // Only the low 16 bits are compared; bits above them are left out of the test.
    EXPECT_EQ(mail.header.attr & 0xFFFF, MsgLocal | MsgKill | MsgPrivate);
    EXPECT_EQ(mail.header.orig, (MsgAddress{2, 240, 1, 0}));
    EXPECT_EQ(mail.header.dest, (MsgAddress{2, 240, 5, 3}));
    // The library's view has no TOPT item: the point is in header.dest as 3. The raw file checked
    // next does carry the TOPT line, because a *.msg reader gets the point from there.
    EXPECT_EQ(controlItems(mail.control),
              (std::vector<std::string>{"MSGID: 2:240/1 0000002a", "PID: KELD 2.03"}));
    EXPECT_EQ(rawKludges(mail.raw), (std::vector<std::string>{"MSGID: 2:240/1 0000002a",
                                                              "TOPT 3", "PID: KELD 2.03"}));
    EXPECT_EQ(mail.text, "+OS2.GER\r-LINUX.GER\r--- KELD 2.03\r");
    EXPECT_EQ(settings.serial, 0x2Bu);
    EXPECT_TRUE(run.mainConfigChanged);
    EXPECT_EQ(run.normalExitLevel, 16);
}

// Queues a netmail to the node for each text, as a run queues its replies.
void queueNetmails(Settings& settings, RunState& run, const char* to,
                   std::initializer_list<std::string_view> texts) {
    // One header serves all the texts; sendNetmail gives each message its own serial. A failed
    // ASSERT leaves only this helper, not the test that called it.
    MsgHeader header{};
    header.dest = toHeaderAddress(addr(to));
    chooseSenderAddress(settings, header, nullptr);
    std::unique_ptr<MsgArea> area = openNetmailArea(settings, run, "");
    ASSERT_NE(area, nullptr);
    for (std::string_view text : texts) sendNetmail(settings, run, *area, header, text);
    ASSERT_EQ(area->close(), 0);
}

TEST_F(MailTest, AcrossZonesTheFileCarriesIntlAndEveryMailItsOwnSerial) {
    useNetmailFolder();
    // Starts at the wrap: the first mail takes ffffffff, the second 00000001, and 2 is left for
    // the next.
    settings.serial = 0xFFFFFFFF;
    queueNetmails(settings, run, "3:50/1", {"", ""});
    ASSERT_EQ(deliver(), 0);

    const std::vector<StoredMail> mails = netmails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(rawKludges(mails[0].raw),
              (std::vector<std::string>{"INTL 3:50/1 2:240/1", "MSGID: 2:240/1 ffffffff",
                                        "PID: KELD 2.03"}));
    // Item 0 is the MSGID although the file starts with INTL, because the library leaves INTL out
    // of the control items.
    EXPECT_EQ(controlItems(mails[1].control)[0], "MSGID: 2:240/1 00000001");
    EXPECT_EQ(mails[0].header.dest, (MsgAddress{3, 50, 1, 0}));
    EXPECT_EQ(mails[0].text, "--- KELD 2.03\r");
    EXPECT_EQ(settings.serial, 2u);
}

TEST_F(MailTest, MailWrittenAheadIsNamedOnlyWhenDeliveredAndGoesWithTheOutbox) {
    const std::string netmail = useNetmailFolder();
    auto queueTwo = [&] { queueNetmails(settings, run, "2:240/5", {"eins\r", "zwei\r"}); };
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(netmail))
            found.push_back(entry.path().filename().string());
        // A directory iterator gives the entries in no particular order, so they are sorted before
        // they are compared.
        std::sort(found.begin(), found.end());
        return found;
    };
    queueTwo();
    // Until they are delivered, no file has a message's name.
    for (const std::string& name : names()) EXPECT_NE(name.substr(name.size() - 4), ".msg");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(deliver(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Netmail gesendet: 2:240/5.0\nNetmail gesendet: 2:240/5.0\n");
    // The exact list also shows that the files written ahead under other names are gone after
    // delivery.
    EXPECT_EQ(names(), (std::vector<std::string>{"2.msg", "3.msg"}));
    const std::vector<StoredMail> mails = netmails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].text, "eins\r--- KELD 2.03\r");
    EXPECT_EQ(mails[1].text, "zwei\r--- KELD 2.03\r");
    EXPECT_EQ(controlItems(mails[1].control)[0], "MSGID: 2:240/1 00000001");

    // Thrown away with the outbox (the write-back failed): nothing is left.
    queueTwo();
    // Clearing has to remove the two files written ahead, but must leave the mails delivered
    // earlier, 2.msg and 3.msg, alone.
    mailOutbox().clear();
    EXPECT_EQ(names(), (std::vector<std::string>{"2.msg", "3.msg"}));
}

TEST_F(MailTest, MessageThatCannotBeWrittenIsReportedAndStillCounts) {
    const std::string netmail = useNetmailFolder();
    std::unique_ptr<MsgArea> area = openNetmailArea(settings, run, "");
    ASSERT_NE(area, nullptr);
    MsgHeader header{};
    header.dest = toHeaderAddress(addr("2:240/5"));
    chooseSenderAddress(settings, header, nullptr);
    sendNetmail(settings, run, *area, header, "text\r");
    ASSERT_EQ(area->close(), 0);
    // The folder is gone and a file has its name when the mail is written.
    std::filesystem::remove_all(netmail);
    // A plain file with the folder's name keeps the folder from being made again. The stream is a
    // temporary, so the file is closed before deliver runs.
    std::ofstream(netmail) << "x";

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(deliver(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Fehler: Kann Area nicht \xC3\xB6" "ffnen  , NETAREA\n");
    EXPECT_FALSE(mailOutbox().delivered(0, 1));
    EXPECT_EQ(run.normalExitLevel, 16);
    // The serial was used up when the mail was queued, so it stays at 1 after the failure and its
    // MSGID is not given out twice.
    EXPECT_EQ(settings.serial, 1u);
    EXPECT_TRUE(run.mainConfigChanged);
}

// --- parts -------------------------------------------------------------------

// n lines of width characters each, the last one a carriage return.
std::string lines(std::size_t n, std::size_t width, char fill = 'x') {
    // width counts the carriage return and must be at least 1: lines(300, 100) is 300 times 99
    // letters and a return, 30000 characters. The letter changes from line to line (x, y, z, x,
    // ...), so a cut at the wrong line shows up in a comparison.
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text.append(width - 1, static_cast<char>(fill + i % 3));
        text.push_back('\r');
    }
    return text;
}

class PartsTest : public MailTest {
protected:
    // Sends the body and gives back the text of each message then in the folder, in number order.
    // On the way it checks that the parts share the subject and carry consecutive serials, counted
    // from the value before sending.
    std::vector<std::string> sendInParts(const std::string& body) {
        useNetmailFolder();
        MsgHeader header{};
        header.dest = toHeaderAddress(addr("2:240/5"));
        chooseSenderAddress(settings, header, nullptr);
        header.setSubject("Antwort auf Anfrage");
        std::unique_ptr<MsgArea> area = openNetmailArea(settings, run, "");
        EXPECT_NE(area, nullptr);
        // ASSERT_NE can't be used in a function that returns a value, so the null area is tested
        // by hand before it is used.
        if (!area) return {};
        std::uint32_t serial = settings.serial;
        sendNetmailInParts(settings, run, *area, header, body);
        EXPECT_EQ(area->close(), 0);
        EXPECT_EQ(deliver(), 0);
        std::vector<std::string> texts;
        for (const StoredMail& mail : netmails()) {
            EXPECT_EQ(mail.header.subjectText(), "Antwort auf Anfrage");
            EXPECT_EQ(controlItems(mail.control)[0], format("MSGID: 2:240/1 %08x", serial++));
            texts.push_back(mail.text);
        }
        return texts;
    }
};

TEST_F(PartsTest, BodyOf30000CharactersInLinesOf100GoesOutInThreeParts) {
    const std::string body = lines(300, 100);
    const std::vector<std::string> parts = sendInParts(body);
    ASSERT_EQ(parts.size(), 3u);
    const std::string end1 = "=========\rEnd of part 1 \r--- KELD 2.03\r";
    const std::string begin2 = "Begin of part 2\r=========\r";
    const std::string end2 = "=========\rEnd of part 2 \r--- KELD 2.03\r";
    const std::string begin3 = "Begin of part 3\r=========\r";
    // The cut follows the last line end within the first 14001 characters.
    EXPECT_EQ(parts[0], body.substr(0, 14000) + end1);
    // The heading counts towards the limit: it takes 26 characters, leaving 13975 of the 14001,
    // and the last line end within those is at 13900. Part 3 gets the remaining 2100 characters
    // and, being the last, no "End of part" lines.
    EXPECT_EQ(parts[1], begin2 + body.substr(14000, 13900) + end2);
    EXPECT_EQ(parts[2], begin3 + body.substr(27900) + "--- KELD 2.03\r");
    EXPECT_EQ(run.normalExitLevel, 16);
    EXPECT_EQ(settings.serial, 3u);
}

// With one character more, the first 140 lines still fill part 1 and the single "y" goes into part
// 2.
TEST_F(PartsTest, PartLimitIs14000Characters) {
    struct Case {
        std::string body;
        std::size_t parts;
    } cases[] = {
        {lines(140, 100), 1},                           // exactly 14000
        {lines(140, 100) + "y", 2},                     // 14001
        {std::string(13999, 'z') + "\r", 1},
    };
    for (const Case& c : cases) {
        // sendInParts reads the whole folder, so mails of the case before would be counted as
        // parts and upset the serial check.
        std::filesystem::remove_all(path("netmail"));
        const std::vector<std::string> parts = sendInParts(c.body);
        EXPECT_EQ(parts.size(), c.parts) << c.body.size();
    }
}

TEST_F(PartsTest, LineLongerThanAPartIsCutAt14000Characters) {
    const std::string body = std::string(20000, 'a') + "\rend\r";
    const std::vector<std::string> parts = sendInParts(body);
    ASSERT_EQ(parts.size(), 2u);
    // No line end lies within the first 14001 characters, so the cut falls inside the line. A
    // carriage return is added before the "=" line, which would otherwise run on from the text; a
    // part that already ends in one gets no second.
    EXPECT_EQ(parts[0], std::string(14000, 'a') + "\r=========\rEnd of part 1 \r--- KELD 2.03\r");
    EXPECT_EQ(parts[1], "Begin of part 2\r=========\r" + std::string(6000, 'a') +
                            "\rend\r--- KELD 2.03\r");
}

// Regression: a carriage return only at the very start, or only inside the
// "Begin of part" heading, must not make the splitting cut off nothing but the
// heading again and again.
TEST_F(PartsTest, SplittingAlwaysMakesProgress) {
    const std::string body = "\r" + std::string(30000, 'b');
    const std::vector<std::string> parts = sendInParts(body);
    // The leading carriage return is the only line end in reach, so part 1 holds nothing else. The
    // 30000 b that follow need three more parts, as one part takes 14000 characters at most.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], "\r=========\rEnd of part 1 \r--- KELD 2.03\r");
    std::size_t total = 0;
    // Neither the headings nor the tear line contain a small b, so the sum counts body characters
    // only and shows any lost or repeated at the cuts.
    for (const std::string& part : parts) total += std::count(part.begin(), part.end(), 'b');
    EXPECT_EQ(total, 30000u);
}

}  // namespace
}  // namespace keldrun
