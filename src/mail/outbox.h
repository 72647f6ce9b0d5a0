// The run's outbox: every message the run composes waits here until the run's
// files are in place, and is written only then.
//
// A reply that says "aktiv" must never reach a node whose link the files do not
// keep. So the commands compose their mail (a reply, a help or list mail, a
// request to an uplink's robot, a notification) into the outbox, each with its
// MSGID serial already taken (and saved by the write-back); the run sequence
// writes the outbox after the write-back put the files in place (or when no
// file had to change), and throws it away when the write-back failed.
//
//   std::size_t first = mailOutbox().size();
//   ... sendNetmailInParts(...) ...              // queues (and writes ahead)
//   // after the commit:
//   int failed = mailOutbox().deliver();
//   mailOutbox().delivered(first, mailOutbox().size());   // all of them written?
//
// deliver() opens each area once (create if missing), writes its messages in
// the order they were queued, and closes it, which flushes them to disk. A
// message counts as written only when its write and its area's close both
// succeeded. It reports each message as it is written ("Netmail gesendet:" at
// level 1, EchomailSent for an echomail) or, when it cannot be written, CannotOpenArea
// with the area at level 3.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "msgbase/msgbase.h"

namespace keldrun {

struct QueuedMail {
    std::string path;        // the area: folder or Squish base path
    int type = 0;            // MsgAreaType, as the area is opened
    MsgHeader header;
    std::string text;        // the whole body, tear line (and origin) included
    std::string control;     // the control information, MSGID included
    std::string written;     // the line reported once it is written
    std::string failed;      // the line reported when it cannot be written
};

class Outbox {
public:
    Outbox() = default;
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;
    ~Outbox();

    // Queues a mail. One for a *.MSG folder has its file written ahead at
    // once, on a thread of its own, while the run goes on: under a temporary
    // name (msgbase.h, spoolStoredMsg) that no tosser reads as a message, so
    // that nothing reaches a node before deliver() names the files.
    void queue(QueuedMail mail);
    std::size_t size() const { return mails_.size(); }
    bool empty() const { return mails_.empty(); }
    const QueuedMail& operator[](std::size_t index) const { return mails_[index].mail; }

    // Writes every mail not written yet; the number that could not be written.
    [[nodiscard]] int deliver();
    // Whether the mails first..end-1 were all written by deliver().
    bool delivered(std::size_t first, std::size_t end) const;
    // Forgets every mail (and the files written ahead for them): the
    // write-back failed, or a new run starts.
    void clear();

private:
    struct Entry {
        QueuedMail mail;
        bool written = false;
        // Written ahead: into folder, with the library's default zone; the
        // file (once it exists) and the error of writing it.
        std::string folder;
        std::uint16_t zone = 0;
        std::string spooled;
        int spoolError = 0;
    };
    // The writer of files ahead: takes the entries handed to it until told
    // to finish (finishSpool, which waits for it).
    void spoolLoop();
    void finishSpool();
    // A deque: the writer holds entries while more are queued behind them.
    std::deque<Entry> mails_;
    std::thread spooler_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<Entry*> pending_;
    bool finishing_ = false;
    std::string lastPath_, lastFolder_;   // the folder of the last path asked
};

// The program's one outbox.
Outbox& mailOutbox();

}  // namespace keldrun
