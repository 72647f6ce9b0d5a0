/*
 * Gives each mail test a fresh system folder, own addresses and an open message library, and reads
 * stored mails back for checks. SetUp builds this state and TearDown undoes it, and both clear the
 * outbox so that no queued mail passes from one test to the next. Between them a test queues mail,
 * calls deliver to write it and reads the result through readArea. useNetmailFolder has to come
 * before netmails, which reads the path it stores.
 */
#include "mail_fixture.h"

#include "mail/outbox.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "model/output.h"

namespace keldrun::testing {

NetAddress addr(std::string_view text) { return parseFullAddress(text); }

// An area that cannot be opened gives an empty list, just like one without messages.
std::vector<StoredMail> readArea(const std::string& path, int type) {
    std::vector<StoredMail> mails;
    std::unique_ptr<MsgArea> area = msgLibrary().openArea(path, AreaExisting, type);
    if (!area) return mails;
    // nextMsg(0) yields the first number and 0 ends the walk, so gaps in the numbering do no harm.
    for (std::uint32_t n = area->nextMsg(0); n != 0; n = area->nextMsg(n)) {
        std::unique_ptr<MsgMessage> message = area->openMsg(MsgReadOnly, n);
        if (!message) continue;
        StoredMail mail;
        mail.number = n;
        EXPECT_GE(message->readAll(mail.header, mail.text, mail.control), 0) << path << " " << n;
        EXPECT_EQ(message->close(), 0);
        if ((type & AreaTypeSquish) == 0) {
            std::ifstream in(path + "/" + std::to_string(n) + ".msg", std::ios::binary);
            mail.raw.assign(std::istreambuf_iterator<char>(in), {});
        }
        mails.push_back(std::move(mail));
    }
    EXPECT_EQ(area->close(), 0);
    return mails;
}

std::vector<std::string> controlItems(std::string_view control) {
    std::vector<std::string> items;
    for (char c : control) {
        if (c == '\x01') {
            // Text before the first mark belongs to no item and is dropped: "\1A\1B" gives "A" and
            // "B".
            items.emplace_back();
        } else if (!items.empty()) {
            items.back().push_back(c);
        }
    }
    return items;
}

std::vector<std::string> rawKludges(const std::string& raw) {
    std::vector<std::string> lines;
    std::size_t at = 190;
    // Stops at the first line without the mark, so kludges further down in the body are not
    // returned.
    while (at < raw.size() && raw[at] == '\x01') {
        std::size_t end = raw.find('\r', at);
        if (end == std::string::npos) end = raw.size();
        lines.push_back(raw.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return lines;
}

void MailTest::SetUp() {
    resetOutput();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "keldrun-mail-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // The order counts: the first address is the main one, and of several that match a destination
    // the first becomes the sender.
    settings.addresses.appendUnique(addr("2:240/1"));
    settings.addresses.appendUnique(addr("1:100/7"));
    settings.addresses.appendUnique(addr("2:240/1.7"));
    ASSERT_EQ(msgLibrary().openApi(2, false), 0);
    mailOutbox().clear();
}

void MailTest::TearDown() {
    mailOutbox().clear();
    msgLibrary().closeApi();
    resetOutput();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

int MailTest::deliver() { return mailOutbox().deliver(); }

std::string MailTest::path(const std::string& name) const { return (root / name).string(); }

std::string MailTest::useNetmailFolder() {
    netmailPath_ = path("netmail");
    settings.netmail = netmailPath_ + "/";
    return netmailPath_;
}

NodeDef& MailTest::addNode(std::string_view address) {
    auto node = std::make_unique<NodeDef>();
    node->address = addr(address);
    return settings.nodes.addFront(std::move(node));
}

AreaDef& MailTest::addArea(std::string_view tag, std::uint32_t kind, const std::string& path) {
    std::unique_ptr<AreaDef> area = newArea();
    area->tag = tag;
    area->kind = kind;
    area->path = path;
    // Taken before insertArea gets the owning pointer; settings.areas then keeps the area alive
    // for the returned reference.
    AreaDef* raw = area.get();
    EXPECT_EQ(settings.areas.insertArea(area), nullptr);
    return *raw;
}

}  // namespace keldrun::testing
