// Squish bases: the layouts of squish.h, SquishBase over the BaseFile seam,
// the POSIX files with their record lock, and the area and message cores.
#include "msgbase/squish.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "msgbase/bytes.h"
#include "msgbase/core.h"
#include "model/output.h"
#include "platform/descriptor.h"
#include "platform/files.h"

namespace keldrun {
namespace squish {

namespace {

// A message larger than this is refused rather than read into memory.
constexpr std::uint64_t LargestMessage = 64u * 1024 * 1024;
// Highest count accepted. baseHeaderSound refuses a header above it, which bounds the index
// buffers that rewriteHeader and killLocked allocate from the count. append refuses once it is
// reached, so a base holding exactly this many can be read but not extended.
constexpr std::uint32_t MostMessages = 1000000;
// Fills the UMSGID and hash of a blanked index entry. append refuses to run when the next UMSGID
// would be this value, so a stored message cannot be taken for a blank.
constexpr std::uint32_t BlankField = 0xFFFFFFFFu;

// Holds the base's record lock for one change.
class LockGuard {
public:
    // Taking the lock can fail, so callers test error() before they touch the base. Guards must
    // not be nested: the inner one would release the record lock while the outer one still counts
    // on it. For the same reason killLocked takes no guard of its own, and refresh must not be
    // called with the lock held.
    explicit LockGuard(BaseFile& file) : file_(file), error_(file.lock()) {}
    ~LockGuard() {
        if (error_ == MsgErrNone) file_.unlock();
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    MsgError error() const { return error_; }

private:
    BaseFile& file_;
    MsgError error_;
};

// Tests only where a frame starts; readFrame tests whether it also fits. Offset 0, which means no
// link, is never in range because a sound header has a len of at least BaseHeaderSize.
bool isFrameOffset(const BaseHeader& b, std::uint32_t offset) {
    return offset >= b.len && offset < b.endFrame;
}

// What a message frame must be before its data is read or relinked.
MsgError checkMessageFrame(const FrameHeader& f) {
    if (f.type == FrameUpdating) return MsgErrInUse;
    if (f.type != FrameMessage) return MsgErrBadFrame;
    // The order matters: msgLength must be known to reach MsgHeaderSize before that is subtracted,
    // or the unsigned result would wrap and let a huge clen through. readMessageIn depends on this
    // for its own subtractions. A frameLength above msgLength is normal, since a reused free frame
    // keeps its full size.
    if (f.msgLength > f.frameLength || f.msgLength < MsgHeaderSize ||
        f.clen > f.msgLength - MsgHeaderSize)
        return MsgErrBadFrame;
    return MsgErrNone;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layouts

BaseHeader decodeBaseHeader(std::span<const std::uint8_t, BaseHeaderSize> in) {
    std::span<const std::uint8_t> b(in);
    BaseHeader h;
    // The whole block is kept beside the decoded fields, so that encodeBaseHeader can start from
    // it and write back unchanged the bytes that have no field here.
    std::copy(in.begin(), in.end(), h.raw.begin());
    h.len = bytes::getWord(b, baseField::Len);
    h.numMsg = bytes::getDword(b, baseField::NumMsg);
    h.highMsg = bytes::getDword(b, baseField::HighMsg);
    h.skipMsg = bytes::getDword(b, baseField::SkipMsg);
    h.highWater = bytes::getDword(b, baseField::HighWater);
    h.uid = bytes::getDword(b, baseField::Uid);
    h.beginFrame = bytes::getDword(b, baseField::BeginFrame);
    h.lastFrame = bytes::getDword(b, baseField::LastFrame);
    h.freeFrame = bytes::getDword(b, baseField::FreeFrame);
    h.lastFreeFrame = bytes::getDword(b, baseField::LastFreeFrame);
    h.endFrame = bytes::getDword(b, baseField::EndFrame);
    h.maxMsg = bytes::getDword(b, baseField::MaxMsg);
    h.keepDays = bytes::getWord(b, baseField::KeepDays);
    h.szSqhdr = bytes::getWord(b, baseField::SzSqhdr);
    return h;
}

std::array<std::uint8_t, BaseHeaderSize> encodeBaseHeader(const BaseHeader& h) {
    std::array<std::uint8_t, BaseHeaderSize> out = h.raw;
    std::span<std::uint8_t> b(out);
    bytes::putWord(b, baseField::Len, h.len);
    bytes::putDword(b, baseField::NumMsg, h.numMsg);
    bytes::putDword(b, baseField::HighMsg, h.highMsg);
    bytes::putDword(b, baseField::SkipMsg, h.skipMsg);
    bytes::putDword(b, baseField::HighWater, h.highWater);
    bytes::putDword(b, baseField::Uid, h.uid);
    bytes::putDword(b, baseField::BeginFrame, h.beginFrame);
    bytes::putDword(b, baseField::LastFrame, h.lastFrame);
    bytes::putDword(b, baseField::FreeFrame, h.freeFrame);
    bytes::putDword(b, baseField::LastFreeFrame, h.lastFreeFrame);
    bytes::putDword(b, baseField::EndFrame, h.endFrame);
    bytes::putDword(b, baseField::MaxMsg, h.maxMsg);
    bytes::putWord(b, baseField::KeepDays, h.keepDays);
    bytes::putWord(b, baseField::SzSqhdr, h.szSqhdr);
    return out;
}

BaseHeader emptyBaseHeader(std::string_view basePath) {
    BaseHeader h;
    h.raw.fill(0);
    // One byte less than the field holds is copied at most, so a long path is cut and still
    // followed by a zero from the fill above.
    std::size_t n = std::min(basePath.size(), BasePathSize - 1);
    std::memcpy(h.raw.data() + baseField::BasePath, basePath.data(), n);
    return h;
}

// Checks everything later arithmetic relies on: a szSqhdr that is not zero for frameCap to divide
// by, an endFrame not below len, and chain ends inside the frame area. It reads no frame, so the
// chains themselves are checked link by link where they are used.
bool baseHeaderSound(const BaseHeader& h, std::uint64_t fileSize) {
    if (h.len < BaseHeaderSize || h.len > 1023) return false;
    if (h.szSqhdr < FrameHeaderSize || h.szSqhdr > 1024) return false;
    // uid is the next UMSGID to be given, and each append raises it together with the count, so
    // the count cannot run far ahead of it. The sum is done in 64 bits because uid + 1 would wrap
    // to 0 at 0xFFFFFFFF.
    if (h.numMsg != h.highMsg || h.numMsg > MostMessages ||
        static_cast<std::uint64_t>(h.numMsg) > static_cast<std::uint64_t>(h.uid) + 1)
        return false;
    // A file longer than endFrame is accepted, because append writes a new frame beyond the old
    // end before the base header takes it in.
    if (h.endFrame < h.len || h.endFrame > fileSize) return false;
    for (std::uint32_t frame : {h.beginFrame, h.lastFrame, h.freeFrame, h.lastFreeFrame})
        if (frame != 0 && !isFrameOffset(h, frame)) return false;
    // A chain has both ends or neither, and the message chain is empty exactly when the count is
    // 0. Code that changes one end in a header has to keep the other in step, or the next read
    // refuses the base.
    if ((h.beginFrame == 0) != (h.lastFrame == 0)) return false;
    if ((h.numMsg == 0) != (h.beginFrame == 0)) return false;
    if ((h.freeFrame == 0) != (h.lastFreeFrame == 0)) return false;
    return true;
}

FrameHeader decodeFrameHeader(std::span<const std::uint8_t, FrameHeaderSize> in) {
    std::span<const std::uint8_t> b(in);
    FrameHeader f;
    f.id = bytes::getDword(b, frameField::Id);
    f.next = bytes::getDword(b, frameField::Next);
    f.prev = bytes::getDword(b, frameField::Prev);
    f.frameLength = bytes::getDword(b, frameField::FrameLength);
    f.msgLength = bytes::getDword(b, frameField::MsgLength);
    f.clen = bytes::getDword(b, frameField::Clen);
    f.type = bytes::getWord(b, frameField::Type);
    return f;
}

std::array<std::uint8_t, FrameHeaderSize> encodeFrameHeader(const FrameHeader& f) {
    std::array<std::uint8_t, FrameHeaderSize> out{};
    std::span<std::uint8_t> b(out);
    bytes::putDword(b, frameField::Id, f.id);
    bytes::putDword(b, frameField::Next, f.next);
    bytes::putDword(b, frameField::Prev, f.prev);
    bytes::putDword(b, frameField::FrameLength, f.frameLength);
    bytes::putDword(b, frameField::MsgLength, f.msgLength);
    bytes::putDword(b, frameField::Clen, f.clen);
    bytes::putWord(b, frameField::Type, f.type);
    return out;
}

// Hashes up to the first NUL or ToSize bytes, ignoring ASCII case. For "Ab", 'a' gives 0x61, then
// 0x610 + 0x62 gives 0x672. The value is stored in the index, so a change here would no longer
// match existing entries.
std::uint32_t toNameHash(std::string_view to) {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < to.size() && i < MsgHeader::ToSize && to[i] != '\0'; ++i) {
        char c = to[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        // Added through a signed char, as the tosser and the readers do.
        h = (h << 4) + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
        std::uint32_t g = h & 0xF0000000u;
        // Folds the top four bits into bits 4 to 7 before the next shift drops them: 0x12345602
        // has 0x10000000 on top, which adds 0x10 and gives 0x12345612. The top bits are not
        // cleared here; the shift or the final mask takes care of bit 31.
        if (g != 0) h |= g >> 24;
    }
    return h & 0x7FFFFFFFu;
}

std::uint32_t indexHash(const MsgHeader& header) {
    std::uint32_t h = toNameHash(std::string_view(header.to.data(), header.to.size()));
    // toNameHash leaves bit 31 free, and the index uses it as the read mark. A change of MsgRead
    // therefore has to reach the index entry as well as the message header, which rewriteHeader
    // does.
    return (header.attr & MsgRead) ? (h | 0x80000000u) : h;
}

// ---------------------------------------------------------------------------
// Memory file

bool MemoryFile::readAt(std::uint64_t at, std::span<std::uint8_t> out) {
    // Comparing with the room left, rather than adding at and the size, cannot overflow. A read
    // that passes the end fails as a whole, while an empty read exactly at the end succeeds;
    // killLocked needs that when it removes the last message.
    if (at > bytes_.size() || out.size() > bytes_.size() - at) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
    return true;
}

bool MemoryFile::writeAt(std::uint64_t at, std::span<const std::uint8_t> data) {
    if (at > limit || data.size() > limit - at) return false;
    // A write beyond the end fills the gap with zeros, as a sparse file would read. Passing the
    // limit fails before any byte changes, which callers report as a full disk.
    if (at + data.size() > bytes_.size()) bytes_.resize(at + data.size(), 0);
    std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

// ---------------------------------------------------------------------------
// SquishBase

MsgError SquishBase::create(BaseFile& sqd, std::string_view basePath) {
    auto bytes = encodeBaseHeader(emptyBaseHeader(basePath));
    return sqd.writeAt(0, bytes) ? MsgErrNone : MsgErrDiskFull;
}

MsgError SquishBase::readHeaderChecked(BaseHeader& out) {
    std::array<std::uint8_t, BaseHeaderSize> raw;
    // The header before the size: an append grows the file before its header
    // moves end_frame there, and the file never shrinks, so the size taken
    // afterwards covers the end_frame read. The other way round, a tosser
    // appending in between makes a sound base look cut short.
    if (!sqd_.readAt(0, raw)) return MsgErrBadFile;
    std::optional<std::uint64_t> size = sqd_.size();
    if (!size) return MsgErrBadFile;
    out = decodeBaseHeader(raw);
    if (!baseHeaderSound(out, *size)) return MsgErrBadFile;
    // A kill cut short (a process killed, a crash) after the index closed up
    // but before the base header followed leaves a blank entry at the end of
    // the count. It is no message; the next change writes the count back.
    IndexEntry last;
    // With a count of 5 and entry 5 blank, the count becomes 4; entry 4 names a message, so the
    // loop stops. Both fields must match for an entry to count as blank. An index that cannot be
    // read also ends the loop and leaves the count as it was.
    while (out.numMsg > 0 && readIndex(out.numMsg, last) == MsgErrNone && last.offset == 0 &&
           last.umsgid == BlankField) {
        out.numMsg -= 1;
        // highMsg follows, because baseHeaderSound demands that both are equal when this header is
        // written and read again.
        if (out.highMsg > out.numMsg) out.highMsg = out.numMsg;
    }
    return MsgErrNone;
}

MsgError SquishBase::refresh() {
    BaseHeader fresh;
    MsgError error = readHeaderChecked(fresh);
    if (error != MsgErrNone) {
        // Readers do not lock, as with every Squish tool, and may catch a
        // header another process is writing that moment. Under the lock every
        // change has finished: only a damaged base fails again. The lock is
        // held for this one read, so a tosser waits no longer than that.
        LockGuard lock(sqd_);
        if (lock.error() == MsgErrNone) error = readHeaderChecked(fresh);
    }
    // header_ is replaced only by a header that passed the checks. After a failure the last good
    // one stays, and SquishArea::numMsg still returns its count beside the error.
    if (error == MsgErrNone) header_ = fresh;
    return error;
}

// Called with the lock held, after the frames and the index are in place, since this write makes
// the new counts and chain ends visible to other processes. The copy in header_ changes only once
// the write has succeeded.
MsgError SquishBase::writeBaseHeader(const BaseHeader& header) {
    auto bytes = encodeBaseHeader(header);
    if (!sqd_.writeAt(0, bytes)) return MsgErrDiskFull;
    header_ = header;
    return MsgErrNone;
}

// An upper bound on the frames that fit, as each takes at least szSqhdr bytes. It ends a walk
// through a chain that runs in a circle. With len 256, endFrame 1376 and szSqhdr 28 it is 1120 /
// 28 + 1 = 41.
std::uint64_t SquishBase::frameCap(const BaseHeader& b) const {
    return (b.endFrame - b.len) / b.szSqhdr + 1;
}

// Gives a header only if the frame starts in range, carries FrameId and lies wholly before
// endFrame. Type and links are not judged here, so each caller checks those for its own purpose.
// Data begins szSqhdr bytes after the offset, which may be more than the FrameHeaderSize bytes
// read.
MsgError SquishBase::readFrame(const BaseHeader& b, std::uint32_t offset, FrameHeader& out) {
    if (!isFrameOffset(b, offset) ||
        static_cast<std::uint64_t>(offset) + b.szSqhdr > b.endFrame)
        return MsgErrBadFrame;
    std::array<std::uint8_t, FrameHeaderSize> raw;
    if (!sqd_.readAt(offset, raw)) return MsgErrBadFrame;
    out = decodeFrameHeader(raw);
    if (out.id != FrameId) return MsgErrBadFrame;
    // Summed in 64 bits: a damaged frameLength near 0xFFFFFFFF would wrap in 32 bits and seem to
    // fit.
    if (static_cast<std::uint64_t>(offset) + b.szSqhdr + out.frameLength > b.endFrame)
        return MsgErrBadFrame;
    return MsgErrNone;
}

MsgError SquishBase::writeFrameHeader(std::uint32_t offset, const FrameHeader& frame) {
    return sqd_.writeAt(offset, encodeFrameHeader(frame)) ? MsgErrNone : MsgErrDiskFull;
}

MsgError SquishBase::readIndex(std::uint32_t number, IndexEntry& out) {
    std::array<std::uint8_t, IndexEntrySize> raw;
    // Message numbers start at 1, so entry n lies at (n - 1) * IndexEntrySize. The count is not
    // consulted: entries past it can still exist in the file, so callers compare with numMsg
    // first.
    if (number == 0 || !sqi_.readAt(static_cast<std::uint64_t>(number - 1) * IndexEntrySize, raw))
        return MsgErrBadFile;
    out.offset = bytes::getDword(raw, 0);
    out.umsgid = bytes::getDword(raw, 4);
    out.hash = bytes::getDword(raw, 8);
    return MsgErrNone;
}

// The number must be at least 1. Writing entry numMsg + 1 either extends the index or overwrites
// an entry that an earlier kill blanked.
MsgError SquishBase::writeIndex(std::uint32_t number, const IndexEntry& entry) {
    std::array<std::uint8_t, IndexEntrySize> raw;
    bytes::putDword(raw, 0, entry.offset);
    bytes::putDword(raw, 4, entry.umsgid);
    bytes::putDword(raw, 8, entry.hash);
    return sqi_.writeAt(static_cast<std::uint64_t>(number - 1) * IndexEntrySize, raw)
               ? MsgErrNone
               : MsgErrDiskFull;
}

MsgError SquishBase::readMessage(std::uint32_t number, StoredMessage& out) {
    if (MsgError e = refresh(); e != MsgErrNone) return e;
    const MsgError error = readMessageIn(header_, number, out);
    // A number beyond the count is final, because the header was refreshed just before. Other
    // errors may come from a change in progress and earn the second try.
    if (error == MsgErrNone || error == MsgErrNotFound) return error;
    // Read unlocked while another process killed messages or reused a freed
    // frame: once more under the lock, where the base holds still. A damaged
    // frame stays damaged and gives its error again.
    LockGuard lock(sqd_);
    if (lock.error() != MsgErrNone) return error;
    BaseHeader b;
    if (MsgError e = readHeaderChecked(b); e != MsgErrNone) return e;
    header_ = b;
    return readMessageIn(b, number, out);
}

// Works from the header it is given, so both the unlocked and the locked try in readMessage can
// use it. The output is filled before the last index check and is valid only when MsgErrNone comes
// back.
MsgError SquishBase::readMessageIn(const BaseHeader& b, std::uint32_t number, StoredMessage& out) {
    if (number == 0 || number > b.numMsg) return MsgErrNotFound;
    IndexEntry entry;
    if (MsgError e = readIndex(number, entry); e != MsgErrNone) return e;
    FrameHeader frame;
    if (MsgError e = readFrame(b, entry.offset, frame); e != MsgErrNone) return e;
    if (MsgError e = checkMessageFrame(frame); e != MsgErrNone) return e;
    // Tested before the buffer is allocated, since msgLength comes from the file.
    if (frame.msgLength > LargestMessage) return MsgErrTooBig;
    std::vector<std::uint8_t> data(frame.msgLength);
    if (!sqd_.readAt(static_cast<std::uint64_t>(entry.offset) + b.szSqhdr, data)) return MsgErrBadFrame;
    out.frameOffset = entry.offset;
    out.header = decodeMsgHeader(std::span<const std::uint8_t, MsgHeaderSize>(data.data(), MsgHeaderSize));
    const char* chars = reinterpret_cast<const char*>(data.data());
    // The data is the message header, then clen bytes of control, then text up to msgLength. A
    // msgLength of MsgHeaderSize + 62 with a clen of 40 gives 40 bytes of control and 22 of text.
    // Spare room up to frameLength is ignored.
    out.control.assign(chars + MsgHeaderSize, frame.clen);
    out.text.assign(chars + MsgHeaderSize + frame.clen, frame.msgLength - MsgHeaderSize - frame.clen);
    // A kill closes up the index before it frees the frame, and a UMSGID is
    // never given twice: while entry n still names this frame and UMSGID, the
    // frame held this message all through the read. Otherwise the bytes may
    // be a freed frame or another message written into it.
    IndexEntry again;
    if (readIndex(number, again) != MsgErrNone || again.offset != entry.offset ||
        again.umsgid != entry.umsgid)
        return MsgErrBadFrame;
    return MsgErrNone;
}

bool SquishBase::reusable(const BaseHeader& b, std::uint32_t at, const FrameHeader& f,
                          std::uint32_t freePrev) {
    // Frames lie end to end: behind a sound frame comes end_frame or another
    // frame. A free frame that claims more room than that, or that covers one
    // of the frame headers this append rewrites, overlaps its neighbours in a
    // damaged base; a message written there would be overwritten, or would
    // overwrite them.
    std::uint64_t end = static_cast<std::uint64_t>(at) + b.szSqhdr + f.frameLength;
    FrameHeader behind;
    // The narrowing loses nothing: the caller got this frame from readFrame, so its end is at most
    // endFrame, a 32-bit value.
    if (end != b.endFrame && readFrame(b, static_cast<std::uint32_t>(end), behind) != MsgErrNone)
        return false;
    // The headers append will rewrite are the old last message, the next free frame and the
    // previous one. For a frame at 1000 with szSqhdr 28 and frameLength 500 the end is 1528: a
    // header at 1400 lies inside and refuses the frame, one at 1600 does not.
    for (std::uint32_t other : {b.lastFrame, f.next, freePrev})
        if (other != 0 && other != at && other < end && static_cast<std::uint64_t>(other) + b.szSqhdr > at)
            return false;
    return true;
}

MsgError SquishBase::append(const MsgHeader& header, std::string_view text,
                            std::string_view control, std::uint32_t& number) {
    LockGuard lock(sqd_);
    if (lock.error() != MsgErrNone) return lock.error();
    BaseHeader b;
    if (MsgError e = readHeaderChecked(b); e != MsgErrNone) return e;

    // Room for the new one: the oldest messages after the protected ones go.
    bool trimmed = false;
    // A refusal after trimming still keeps what the removals did to the chains.
    auto refuse = [&](MsgError e) {
        if (trimmed) writeBaseHeader(b);
        return e;
    };
    // With maxMsg 100, skipMsg 10 and 100 messages stored, number 11 goes, 99 remain and the loop
    // stops. When every message left is protected, the loop ends and the new one is added above
    // the limit. The freed frames join the free chain and can serve this same append.
    while (b.maxMsg != 0 && b.numMsg >= b.maxMsg && b.numMsg > b.skipMsg) {
        if (MsgError e = killLocked(b, b.skipMsg + 1); e != MsgErrNone) return refuse(e);
        trimmed = true;
    }
    if (b.numMsg >= MostMessages || b.uid == BlankField) return refuse(MsgErrLimit);

    std::uint64_t need = MsgHeaderSize + control.size() + text.size();
    if (need > LargestMessage) return refuse(MsgErrTooBig);

    // The chain end the new frame hangs on must be sound before anything is
    // written.
    FrameHeader last;
    if (b.lastFrame != 0) {
        // The old last frame must really be the end, with no next. One that is FrameUpdating is
        // accepted, because only its link is changed and its data is not touched.
        if (readFrame(b, b.lastFrame, last) != MsgErrNone || last.next != 0 ||
            checkMessageFrame(last) == MsgErrBadFrame)
            return refuse(MsgErrBadFrame);
    }

    // First free frame that is large enough. A damaged free chain is simply
    // not used beyond the damage: a new frame at the end is always safe.
    std::uint32_t offset = 0, freePrev = 0, freeNext = 0;
    FrameHeader chosen, prevFree;
    bool nextSound = false;
    FrameHeader nextFree;
    {
        std::uint32_t at = b.freeFrame, before = 0;
        FrameHeader beforeHeader;
        // Walks the free chain from its start and takes the first frame that fits. Each frame must
        // point back at the one before it, and that frame's header is kept so the unlinking below
        // need not read it again.
        for (std::uint64_t steps = 0; at != 0 && steps < frameCap(b); ++steps) {
            FrameHeader f;
            if (readFrame(b, at, f) != MsgErrNone || f.type != FrameFree || f.prev != before)
                break;
            if (f.frameLength >= need && reusable(b, at, f, before)) {
                offset = at;
                chosen = f;
                freePrev = before;
                prevFree = beforeHeader;
                freeNext = f.next;
                // The following frame has its prev link rewritten if this one is taken, so it must
                // be free and point back here. Otherwise nextSound stays false and the chain is
                // ended at this point.
                if (freeNext != 0 && readFrame(b, freeNext, nextFree) == MsgErrNone &&
                    nextFree.type == FrameFree && nextFree.prev == at)
                    nextSound = true;
                break;
            }
            before = at;
            beforeHeader = f;
            at = f.next;
        }
    }

    FrameHeader frame;
    frame.prev = b.lastFrame;
    frame.next = 0;
    frame.msgLength = static_cast<std::uint32_t>(need);
    frame.clen = static_cast<std::uint32_t>(control.size());
    frame.type = FrameMessage;
    std::uint32_t newEnd = b.endFrame;
    if (offset != 0) {
        // The frame is taken whole and never split. A need of 300 in a frame of 500 gives
        // msgLength 300 and frameLength 500, so frames still lie end to end and the full 500 is
        // available again after a kill.
        frame.frameLength = chosen.frameLength;
    } else {
        std::uint64_t end = static_cast<std::uint64_t>(b.endFrame) + b.szSqhdr + need;
        // Offsets are stored in 32 bits, so a frame that would end beyond 0xFFFFFFFF is refused
        // before anything of it is written.
        if (end > 0xFFFFFFFFu) return refuse(MsgErrTooBig);
        offset = b.endFrame;
        frame.frameLength = static_cast<std::uint32_t>(need);
        newEnd = static_cast<std::uint32_t>(end);
    }

    MsgHeader stored = header;
    // Whatever UMSGID the caller passed is replaced by the next one of this base, in a copy; the
    // caller's header is not changed.
    stored.umsgid = b.uid;
    stored.attr |= MsgUid;
    std::vector<std::uint8_t> data(need);
    encodeMsgHeader(stored, std::span<std::uint8_t, MsgHeaderSize>(data.data(), MsgHeaderSize));
    std::copy(control.begin(), control.end(), data.begin() + MsgHeaderSize);
    std::copy(text.begin(), text.end(), data.begin() + MsgHeaderSize + static_cast<std::ptrdiff_t>(control.size()));

    // The frame's contents first, then the links, the index, the base header.
    if (!sqd_.writeAt(static_cast<std::uint64_t>(offset) + b.szSqhdr, data)) return MsgErrDiskFull;
    if (MsgError e = writeFrameHeader(offset, frame); e != MsgErrNone) return e;
    // Free frames start below endFrame, so an offset equal to it can only be a new frame. This
    // works because b.endFrame keeps its old value until the end of the method.
    if (offset != b.endFrame) {
        // Out of the free chain; a damaged rest of the chain is cut off.
        std::uint32_t next = nextSound ? freeNext : 0;
        // Taking B out of A, B, C makes A.next C and C.prev A and leaves both ends in the base
        // header alone. Taking the only free frame sets both ends to 0, as baseHeaderSound
        // requires.
        if (freePrev != 0) {
            prevFree.next = next;
            if (MsgError e = writeFrameHeader(freePrev, prevFree); e != MsgErrNone) return e;
        } else {
            b.freeFrame = next;
        }
        if (next != 0) {
            nextFree.prev = freePrev;
            if (MsgError e = writeFrameHeader(next, nextFree); e != MsgErrNone) return e;
        } else {
            b.lastFreeFrame = freePrev;
        }
        if (b.freeFrame == 0) b.lastFreeFrame = 0;
    }
    if (b.lastFrame != 0) {
        last.next = offset;
        if (MsgError e = writeFrameHeader(b.lastFrame, last); e != MsgErrNone) return e;
    } else {
        b.beginFrame = offset;
    }
    b.lastFrame = offset;
    number = b.numMsg + 1;
    // The hash comes from the stored copy, so it matches the header written in the frame.
    if (MsgError e = writeIndex(number, {offset, b.uid, indexHash(stored)}); e != MsgErrNone) return e;
    b.numMsg = number;
    b.highMsg = number;
    b.uid += 1;
    b.endFrame = newEnd;
    return writeBaseHeader(b);
}

// Needs the lock held and a checked header. It changes frames and index on disk, but the count and
// chain ends only in b, which the caller must write afterwards; append can thus remove several
// messages and write the base header once.
MsgError SquishBase::killLocked(BaseHeader& b, std::uint32_t number) {
    if (number == 0 || number > b.numMsg) return MsgErrNotFound;
    IndexEntry entry;
    if (MsgError e = readIndex(number, entry); e != MsgErrNone) return e;
    std::uint32_t at = entry.offset;
    FrameHeader f;
    if (MsgError e = readFrame(b, at, f); e != MsgErrNone) return e;
    if (f.type != FrameMessage) return f.type == FrameUpdating ? MsgErrInUse : MsgErrBadFrame;

    // Both neighbours must point back at this frame, or relinking would damage
    // the chain further.
    FrameHeader prev, next;
    // In a sound chain a frame does not link to itself, and its two neighbours differ. Were they
    // the same frame, prev and next would be two copies of one header, and the second write below
    // would undo the first.
    if (f.prev == at || f.next == at || (f.prev != 0 && f.prev == f.next)) return MsgErrBadFrame;
    if (f.prev != 0) {
        if (readFrame(b, f.prev, prev) != MsgErrNone || prev.next != at) return MsgErrBadFrame;
    } else if (b.beginFrame != at) {
        return MsgErrBadFrame;
    }
    if (f.next != 0) {
        if (readFrame(b, f.next, next) != MsgErrNone || next.prev != at) return MsgErrBadFrame;
    } else if (b.lastFrame != at) {
        return MsgErrBadFrame;
    }

    // The index entries after it move down one, and the last one is blanked,
    // in one write: a kill cut short leaves the index closed up or untouched.
    std::uint64_t after = b.numMsg - number;
    std::vector<std::uint8_t> moved((after + 1) * IndexEntrySize);
    std::span<std::uint8_t> following(moved.data(), after * IndexEntrySize);
    if (!sqi_.readAt(static_cast<std::uint64_t>(number) * IndexEntrySize, following))
        return MsgErrBadFile;
    bytes::putDword(moved, after * IndexEntrySize, 0);
    bytes::putDword(moved, after * IndexEntrySize + 4, BlankField);
    bytes::putDword(moved, after * IndexEntrySize + 8, BlankField);

    FrameHeader lastFree;
    // The old end of the free chain is read before any link is changed, so its state is known by
    // the time this frame is hung on it.
    bool lastFreeSound = b.lastFreeFrame != 0 && b.lastFreeFrame != at &&
                         readFrame(b, b.lastFreeFrame, lastFree) == MsgErrNone &&
                         lastFree.type == FrameFree && lastFree.next == 0;

    if (f.prev != 0) {
        prev.next = f.next;
        if (MsgError e = writeFrameHeader(f.prev, prev); e != MsgErrNone) return e;
    } else {
        b.beginFrame = f.next;
    }
    if (f.next != 0) {
        next.prev = f.prev;
        if (MsgError e = writeFrameHeader(f.next, next); e != MsgErrNone) return e;
    } else {
        b.lastFrame = f.prev;
    }
    if (!sqi_.writeAt(static_cast<std::uint64_t>(number - 1) * IndexEntrySize, moved))
        return MsgErrDiskFull;

    // To the end of the free chain. When that end is damaged, a new chain
    // starts here: the damaged frames are lost to reuse, nothing else.
    f.type = FrameFree;
    // frameLength stays, as it is the room a later append can use. Only the header marks the frame
    // as free; its old data bytes remain in the file.
    f.msgLength = 0;
    f.clen = 0;
    f.next = 0;
    if (lastFreeSound) {
        f.prev = b.lastFreeFrame;
        lastFree.next = at;
        if (MsgError e = writeFrameHeader(b.lastFreeFrame, lastFree); e != MsgErrNone) return e;
    } else {
        // An empty free chain takes this path too, and the frame then becomes both its first and
        // its last.
        f.prev = 0;
        b.freeFrame = at;
    }
    b.lastFreeFrame = at;
    if (MsgError e = writeFrameHeader(at, f); e != MsgErrNone) return e;
    b.numMsg -= 1;
    b.highMsg = b.numMsg;
    return MsgErrNone;
}

// Later messages each move down one number: after killing 3, the former 4 is the new 3. Their
// UMSGIDs stay, so numberOf can find them again. If killLocked fails, the base header is not
// written.
MsgError SquishBase::kill(std::uint32_t number) {
    LockGuard lock(sqd_);
    if (lock.error() != MsgErrNone) return lock.error();
    BaseHeader b;
    if (MsgError e = readHeaderChecked(b); e != MsgErrNone) return e;
    if (MsgError e = killLocked(b, number); e != MsgErrNone) return e;
    return writeBaseHeader(b);
}

MsgError SquishBase::umsgidOf(std::uint32_t number, std::uint32_t& umsgid) {
    if (MsgError e = refresh(); e != MsgErrNone) return e;
    if (number == 0 || number > header_.numMsg) return MsgErrNotFound;
    IndexEntry entry;
    if (MsgError e = readIndex(number, entry); e != MsgErrNone) return e;
    umsgid = entry.umsgid;
    return MsgErrNone;
}

// A binary search, which works because append gives rising UMSGIDs and a kill closes the index up
// without changing its order. Among 3, 5, 9, 12 a search for 9 tries number 2, then finds number
// 3. Only an exact match counts.
MsgError SquishBase::numberOf(std::uint32_t umsgid, std::uint32_t& number) {
    if (MsgError e = refresh(); e != MsgErrNone) return e;
    std::uint32_t low = 1, high = header_.numMsg;
    while (low <= high) {
        const std::uint32_t middle = low + (high - low) / 2;
        IndexEntry entry;
        if (MsgError e = readIndex(middle, entry); e != MsgErrNone) return e;
        if (entry.umsgid == umsgid) {
            number = middle;
            return MsgErrNone;
        }
        // middle is at least 1, so the subtraction cannot wrap. If it gives 0, low is above high
        // and the loop ends; an empty base starts in that state and reads nothing.
        if (entry.umsgid < umsgid) low = middle + 1;
        else high = middle - 1;
    }
    return MsgErrNotFound;
}

MsgError SquishBase::rewriteHeader(std::uint32_t number, std::uint32_t frameOffset,
                                   const MsgHeader& header) {
    LockGuard lock(sqd_);
    if (lock.error() != MsgErrNone) return lock.error();
    BaseHeader b;
    if (MsgError e = readHeaderChecked(b); e != MsgErrNone) return e;
    // The message may have moved down when others were killed meanwhile.
    IndexEntry entry;
    // The frame offset identifies the message and the number is only a first guess, because a kill
    // shifts numbers but does not move frames.
    bool found = number >= 1 && number <= b.numMsg && readIndex(number, entry) == MsgErrNone &&
                 entry.offset == frameOffset;
    if (!found) {
        std::vector<std::uint8_t> index(static_cast<std::size_t>(b.numMsg) * IndexEntrySize);
        if (!sqi_.readAt(0, index)) return MsgErrBadFile;
        for (std::uint32_t n = 1; n <= b.numMsg && !found; ++n) {
            if (bytes::getDword(index, (n - 1) * IndexEntrySize) == frameOffset) {
                number = n;
                // Reads the entry again so that its UMSGID is at hand: writeIndex at the end
                // writes the whole entry, not just the hash.
                found = readIndex(n, entry) == MsgErrNone;
            }
        }
        if (!found) return MsgErrNotFound;
    }
    FrameHeader frame;
    if (MsgError e = readFrame(b, frameOffset, frame); e != MsgErrNone) return e;
    if (MsgError e = checkMessageFrame(frame); e != MsgErrNone) return e;
    std::array<std::uint8_t, MsgHeaderSize> raw;
    std::uint64_t at = static_cast<std::uint64_t>(frameOffset) + b.szSqhdr;
    if (!sqd_.readAt(at, raw)) return MsgErrBadFrame;
    MsgHeader before = decodeMsgHeader(raw);
    // The UMSGID stays the message's own.
    MsgHeader after = header;
    after.umsgid = before.umsgid;
    // MsgUid is taken from the stored message and all other bits from the caller. A caller who
    // leaves the bit out does not remove it, and one who sets it does not add it.
    after.attr = (header.attr & ~static_cast<std::uint32_t>(MsgUid)) | (before.attr & MsgUid);
    encodeMsgHeader(after, raw);
    if (!sqd_.writeAt(at, raw)) return MsgErrDiskFull;
    // The addressee or MsgRead may have changed, and both are part of the hash. Offset and UMSGID
    // go back as they were read.
    entry.hash = indexHash(after);
    return writeIndex(number, entry);
}

// Only stores the limits; no message is removed here. append applies maxMsg and skipMsg the next
// time it runs, and a maxMsg of 0 turns its trimming off. The upper bound on days is the width of
// the 16-bit field.
MsgError SquishBase::setLimits(std::int32_t maxMsgs, std::int32_t skipMsgs, std::int32_t days) {
    if (maxMsgs < LimitUnchanged || skipMsgs < LimitUnchanged || days < LimitUnchanged ||
        days > 0xFFFF)
        return MsgErrBadArgument;
    LockGuard lock(sqd_);
    if (lock.error() != MsgErrNone) return lock.error();
    BaseHeader b;
    if (MsgError e = readHeaderChecked(b); e != MsgErrNone) return e;
    BaseHeader changed = b;
    if (maxMsgs != LimitUnchanged) changed.maxMsg = static_cast<std::uint32_t>(maxMsgs);
    if (skipMsgs != LimitUnchanged) changed.skipMsg = static_cast<std::uint32_t>(skipMsgs);
    if (days != LimitUnchanged) changed.keepDays = static_cast<std::uint16_t>(days);
    // Nothing is written when the values are already in place.
    if (changed.maxMsg == b.maxMsg && changed.skipMsg == b.skipMsg && changed.keepDays == b.keepDays)
        return MsgErrNone;
    return writeBaseHeader(changed);
}

}  // namespace squish

// ---------------------------------------------------------------------------
// Files and cores

namespace {

using squish::BaseFile;
using squish::SquishBase;

class PosixFile : public BaseFile {
public:
    PosixFile() = default;
    ~PosixFile() override { closeFile(); }
    bool openFile(const std::string& path, int& error) {
        fd_.reset(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        // A base that may not be written is opened for reading only. Reading then works without
        // the lock, while lock() fails with EBADF and so turns each change away as access denied.
        if (!fd_ && (errno == EACCES || errno == EROFS))
            fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        error = fd_ ? 0 : errno;
        return static_cast<bool>(fd_);
    }
    void closeFile() { fd_.reset(); }
    bool readAt(std::uint64_t at, std::span<std::uint8_t> out) override {
        std::size_t got = 0;
        // pread may return fewer bytes than asked, so the loop goes on from where it stopped.
        // Reaching the end of the file first is a failure: callers get the whole range or false.
        while (got < out.size()) {
            ssize_t n = ::pread(fd_.get(), out.data() + got, out.size() - got, static_cast<off_t>(at + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool writeAt(std::uint64_t at, std::span<const std::uint8_t> data) override {
        return writeAllAt(fd_.get(), data, static_cast<off_t>(at)) == 0;
    }
    std::optional<std::uint64_t> size() override {
        struct stat st;
        if (!fd_ || ::fstat(fd_.get(), &st) != 0) return std::nullopt;
        return static_cast<std::uint64_t>(st.st_size);
    }
    // Byte 0, length 1, exclusive: the lock every Squish tool takes. A holder
    // gets five seconds, as the Squish tools wait for each other.
    MsgError lock() override {
        // A POSIX record lock belongs to the process: it keeps other processes out, not a second
        // area on the same base in this one. Closing any descriptor of the file in this process
        // also drops it.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        // F_SETLK returns at once, so waiting is done here: 50 tries with pauses of 100 ms make
        // the five seconds. An interrupted call uses up one try.
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (::fcntl(fd_.get(), F_SETLK, &fl) == 0) return MsgErrNone;
            // A base we may only read cannot be write-locked (EBADF).
            if (errno == EBADF) return MsgErrAccessDenied;
            if (errno != EACCES && errno != EAGAIN && errno != EINTR) return MsgErrBadFile;
            // What the run said so far is on the screen and in the log
            // while it waits for the tosser.
            if (attempt == 0) flushOutput();
            struct timespec pause {0, 100 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        return MsgErrInUse;
    }
    void unlock() override {
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        ::fcntl(fd_.get(), F_SETLK, &fl);
    }

private:
    FileDescriptor fd_;
};

class SquishArea;

// A handle on one message. openMsg reads the whole message into stored, so read() works from that
// copy and does not see later changes by others. The shared pointer keeps the area object alive,
// even closed, for as long as the handle exists.
class SquishMessage : public MessageCore {
public:
    SquishMessage(std::shared_ptr<SquishArea> area, int mode, std::uint32_t number)
        : area_(std::move(area)), mode_(mode), number_(number) {}

    squish::StoredMessage stored;

    // The number from the opening, or 0 for a new message until write succeeds. It is not adjusted
    // when kills move the message.
    std::uint32_t number() const override { return number_; }
    std::uint32_t textLength(MsgError& error) override;
    std::uint32_t controlLength(MsgError& error) override;
    int read(MsgHeader* header, std::string* text, std::string* control, std::uint32_t offset,
             std::uint32_t maxText, MsgError& error) override;
    int write(const MsgHeader& header, std::string_view text, std::string_view control,
              MsgError& error) override;
    int writeHeader(const MsgHeader& header, MsgError& error) override;
    int close(MsgError& error) override;

private:
    bool usable(MsgError& error) const;
    std::shared_ptr<SquishArea> area_;
    int mode_;
    std::uint32_t number_;
    // A handle opened with MsgCreate stores one message; a failed write leaves this false and may
    // be repeated.
    bool written_ = false;
};

class SquishArea : public AreaCore, public std::enable_shared_from_this<SquishArea> {
public:
    PosixFile sqd, sqi;
    // Declared after the two files because it is built from them; members are constructed in the
    // order they are declared.
    SquishBase base{sqd, sqi};

    std::uint32_t numMsg(MsgError& error) override {
        // The comma form, used throughout this class, sets error and then returns the value after
        // the comma.
        if (closed_) return error = MsgErrBadHandle, 0;
        if (MsgError e = base.refresh(); e != MsgErrNone) error = e;
        return base.header().numMsg;
    }
    std::uint32_t highMsg(MsgError& error) override { return numMsg(error); }
    std::uint32_t nextMsg(std::uint32_t after, MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, 0;
        // Uses the count from the last refresh rather than reading the file, so new messages show
        // once numMsg or another refreshing call has run. With 5 messages, 4 gives 5 and 5 gives
        // 0, which means no more.
        return after < base.header().numMsg ? after + 1 : 0;
    }

    std::unique_ptr<MessageCore> openMsg(int mode, std::uint32_t number, MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, nullptr;
        if (mode == MsgCreate) {
            if (number != 0) return error = MsgErrBadArgument, nullptr;
            return std::make_unique<SquishMessage>(shared_from_this(), mode, 0);
        }
        auto message = std::make_unique<SquishMessage>(shared_from_this(), mode, number);
        if (MsgError e = base.readMessage(number, message->stored); e != MsgErrNone)
            return error = e, nullptr;
        // Counted by frame offset, since numbers shift when messages are killed. Closing the
        // message takes the count back through released. New messages are not counted, as they
        // have no frame at this point.
        ++openFrames_[message->stored.frameOffset];
        return message;
    }

    int killMsg(std::uint32_t number, MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, -1;
        if (!openFrames_.empty()) {
            squish::StoredMessage probe;
            // The number is turned into its frame for the comparison. If the probe cannot be read,
            // kill is tried anyway and reports what is wrong.
            if (base.readMessage(number, probe) == MsgErrNone && openFrames_.count(probe.frameOffset))
                return error = MsgErrMessagesOpen, -1;
        }
        if (MsgError e = base.kill(number); e != MsgErrNone) return error = e, -1;
        return 0;
    }

    std::uint32_t msgnToUid(std::uint32_t number, MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, 0;
        std::uint32_t umsgid = 0;
        if (MsgError e = base.umsgidOf(number, umsgid); e != MsgErrNone) return error = e, 0;
        return umsgid;
    }
    std::uint32_t uidToMsgn(std::uint32_t umsgid, MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, 0;
        std::uint32_t number = 0;
        if (MsgError e = base.numberOf(umsgid, number); e != MsgErrNone) return error = e, 0;
        return number;
    }

    int setLimits(std::int32_t maxMsgs, std::int32_t skipMsgs, std::int32_t days,
                  MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, -1;
        if (MsgError e = base.setLimits(maxMsgs, skipMsgs, days); e != MsgErrNone) return error = e, -1;
        return 0;
    }

    int close(MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, -1;
        forceClose();
        return 0;
    }
    // May be called repeatedly. Messages still open keep this object but find it closed, so their
    // methods other than number() and close() answer MsgErrBadHandle.
    void forceClose() override {
        if (closed_) return;
        closed_ = true;
        sqd.closeFile();
        sqi.closeFile();
    }
    bool isClosed() const override { return closed_; }

    void released(std::uint32_t frameOffset) {
        auto it = openFrames_.find(frameOffset);
        // The entry goes with its last user, so that killMsg can skip its probe when the map is
        // empty. An unknown offset is ignored.
        if (it != openFrames_.end() && --it->second == 0) openFrames_.erase(it);
    }

private:
    bool closed_ = false;
    std::map<std::uint32_t, int> openFrames_;
};

bool SquishMessage::usable(MsgError& error) const {
    if (area_->isClosed()) {
        error = MsgErrBadHandle;
        return false;
    }
    return true;
}

std::uint32_t SquishMessage::textLength(MsgError& error) {
    if (!usable(error)) return 0;
    // Counts the NUL that write() appends, so "Hi" stored that way has length 3.
    return static_cast<std::uint32_t>(stored.text.size());
}

std::uint32_t SquishMessage::controlLength(MsgError& error) {
    if (!usable(error)) return 0;
    return static_cast<std::uint32_t>(stored.control.size());
}

int SquishMessage::read(MsgHeader* header, std::string* text, std::string* control,
                        std::uint32_t offset, std::uint32_t maxText, MsgError& error) {
    if (!usable(error)) return -1;
    if (mode_ == MsgCreate || mode_ == MsgWriteOnly) return error = MsgErrBadHandle, -1;
    if (header) *header = stored.header;
    // Control ends at its first NUL, or is taken whole if there is none, so it can be shorter than
    // controlLength says. Text is not cut in this way.
    if (control) *control = stored.control.substr(0, stored.control.find('\0'));
    std::size_t placed = 0;
    if (text) {
        std::size_t from = std::min<std::size_t>(offset, stored.text.size());
        // With 100 bytes of text, offset 90 and maxText 50, 10 bytes are placed; an offset of 200
        // is pulled back to 100 and places none. INT_MAX keeps the count within the int that is
        // returned.
        placed = std::min<std::size_t>({stored.text.size() - from, maxText, INT_MAX});
        text->assign(stored.text, from, placed);
    }
    return static_cast<int>(placed);
}

int SquishMessage::write(const MsgHeader& header, std::string_view text, std::string_view control,
                         MsgError& error) {
    if (!usable(error)) return -1;
    if (mode_ != MsgCreate || written_) return error = MsgErrBadHandle, -1;
    MsgHeader h = header;
    // Readers show the DateTime text; give it one when the caller did not.
    if (h.ftscDate[0] == '\0' && h.dateWritten != MsgStamp{}) h.setFtscDate(formatFtscDate(h.dateWritten));
    std::string storedText(text);
    storedText.push_back('\0');
    // Control is cut at its first NUL before one is added, so empty control is stored as a single
    // byte. Text keeps any NUL inside it. Both added bytes count towards the size append checks.
    std::string storedControl(control.substr(0, control.find('\0')));
    storedControl.push_back('\0');
    std::uint32_t number = 0;
    if (MsgError e = area_->base.append(h, storedText, storedControl, number); e != MsgErrNone)
        return error = e, -1;
    number_ = number;
    written_ = true;
    return 0;
}

int SquishMessage::writeHeader(const MsgHeader& header, MsgError& error) {
    if (!usable(error)) return -1;
    if (mode_ != MsgReadWrite && mode_ != MsgWriteOnly) return error = MsgErrBadHandle, -1;
    if (MsgError e = area_->base.rewriteHeader(number_, stored.frameOffset, header); e != MsgErrNone)
        return error = e, -1;
    MsgHeader kept = header;
    // Applies to the copy in memory the same rule rewriteHeader applies on disk, so that a later
    // read() through this handle gives the new header with the UMSGID unchanged.
    kept.umsgid = stored.header.umsgid;
    kept.attr = (header.attr & ~static_cast<std::uint32_t>(MsgUid)) | (stored.header.attr & MsgUid);
    stored.header = kept;
    return 0;
}

int SquishMessage::close(MsgError&) {
    // Messages opened with MsgCreate were not counted in openFrames_, not even after write, so
    // they have nothing to release. This works after the area has been closed, too.
    if (mode_ != MsgCreate) area_->released(stored.frameOffset);
    return 0;
}

bool exists(const std::string& path) {
    struct stat st;
    // Any failure of stat counts as absent, not just a missing file. Creation still cannot
    // overwrite, because createExclusive opens with O_EXCL.
    return ::stat(path.c_str(), &st) == 0;
}

// A new file that must not exist yet: an existing base is never truncated.
int createExclusive(const std::string& path, std::span<const std::uint8_t> content) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) return errno;
    int e = writeAll(fd.get(), content);
    // The close always happens, and its result matters only if writing went well: some file
    // systems report a failed write at close.
    if (const int closed = fd.close(); e == 0) e = closed;
    // O_EXCL guarantees that this call made the file, so the removal cannot hit one that was there
    // before.
    if (e != 0) ::unlink(path.c_str());
    return e;
}

}  // namespace

std::shared_ptr<AreaCore> openSquishArea(const std::string& path, int mode, MsgError& error) {
    const bool named = mode == AreaCreateNamed;
    std::string sqdPath = named ? path + ".sqd" : resolveExistingPath(path + ".sqd");
    std::string sqiPath = named ? path + ".sqi" : resolveExistingPath(path + ".sqi");
    bool haveSqd = exists(sqdPath), haveSqi = exists(sqiPath);
    if (!haveSqd && !haveSqi) {
        if (mode == AreaExisting) return error = MsgErrNotFound, nullptr;
        // For "/a/b/base" the folders up to "/a/b" are made. A slash at position 0 means the root,
        // which needs no making.
        std::size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0)
            if (int e = makeFolders(path.substr(0, slash)); e != 0) return error = errorFromErrno(e), nullptr;
        sqdPath = path + ".sqd";
        sqiPath = path + ".sqi";
        auto header = squish::encodeBaseHeader(squish::emptyBaseHeader(path));
        int e = createExclusive(sqdPath, header);
        if (e == 0) {
            e = createExclusive(sqiPath, {});
            // Takes the new data file away again, because one file without the other is refused as
            // damaged by the branch below.
            if (e != 0) ::unlink(sqdPath.c_str());
        }
        // Someone else made it meanwhile: open theirs.
        if (e != 0 && e != EEXIST) return error = errorFromErrno(e), nullptr;
    } else if (!haveSqd || !haveSqi) {
        // One file alone is a damaged base; it is never recreated over.
        return error = MsgErrBadFile, nullptr;
    }
    auto area = std::make_shared<SquishArea>();
    int e = 0;
    if (!area->sqd.openFile(sqdPath, e) || !area->sqi.openFile(sqiPath, e))
        return error = errorFromErrno(e), nullptr;
    // The header is checked before the area is handed out, so numMsg and nextMsg start from a
    // sound one. On failure the area is destroyed and closes both files.
    if (MsgError fail = area->base.refresh(); fail != MsgErrNone) return error = fail, nullptr;
    return area;
}

}  // namespace keldrun
