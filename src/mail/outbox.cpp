// The run's outbox (see outbox.h).
#include "mail/outbox.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "model/output.h"

namespace keldrun {

Outbox::~Outbox() { clear(); }

void Outbox::queue(QueuedMail mail) {
    finishSpool();
    mails_.push_back(Entry{std::move(mail), false, {}, 0});
}

void Outbox::spool() {
    finishSpool();
    struct Job {
        Entry* entry;
        std::string folder;
    };
    std::vector<Job> jobs;
    for (Entry& entry : mails_) {
        const QueuedMail& mail = entry.mail;
        if (entry.written || !entry.spooled.empty() ||
            (mail.type & ~AreaTypeEcho) != AreaTypeStoredMsg)
            continue;
        jobs.push_back(Job{&entry, storedMsgFolder(mail.path, AreaCreateIfMissing)});
    }
    if (jobs.empty()) return;
    const std::uint16_t zone = msgLibrary().defaultZone();
    // The thread touches the jobs' mails alone, which stay as they are until
    // it is joined.
    spooler_ = std::thread([jobs = std::move(jobs), zone] {
        for (const Job& job : jobs) {
            const QueuedMail& mail = job.entry->mail;
            job.entry->spoolError =
                spoolStoredMsg(job.folder, mail.header, mail.text, mail.control, zone,
                               (mail.type & AreaTypeEcho) != 0, job.entry->spooled);
        }
    });
}

void Outbox::finishSpool() {
    if (spooler_.joinable()) spooler_.join();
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
        if (!spooled.empty())
            written = message->writeSpooled(spooled, entry.spoolError) == 0;
        if (spooled.empty() ? entry.spoolError == 0 || entry.spoolError == ENOENT
                            : !written && msgLibrary().lastError() == MsgErrBadArgument)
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
