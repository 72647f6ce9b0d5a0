// Link request mail: one netmail per queue entry to the node's robot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/linkrequest.h"
#include "mail/netmail.h"
#include "mail_fixture.h"
#include "model/flags.h"

namespace keldrun {
namespace {

using testing::addr;
using testing::controlItems;
using testing::MailTest;
using testing::rawKludges;
using testing::StoredMail;

// Requests with the same sender are joined: the first and third share 2:240/1.7 and become one
// mail, "+A.ECHO\r" followed by "-C.ECHO\r\n", while 1:100/7 gets its own. The mails come out in
// the order of their first entry.
TEST_F(MailTest, RequestsToOneUplinkFromTwoSenderAddressesGoOutAsTwoMails) {
    useNetmailFolder();
    NodeDef& uplink = addNode("2:240/5");
    uplink.areafix = "AreaFix";
    uplink.password = "geheim";
    applyNodeFlag(uplink.nodeFlags, "+C");
    run.queueLinkRequest(uplink.address, addr("2:240/1.7"), "+A.ECHO\r");
    run.queueLinkRequest(uplink.address, addr("1:100/7"), "+B.ECHO\r");
    run.queueLinkRequest(uplink.address, addr("2:240/1.7"), "-C.ECHO\r\n");
    ASSERT_TRUE(run.linkRequestPending);

    sendLinkRequests(settings, run);
    ASSERT_EQ(deliver(), 0);

    const std::vector<StoredMail> mails = netmails();
    ASSERT_EQ(mails.size(), 2u);
    for (const StoredMail& mail : mails) {
        EXPECT_EQ(mail.header.toName(), "AreaFix");
        EXPECT_EQ(mail.header.subjectText(), "geheim");
        // Only the low 16 bits are compared; MsgCrash comes from the node's +C flag.
        EXPECT_EQ(mail.header.attr & 0xFFFF, MsgCrash | MsgLocal);
        EXPECT_EQ(mail.header.dest, (MsgAddress{2, 240, 5, 0}));
    }
    EXPECT_EQ(mails[0].header.orig, (MsgAddress{2, 240, 1, 7}));
    EXPECT_EQ(mails[0].text, "+A.ECHO\r-C.ECHO\r\n--- KELD 2.03\r");
    EXPECT_EQ(controlItems(mails[0].control)[0], "MSGID: 2:240/1.7 00000000");
    EXPECT_EQ(mails[1].header.orig, (MsgAddress{1, 100, 7, 0}));
    EXPECT_EQ(mails[1].text, "+B.ECHO\r--- KELD 2.03\r");
    // The sender is in zone 1 and the node in zone 2, so the file needs INTL, destination first.
    EXPECT_EQ(rawKludges(mails[1].raw)[0], "INTL 2:240/5 1:100/7");

    EXPECT_TRUE(run.linkRequestQueue.empty());
    EXPECT_FALSE(run.linkRequestPending);
    // The serial starts at 0 and goes up by one per mail, not per request.
    EXPECT_EQ(settings.serial, 2u);
    EXPECT_EQ(run.normalExitLevel, 16);
}

// Entries without a sender are not joined, even for the same node: two requests give two mails.
TEST_F(MailTest, RequestWithoutSenderGoesAloneToConfmgrThroughTheNodesNetarea) {
    // NET1 would be the first managed net area by tag, so finding it empty shows that the node's
    // netarea decided; "net2" matches NET2 regardless of case.
    addArea("NET1", Net | Managed, path("net1"));
    addArea("NET2", Net | Managed, path("net2"));
    NodeDef& uplink = addNode("1:100/5");
    uplink.netarea = "net2";
    uplink.nodeFlags = NodeHasAlternate;
    uplink.alternate = addr("2:240/1.7");
    run.queueLinkRequest(uplink.address, std::nullopt, "-A.ECHO\r");
    run.queueLinkRequest(uplink.address, std::nullopt, "-B.ECHO\r");

    sendLinkRequests(settings, run);
    ASSERT_EQ(deliver(), 0);

    EXPECT_TRUE(testing::readArea(path("net1"), AreaTypeStoredMsg).empty());
    const std::vector<StoredMail> mails = testing::readArea(path("net2"), AreaTypeStoredMsg);
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].text, "-A.ECHO\r--- KELD 2.03\r");
    EXPECT_EQ(mails[1].text, "-B.ECHO\r--- KELD 2.03\r");
    for (const StoredMail& mail : mails) {
        // No areafix and no password were set on the node, which leaves the name CONFMGR and an
        // empty subject.
        EXPECT_EQ(mail.header.toName(), "CONFMGR");
        EXPECT_EQ(mail.header.subjectText(), "");
        EXPECT_EQ(mail.header.orig, (MsgAddress{2, 240, 1, 7}));  // the node's alternate
        EXPECT_EQ(mail.header.attr & 0xFFFF, MsgLocal);
    }
}

TEST_F(MailTest, UndefinedNodeAndUnopenableNetareaDropOnlyTheirOwnRequests) {
    useNetmailFolder();
    NodeDef& uplink = addNode("2:240/5");
    // No node is defined for this address, so the request is dropped with an error while the next
    // one still goes out.
    run.queueLinkRequest(addr("3:33/3"), std::nullopt, "+LOST.ECHO\r");
    run.queueLinkRequest(uplink.address, std::nullopt, "+SENT.ECHO\r");

    ::testing::internal::CaptureStdout();
    sendLinkRequests(settings, run);
    // deliver counts only queued mails that fail to be written, so a dropped request does not show
    // here.
    EXPECT_EQ(deliver(), 0);
    const std::string screen = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(screen,
              "Suche Netmail f\xC3\xBCr Links\n"
              "Fehler: Node nicht definiert 3:33/3\n"
              "Netmail gesendet: 2:240/5.0\n");
    const std::vector<StoredMail> mails = netmails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].text, "+SENT.ECHO\r--- KELD 2.03\r");

    // Without NETMAIL the node's Netarea must name a managed net area.
    settings.netmail.reset();
    uplink.netarea = "NOSUCH";
    run.queueLinkRequest(uplink.address, std::nullopt, "+ALSO.LOST\r");
    ::testing::internal::CaptureStdout();
    sendLinkRequests(settings, run);
    EXPECT_EQ(deliver(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Suche Netmail f\xC3\xBCr Links\n"
              "Fehler: Kann Area nicht \xC3\xB6" "ffnen NOSUCH\n");
    // A failed request leaves the queue as well, so a later call does not try it again.
    EXPECT_TRUE(run.linkRequestQueue.empty());
    // The fixture remembers the folder path apart from settings.netmail, so the mail of the first
    // half is still read after the reset.
    EXPECT_EQ(netmails().size(), 1u);
}

}  // namespace
}  // namespace keldrun
