/*
 * Puts mails into a message area and reads them back through the message base library, and turns
 * the log and addresses into text a test can compare. Reading and writing each open their own
 * library session and, when all goes well, close message, area and API in that order. Both take
 * paths relative to the test's own mail system.
 */
#include "mailbox.h"

#include <gtest/gtest.h>

#include <memory>

namespace keldrun::systest {

namespace {

// The casts keep the low 16 bits, so a part above 65535 wraps: 65537 becomes 1.
MsgAddress headerAddress(const NetAddress& a) {
    return MsgAddress{static_cast<std::uint16_t>(a.zone), static_cast<std::uint16_t>(a.net),
                      static_cast<std::uint16_t>(a.node), static_cast<std::uint16_t>(a.point)};
}

}  // namespace

std::vector<Mail> readMails(const MailSystem& system, const std::string& folder, int type) {
    std::vector<Mail> mails;
    MsgLibrary api;
    EXPECT_EQ(api.openApi(2, false), 0);
    std::unique_ptr<MsgArea> area = api.openArea(system.path(folder).string(), AreaExisting, type);
    if (!area) return mails;
    // 0 is both the start value and the end mark, so gaps in the numbering do no harm.
    for (std::uint32_t n = area->nextMsg(0); n != 0; n = area->nextMsg(n)) {
        std::unique_ptr<MsgMessage> message = area->openMsg(MsgReadOnly, n);
        if (!message) continue;
        Mail mail;
        mail.number = n;
        EXPECT_GE(message->readAll(mail.header, mail.text, mail.control), 0);
        EXPECT_EQ(message->close(), 0);
        mails.push_back(std::move(mail));
    }
    EXPECT_EQ(area->close(), 0);
    api.closeApi();
    return mails;
}

std::uint32_t writeMail(const MailSystem& system, const std::string& folder, const Outgoing& mail,
                        int type) {
    MsgLibrary api;
    EXPECT_EQ(api.openApi(2, false), 0);
    std::unique_ptr<MsgArea> area =
        api.openArea(system.path(folder).string(), AreaCreateIfMissing, type);
    // EXPECT_TRUE records the failure but runs on, and ASSERT_TRUE cannot be used in a function
    // that returns a value; hence the separate return of 0.
    EXPECT_TRUE(area) << folder;
    if (!area) return 0;
    MsgHeader header{};
    header.setFrom(mail.from);
    header.setTo(mail.to);
    header.setSubject(mail.subject);
    header.orig = headerAddress(mail.orig);
    header.dest = headerAddress(mail.dest);
    header.attr = mail.attr;
    header.setFtscDate("16 Dec 26  11:00:00");
    std::string control;
    // Destination first, without points: 2:240/1 to 3:50/1.2 gives "INTL 3:50/1 2:240/1", and the
    // point follows as "TOPT 2".
    if (mail.orig.zone != mail.dest.zone)
        control += "\x01INTL " + std::to_string(mail.dest.zone) + ":" + std::to_string(mail.dest.net) +
                   "/" + std::to_string(mail.dest.node) + " " + std::to_string(mail.orig.zone) +
                   ":" + std::to_string(mail.orig.net) + "/" + std::to_string(mail.orig.node);
    // The literal is split because F is a hex digit: "\x01F" would be read as the single byte
    // 0x1F.
    if (mail.orig.point) control += "\x01" "FMPT " + std::to_string(mail.orig.point);
    if (mail.dest.point) control += "\x01TOPT " + std::to_string(mail.dest.point);
    std::unique_ptr<MsgMessage> message = area->openMsg(MsgCreate, 0);
    EXPECT_TRUE(message);
    if (!message) return 0;
    EXPECT_EQ(message->write(header, mail.text, control), 0);
    const std::uint32_t number = message->number();
    EXPECT_EQ(message->close(), 0);
    EXPECT_EQ(area->close(), 0);
    api.closeApi();
    return number;
}

std::string logFrom(const MailSystem& system, const std::string& marker) {
    const std::string log = logWithoutTimes(system.readFile("KELDRUN.LOG"));
    const std::size_t at = log.find(marker);
    // The whole log goes into the result, so a failed comparison shows what was logged instead.
    if (at == std::string::npos) return "(not in the log: " + marker + ")\n" + log;
    // Goes back to the start of the marker's line. On the first line rfind gives npos, and npos +
    // 1 wraps to 0.
    return log.substr(log.rfind('\n', at) + 1);
}

std::string address4D(const MsgAddress& a) {
    return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) +
           "." + std::to_string(a.point);
}

}  // namespace keldrun::systest
