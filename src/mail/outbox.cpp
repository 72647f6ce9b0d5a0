// The run's outbox (see outbox.h).
#include "mail/outbox.h"

#include <memory>

#include "model/output.h"

namespace keldrun {

void Outbox::queue(QueuedMail mail) { mails_.push_back(Entry{std::move(mail), false}); }

int Outbox::deliver() {
    struct OpenArea {
        const std::string* path;
        int type;
        std::unique_ptr<MsgArea> area;   // null: it could not be opened
        std::vector<std::size_t> mails;  // written into it, not yet flushed
    };
    // A run writes into a handful of areas (its netmail area, the notified
    // echo areas): a list is the right map.
    std::vector<OpenArea> areas;
    auto areaFor = [&](const QueuedMail& mail) -> OpenArea& {
        for (OpenArea& open : areas)
            if (*open.path == mail.path && open.type == mail.type) return open;
        areas.push_back(OpenArea{&mail.path, mail.type,
                                 msgLibrary().openArea(mail.path, AreaCreateIfMissing, mail.type),
                                 {}});
        return areas.back();
    };
    std::vector<bool> ok(mails_.size(), false);
    for (std::size_t i = 0; i < mails_.size(); ++i) {
        Entry& entry = mails_[i];
        if (entry.written) continue;
        OpenArea& open = areaFor(entry.mail);
        if (!open.area) continue;
        std::unique_ptr<MsgMessage> message = open.area->openMsg(MsgCreate, 0);
        if (!message) continue;
        const bool written =
            message->write(entry.mail.header, entry.mail.text, entry.mail.control) == 0;
        if (message->close() == 0 && written) open.mails.push_back(i);
    }
    // Closing an area flushes what was written into it: only then is a mail
    // written.
    for (OpenArea& open : areas) {
        if (!open.area || open.area->close() != 0) continue;
        for (std::size_t i : open.mails) ok[i] = true;
    }
    int failed = 0;
    for (std::size_t i = 0; i < mails_.size(); ++i) {
        Entry& entry = mails_[i];
        if (entry.written) continue;
        if (ok[i]) {
            entry.written = true;
            if (!entry.mail.written.empty()) output(LevelChange, entry.mail.written);
        } else {
            ++failed;
            output(LevelError, entry.mail.failed);
        }
    }
    return failed;
}

bool Outbox::delivered(std::size_t first, std::size_t end) const {
    for (std::size_t i = first; i < end && i < mails_.size(); ++i)
        if (!mails_[i].written) return false;
    return true;
}

Outbox& mailOutbox() {
    static Outbox outbox;
    return outbox;
}

}  // namespace keldrun
