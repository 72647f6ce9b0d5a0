// The run's outbox (see outbox.h).
#include "mail/outbox.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "model/output.h"

namespace keldrun {

Outbox::~Outbox() { clear(); }

void Outbox::queue(QueuedMail mail) {
    Entry& entry = mails_.emplace_back(Entry{std::move(mail), false, {}, 0, {}, 0});
    if ((entry.mail.type & ~AreaTypeEcho) != AreaTypeStoredMsg) return;
    // The folder is found here, the thread only writes into it.
    if (entry.mail.path != lastPath_) {
        lastPath_ = entry.mail.path;
        lastFolder_ = storedMsgFolder(lastPath_, AreaCreateIfMissing);
    }
    entry.folder = lastFolder_;
    entry.zone = msgLibrary().defaultZone();
    std::lock_guard<std::mutex> hold(lock_);
    if (!spooler_.joinable()) {
        try {
            spooler_ = std::thread([this] { spoolLoop(); });
        } catch (const std::system_error&) {
            return;   // no thread to be had: deliver() writes the mail itself
        }
    }
    pending_.push_back(&entry);
    wake_.notify_one();
}

void Outbox::spoolLoop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return !pending_.empty() || finishing_; });
        if (pending_.empty()) return;
        std::vector<Entry*> batch;
        batch.swap(pending_);
        hold.unlock();
        // The thread touches these entries' mails and spool fields alone;
        // the run reads the mails and queues behind them meanwhile.
        for (Entry* entry : batch) {
            const QueuedMail& mail = entry->mail;
            entry->spoolError = spoolStoredMsg(entry->folder, mail.header, mail.text, mail.control,
                                               entry->zone, (mail.type & AreaTypeEcho) != 0,
                                               entry->spooled);
        }
        hold.lock();
    }
}

void Outbox::finishSpool() {
    if (!spooler_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        finishing_ = true;
    }
    wake_.notify_one();
    spooler_.join();
    finishing_ = false;
}

void Outbox::clear() {
    finishSpool();
    for (const Entry& entry : mails_)
        if (!entry.spooled.empty() && !entry.written) ::unlink(entry.spooled.c_str());
    mails_.clear();
}

int Outbox::deliver() {
    finishSpool();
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
        // A file written ahead takes its number, and one that could not be
        // written is a mail not written, as it would have been here. The mail
        // is written as any other when nothing was written ahead for it, when
        // its folder was not there yet (the area makes it now), or when the
        // file is not in the folder the area writes into (named anew since).
        std::string spooled = std::exchange(entry.spooled, {});
        OpenArea& open = areaFor(entry.mail);
        std::unique_ptr<MsgMessage> message =
            open.area ? open.area->openMsg(MsgCreate, 0) : nullptr;
        if (!message) {
            if (!spooled.empty()) ::unlink(spooled.c_str());
            continue;
        }
        bool written = false;
        bool writeHere = entry.spoolError == 0 || entry.spoolError == ENOENT;
        if (!spooled.empty()) {
            written = message->writeSpooled(spooled, entry.spoolError) == 0;
            writeHere = !written && msgLibrary().lastError() == MsgErrBadArgument;
        }
        if (writeHere)
            written = message->write(entry.mail.header, entry.mail.text, entry.mail.control) == 0;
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
