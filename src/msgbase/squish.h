// Squish message bases: <path>.sqd (base header + frames) and <path>.sqi
// (index). All integers little-endian.
//
// .sqd base header, 256 bytes at offset 0:
//     0 len (word, 256)        2 reserved            4 num_msg      8 high_msg
//    12 skip_msg              16 high_water (UMSGID) 20 uid (next UMSGID)
//    24 base path (80 bytes)  104 begin_frame       108 last_frame
//   112 free_frame           116 last_free_frame    120 end_frame
//   124 max_msg              128 keep_days (word)   130 sz_sqhdr (word, 28)
//   132 reserved (124 bytes)
// Frame header, sz_sqhdr (28) bytes, then the frame's data:
//     0 id 0xAFAE4453   4 next_frame   8 prev_frame   12 frame_length
//    16 msg_length (238 + clen + text) 20 clen   24 frame_type (word)  26 reserved
// Message frame data: the 238-byte header record, clen bytes of control
// information, the text. Message frames form a doubly linked chain in message
// order (begin_frame..last_frame), free frames another (free_frame..
// last_free_frame); frames are never merged, split or moved.
// .sqi: 12 bytes per message, message n at (n-1)*12: frame offset, UMSGID,
// hash of the To name (bit 31 = received).
//
// Messages are numbered 1..num_msg without gaps: killing one closes up the
// numbers after it. Every change takes a POSIX record lock on byte 0 of the
// .sqd (what the tosser and the other Squish tools lock), re-reads the base
// header, changes frames and index, and writes the base header last. Reads
// do not lock, as the Squish readers do not, while a tosser may be appending:
// a read that finds a view no finished change leaves is made once more under
// the lock, held only for that read. Every offset, length and chain read
// from the files is checked before it is used;
// a damaged base gives MsgErrBadFile or MsgErrBadFrame and nothing is written
// outside the frames the base header accounts for.
//
// SquishBase works over the BaseFile seam, so that tests and the fuzz target
// run it in memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"

namespace keldrun::squish {

inline constexpr std::size_t BaseHeaderSize = 256;
inline constexpr std::size_t FrameHeaderSize = 28;
inline constexpr std::size_t IndexEntrySize = 12;
inline constexpr std::uint32_t FrameId = 0xAFAE4453u;
inline constexpr std::size_t BasePathSize = 80;

namespace baseField {
inline constexpr std::size_t Len = 0;
inline constexpr std::size_t NumMsg = 4;
inline constexpr std::size_t HighMsg = 8;
inline constexpr std::size_t SkipMsg = 12;
inline constexpr std::size_t HighWater = 16;
inline constexpr std::size_t Uid = 20;
inline constexpr std::size_t BasePath = 24;
inline constexpr std::size_t BeginFrame = 104;
inline constexpr std::size_t LastFrame = 108;
inline constexpr std::size_t FreeFrame = 112;
inline constexpr std::size_t LastFreeFrame = 116;
inline constexpr std::size_t EndFrame = 120;
inline constexpr std::size_t MaxMsg = 124;
inline constexpr std::size_t KeepDays = 128;
inline constexpr std::size_t SzSqhdr = 130;
inline constexpr std::size_t Reserved = 132;
}  // namespace baseField
static_assert(baseField::BasePath + BasePathSize == baseField::BeginFrame);
static_assert(baseField::Reserved + 124 == BaseHeaderSize);

namespace frameField {
inline constexpr std::size_t Id = 0;
inline constexpr std::size_t Next = 4;
inline constexpr std::size_t Prev = 8;
inline constexpr std::size_t FrameLength = 12;
inline constexpr std::size_t MsgLength = 16;
inline constexpr std::size_t Clen = 20;
inline constexpr std::size_t Type = 24;
inline constexpr std::size_t Reserved = 26;
}  // namespace frameField
static_assert(frameField::Reserved + 2 == FrameHeaderSize);

enum FrameType : std::uint16_t {
    FrameMessage = 0,
    FrameFree = 1,
    FrameLzss = 2,
    FrameUpdating = 3,
};

struct BaseHeader {
    std::uint16_t len = BaseHeaderSize;
    std::uint32_t numMsg = 0;
    std::uint32_t highMsg = 0;
    std::uint32_t skipMsg = 0;
    std::uint32_t highWater = 0;
    std::uint32_t uid = 1;
    std::uint32_t beginFrame = 0;
    std::uint32_t lastFrame = 0;
    std::uint32_t freeFrame = 0;
    std::uint32_t lastFreeFrame = 0;
    std::uint32_t endFrame = BaseHeaderSize;
    std::uint32_t maxMsg = 0;
    std::uint16_t keepDays = 0;
    std::uint16_t szSqhdr = FrameHeaderSize;
    // The record as read: bytes this library does not interpret (base path,
    // reserved) are written back unchanged.
    std::array<std::uint8_t, BaseHeaderSize> raw{};
};

BaseHeader decodeBaseHeader(std::span<const std::uint8_t, BaseHeaderSize> in);
std::array<std::uint8_t, BaseHeaderSize> encodeBaseHeader(const BaseHeader& header);
// The header of a new, empty base; basePath is kept for information (79 bytes).
BaseHeader emptyBaseHeader(std::string_view basePath);
// What a reader must refuse (counts, lengths, frame pointers); fileSize is the
// size of the .sqd.
bool baseHeaderSound(const BaseHeader& header, std::uint64_t fileSize);

struct FrameHeader {
    std::uint32_t id = FrameId;
    std::uint32_t next = 0;
    std::uint32_t prev = 0;
    std::uint32_t frameLength = 0;
    std::uint32_t msgLength = 0;
    std::uint32_t clen = 0;
    std::uint16_t type = FrameMessage;
};

FrameHeader decodeFrameHeader(std::span<const std::uint8_t, FrameHeaderSize> in);
std::array<std::uint8_t, FrameHeaderSize> encodeFrameHeader(const FrameHeader& frame);

struct IndexEntry {
    std::uint32_t offset = 0;
    std::uint32_t umsgid = 0;
    std::uint32_t hash = 0;
};

// The hash of the To name that the index keeps: over the bytes up to the NUL
// (at most 36), letters A-Z lowered, bytes from 0x80 added as signed chars, as
// the tosser and the readers compute it.
std::uint32_t toNameHash(std::string_view to);
// Index hash of a header: the To hash, bit 31 when the message was received.
std::uint32_t indexHash(const MsgHeader& header);

// The storage under a base: one file, read and written at offsets.
class BaseFile {
public:
    virtual ~BaseFile() = default;
    // The whole range, or false.
    virtual bool readAt(std::uint64_t at, std::span<std::uint8_t> out) = 0;
    virtual bool writeAt(std::uint64_t at, std::span<const std::uint8_t> data) = 0;
    virtual std::optional<std::uint64_t> size() = 0;
    // The record lock on byte 0 (only the .sqd is locked). MsgErrNone, or
    // MsgErrInUse when another process holds it too long.
    virtual MsgError lock() { return MsgErrNone; }
    virtual void unlock() {}
};

// A file in memory (tests, fuzzing).
class MemoryFile : public BaseFile {
public:
    explicit MemoryFile(std::vector<std::uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}
    bool readAt(std::uint64_t at, std::span<std::uint8_t> out) override;
    bool writeAt(std::uint64_t at, std::span<const std::uint8_t> data) override;
    std::optional<std::uint64_t> size() override { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // Largest size a write may make the file (a guard for the fuzz target).
    std::uint64_t limit = 1u << 30;

private:
    std::vector<std::uint8_t> bytes_;
};

// One message as read from its frame.
struct StoredMessage {
    std::uint32_t frameOffset = 0;
    MsgHeader header;
    std::string control;   // clen bytes as stored
    std::string text;      // msg_length - 238 - clen bytes as stored
};

class SquishBase {
public:
    SquishBase(BaseFile& sqd, BaseFile& sqi) : sqd_(sqd), sqi_(sqi) {}

    // Writes the header of an empty base into an empty .sqd.
    static MsgError create(BaseFile& sqd, std::string_view basePath);

    // Reads and checks the base header.
    MsgError refresh();
    const BaseHeader& header() const { return header_; }

    // Message n (1..num_msg), read and checked.
    MsgError readMessage(std::uint32_t number, StoredMessage& out);
    // Appends a message (after trimming to max_msg); text and control are
    // stored as given (callers include the NUL). The new number in number.
    MsgError append(const MsgHeader& header, std::string_view text, std::string_view control,
                    std::uint32_t& number);
    MsgError kill(std::uint32_t number);
    // Rewrites the header record of the message in the frame at frameOffset
    // (number is where it was; the index is searched when it moved).
    MsgError rewriteHeader(std::uint32_t number, std::uint32_t frameOffset, const MsgHeader& header);
    // -1 (LimitUnchanged) keeps a value; the header is written only on change.
    MsgError setLimits(std::int32_t maxMsgs, std::int32_t skipMsgs, std::int32_t days);
    // The UMSGID of message n, and the present number of the message with a
    // UMSGID (MsgErrNotFound when it is gone). UMSGIDs ascend with the
    // numbers, so the search halves the index.
    MsgError umsgidOf(std::uint32_t number, std::uint32_t& umsgid);
    MsgError numberOf(std::uint32_t umsgid, std::uint32_t& number);

private:
    struct Locked;
    MsgError readHeaderChecked(BaseHeader& out);
    MsgError readMessageIn(const BaseHeader& base, std::uint32_t number, StoredMessage& out);
    MsgError writeBaseHeader(const BaseHeader& header);
    MsgError readFrame(const BaseHeader& base, std::uint32_t offset, FrameHeader& out);
    MsgError writeFrameHeader(std::uint32_t offset, const FrameHeader& frame);
    MsgError readIndex(std::uint32_t number, IndexEntry& out);
    MsgError writeIndex(std::uint32_t number, const IndexEntry& entry);
    MsgError killLocked(BaseHeader& base, std::uint32_t number);
    bool reusable(const BaseHeader& base, std::uint32_t offset, const FrameHeader& frame,
                  std::uint32_t freePrev);
    std::uint64_t frameCap(const BaseHeader& base) const;

    BaseFile& sqd_;
    BaseFile& sqi_;
    BaseHeader header_;
};

}  // namespace keldrun::squish
