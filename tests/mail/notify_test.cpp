// New-area notification: netmail to NEWAREANOTIFYNET, echomail into
// NEWAREANOTIFYECHO, listing the created areas in tag order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mail/netmail.h"
#include "mail/notify.h"
#include "mail/outbox.h"
#include "mail_fixture.h"
#include "model/flags.h"

namespace keldrun {
namespace {

using testing::addr;
using testing::controlItems;
using testing::MailTest;
using testing::readArea;
using testing::StoredMail;

// Follows new-area mail from marked areas to stored messages. NotifyTest prepares the areas,
// notifyNewAreas queues a mail for each target it can serve, deliver() writes the queue, and the
// tests read the message areas back. Echo areas that cannot be used are reported before delivery,
// sent echomail after it. The text below is the body expected in netmail and echomail alike, so a
// change of wording shows up in several tests at once.
const std::string announcement =
    "Die folgende(n) Area(s) wurde(n) gerade aufgeschaltet:\r"
    "LINUX.GER \"Linux deutsch\"\r"
    "OS2.GER \"OS/2 \x84rger\"\r";

class NotifyTest : public MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        // Created in a run, in reverse tag order; an older area stays out.
        addArea("OS2.GER", Echo | InSquishCfg | Managed | Created, path("os2ger"))
            .description = "OS/2 \x84rger";
        addArea("LINUX.GER", Echo | InSquishCfg | Managed | Created, path("linuxger"))
            .description = "Linux deutsch";
        // Lacks the Created flag, so finding it in the text would mean that areas were picked by
        // Echo or Managed instead.
        addArea("OLD.GER", Echo | InSquishCfg | Managed, path("oldger"));
        // Stays set even in the test where no area is marked Created, which shows that this flag
        // alone sends nothing.
        run.notifyPending = true;
    }
};

TEST_F(NotifyTest, TextListsTheCreatedAreasInTagOrder) {
    EXPECT_EQ(notificationText(settings.areas), announcement);
    // With no Created area left the text is empty, not a bare heading.
    for (AreaDef& area : settings.areas) area.kind &= ~Created;
    EXPECT_EQ(notificationText(settings.areas), "");
}

TEST_F(NotifyTest, OneNetmailPerAddressWithOrWithoutNodeDefinition) {
    useNetmailFolder();
    NodeDef& known = addNode("2:240/5");
    known.sysopName = "Erika Muster";
    known.netarea = "IGNORED";  // NETMAIL wins
    // The flag goes with the alternate address below: mail to this node is expected from
    // 2:240/1.7.
    known.nodeFlags = NodeHasAlternate;
    known.alternate = addr("2:240/1.7");
    // The list is kept sorted, so 1:100/9 comes first in the output and is mails[0], where the
    // name falls back to Sysop.
    settings.newAreaNotifyNet.insertSorted(addr("1:100/9"));   // no node definition
    settings.newAreaNotifyNet.insertSorted(addr("2:240/5"));

    ::testing::internal::CaptureStdout();
    notifyNewAreas(settings, run);
    EXPECT_EQ(deliver(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Suche Notify Mail\n"
              "Netmail gesendet: 1:100/9.0\n"
              "Netmail gesendet: 2:240/5.0\n");

    const std::vector<StoredMail> mails = netmails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].header.toName(), "Sysop");
    EXPECT_EQ(mails[0].header.orig, (MsgAddress{1, 100, 7, 0}));  // zone and net match
    EXPECT_EQ(mails[1].header.toName(), "Erika Muster");
    EXPECT_EQ(mails[1].header.orig, (MsgAddress{2, 240, 1, 7}));
    for (const StoredMail& mail : mails) {
        EXPECT_EQ(mail.header.subjectText(), "neue Area");
        EXPECT_EQ(mail.header.fromName(), "Flurwartdienst");
        EXPECT_EQ(mail.text, announcement + "--- KELD 2.03\r");
    }
    EXPECT_EQ(run.normalExitLevel, 16);
}

TEST_F(NotifyTest, EchomailIntoMsgAndSquishAreasWithOriginLine) {
    AreaDef& msgEcho = addArea("ANNOUNCE", Echo | InSquishCfg, path("announce"));
    // The area's own address goes into its Origin line and MSGID; SQ.ANNOUNCE sets none and is
    // expected to use 2:240/1.
    msgEcho.aka = addr("1:100/7");
    addArea("SQ.ANNOUNCE", Echo | InSquishCfg | SquishFormat, path("sq/announce"));
    std::filesystem::create_directories(path("sq"));
    addArea("NOT.IN.SQUISH", Echo | InMainCfg, path("notinsquish"));
    // Tags match without regard to case and keep the order given: NOT.IN.SQUISH is reported before
    // NOSUCH, which a sorted list would reverse.
    for (const char* tag : {"announce", "NOT.IN.SQUISH", "SQ.ANNOUNCE", "NOSUCH"})
        settings.newAreaNotifyEcho.add(tag);
    // The two mails take 0x10 and 0x11 and leave 0x12; the two refused areas use up no number.
    settings.serial = 0x10;

    ::testing::internal::CaptureStdout();
    notifyNewAreas(settings, run);
    EXPECT_EQ(deliver(), 0);
    // Each echomail is reported once written, after the run's files.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Suche Notify Mail\n"
              "Fehler: Kann Area nicht \xC3\xB6" "ffnen NOT.IN.SQUISH\n"
              "Fehler: Kann Area nicht \xC3\xB6" "ffnen NOSUCH\n"
              "Echomail gesendet: ANNOUNCE\n"
              "Echomail gesendet: SQ.ANNOUNCE\n");

    const std::vector<StoredMail> msgMails = readArea(path("announce"), AreaTypeStoredMsg | AreaTypeEcho);
    ASSERT_EQ(msgMails.size(), 1u);
    // The first mail in an echo folder gets number 2, since 1.msg by convention holds the
    // high-water mark.
    EXPECT_EQ(msgMails[0].number, 2u);
    EXPECT_EQ(msgMails[0].text,
              announcement + "--- KELD 2.03\r * Origin: Flurwartdienst (1:100/7.0)\r");
    EXPECT_EQ(controlItems(msgMails[0].control),
              (std::vector<std::string>{"MSGID: 1:100/7 00000010", "PID: KELD 2.03"}));
    EXPECT_FALSE(std::filesystem::exists(path("notinsquish")));

    const std::vector<StoredMail> squishMails = readArea(path("sq/announce"), AreaTypeSquish);
    ASSERT_EQ(squishMails.size(), 1u);
    const StoredMail& mail = squishMails[0];
    EXPECT_EQ(mail.text,
              announcement + "--- KELD 2.03\r * Origin: Flurwartdienst (2:240/1.0)\r");
    EXPECT_EQ(controlItems(mail.control),
              (std::vector<std::string>{"MSGID: 2:240/1 00000011", "PID: KELD 2.03"}));
    EXPECT_EQ(mail.header.fromName(), "Flurwartdienst");
    EXPECT_EQ(mail.header.toName(), "ALL");
    EXPECT_EQ(mail.header.subjectText(), "neue Area");
    EXPECT_EQ(mail.header.orig, (MsgAddress{2, 240, 1, 0}));
    EXPECT_EQ(mail.header.dest, (MsgAddress{}));
    EXPECT_EQ(mail.header.attr & 0xFFFF, MsgLocal);
    EXPECT_EQ(settings.serial, 0x12u);
    EXPECT_EQ(run.normalExitLevel, 16);
}

TEST_F(NotifyTest, NothingCreatedSendsNothing) {
    useNetmailFolder();
    for (AreaDef& area : settings.areas) area.kind &= ~Created;
    settings.newAreaNotifyNet.insertSorted(addr("2:240/5"));
    settings.newAreaNotifyEcho.add("OLD.GER");
    notifyNewAreas(settings, run);
    EXPECT_TRUE(mailOutbox().empty());
    EXPECT_TRUE(netmails().empty());
    EXPECT_FALSE(std::filesystem::exists(path("oldger")));
    EXPECT_EQ(settings.serial, 0u);
    EXPECT_EQ(run.normalExitLevel, 0);
}

TEST_F(NotifyTest, NetmailWithoutAnyNetmailAreaIsSkipped) {
    settings.newAreaNotifyNet.insertSorted(addr("2:240/5"));
    // Without useNetmailFolder() there is no area to write to, and code 3 comes back with the
    // serial still unused.
    EXPECT_EQ(sendNotifyNetmail(settings, run, addr("2:240/5"), announcement), 3);
    EXPECT_EQ(settings.serial, 0u);
}

}  // namespace
}  // namespace keldrun
