// The message base library: every message the program reads or writes goes
// through it. One interface over the two formats of a Squish-style mail system:
// folders of single *.MSG files (FTS-0001 stored messages) and Squish bases
// (<path>.sqd frames + <path>.sqi index).
//
// Calling sequence (the program's one library is msgLibrary()):
//
//   MsgLibrary& api = msgLibrary();
//   api.openApi(mainAddress.zone, run.traceMode);          // 0, or -1
//   std::unique_ptr<MsgArea> area = api.openArea(path, AreaCreateIfMissing,
//                                                 AreaTypeStoredMsg);
//   if (!area) ... api.lastError()
//   // writing a new message
//   std::unique_ptr<MsgMessage> msg = area->openMsg(MsgCreate, 0);
//   msg->write(header, body, control);   // body and control without NUL
//   msg->close();
//   // reading, then marking it received
//   msg = area->openMsg(MsgReadWrite, n);
//   msg->readAll(header, text, control);
//   header.attr |= MsgRead; msg->writeHeader(header); msg->close();
//   area->killMsg(n);                     // after the message is closed
//   area->close();
//   api.closeApi();                       // exit path, also without an open
//
// Errors are results, never exceptions: an open gives nullptr, other calls -1
// (or 0 counts), and the library error number (MsgError) says why; it is kept
// for the /T traces ("MsgApiError: %u"). A damaged file (truncated header,
// lengths beyond the file, a frame chain that loops or leaves the file, an index
// that disagrees with the data, garbage) is an error for that message or area;
// the library never writes outside the frames and records it owns.
//
// Message numbers: *.MSG numbers are the file numbers (gaps stay; killing 5
// leaves 6 as 6). Squish numbers run 1..count without gaps, so after a kill (or
// a purge by the base's limits when a message is added) the higher numbers
// close up. A caller that walks an area while it kills or adds messages keeps
// the UMSGIDs (msgnToUid) and finds each message again by uidToMsgn.
//
// *.MSG folders: message N is the file N.msg; existing files are found in any
// case (12.MSG, 0012.msg), new ones are written as lower-case N.msg. 1.msg is
// the tossers' high-water mark (its reply-to word: the last message exported)
// and is never created or written, in netmail folders too. A new message is
// numbered above the highest number the run found in the folder, above every
// number the run has written or removed there (for all handles on that
// folder between openApi and closeApi) and above the mark, at least 2, and
// below 65536 (reply fields and the tools keep numbers as 16-bit words). When
// those numbers are used up, it takes the lowest free number above the mark
// (above 1 without one) that the run has not removed, and the library tells
// the caller (MsgNotice); when none is free below 65536 the write fails with
// MsgErrLimit. A file present is never overwritten. Files that are no regular
// files (a FIFO, a device) under a message's name are never opened: reading
// them is MsgErrBadFile. Control information is taken from the kludge lines
// at the start of the body and put back there on writing; zones and points
// come from INTL, FMPT and TOPT (else the default zone, point 0).
//
// Squish bases: every change is made under a POSIX record lock on byte 0 of
// the .sqd file (the lock the tosser and other Squish tools take).
//
// Traces (with traceMode set at openApi): openApi and openArea report through
// trace(); the other calls print to standard output through printScreen().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace keldrun {

// ---------------------------------------------------------------------------
// The header record

// Attribute bits: FTS-0001 values in the low 16 bits (all a *.MSG file keeps),
// the library's own above.
enum MsgAttribute : std::uint32_t {
    MsgPrivate = 0x0001,
    MsgCrash = 0x0002,
    MsgRead = 0x0004,       // received by the addressee
    MsgSent = 0x0008,
    MsgFile = 0x0010,       // file attached (names in the subject)
    MsgFwd = 0x0020,        // in transit
    MsgOrphan = 0x0040,
    MsgKill = 0x0080,       // kill after sending
    MsgLocal = 0x0100,
    MsgHold = 0x0200,
    MsgXX2 = 0x0400,
    MsgFrq = 0x0800,        // file request
    MsgRrq = 0x1000,        // return receipt request
    MsgCpt = 0x2000,        // is a return receipt
    MsgArq = 0x4000,        // audit request
    MsgUrq = 0x8000,        // file update request
    MsgScanned = 0x00010000,
    MsgUid = 0x00020000,    // umsgid holds this message's UMSGID
};

struct MsgAddress {
    std::uint16_t zone = 0;
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint16_t point = 0;

    friend bool operator==(const MsgAddress&, const MsgAddress&) = default;
};

// Packed date and time: date word (day 5 bits, month 4, years since 1980 7),
// time word (seconds/2 5 bits, minutes 6, hours 5). All zero = no date.
struct MsgStamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;

    friend bool operator==(const MsgStamp&, const MsgStamp&) = default;
};

MsgStamp packStamp(const LocalTime& time);
LocalTime unpackStamp(MsgStamp stamp);
// A stamp a reader can believe: day 1-31, month 1-12, hour <= 23,
// minute <= 59, year 1987 or later.
bool stampPlausible(MsgStamp stamp);
// "DD Mon YY  HH:MM:SS" (19 characters), the FTS-0001 DateTime text.
std::string formatFtscDate(MsgStamp stamp);
// Reads the DateTime text ("07 Mar 95  14:05:09", the SEAdog form
// "Tue  7 Mar 95 14:05", "03/07/95 14:05:09"); all zero when unreadable.
MsgStamp parseFtscDate(std::string_view text);

// The header the program sees: the 238-byte record of a Squish message, the
// same for both formats. Text fields are byte strings in code page 437; use
// the setters, which never write past the field width and always leave a NUL
// (at most 35, 35, 71 and 19 characters). A field read from a Squish base may
// use all its bytes without a NUL; the getters stop at the field's end.
struct MsgHeader {
    static constexpr std::size_t FromSize = 36;
    static constexpr std::size_t ToSize = 36;
    static constexpr std::size_t SubjectSize = 72;
    static constexpr std::size_t FtscDateSize = 20;
    static constexpr std::size_t ReplyCount = 9;

    std::uint32_t attr = 0;
    std::array<char, FromSize> from{};
    std::array<char, ToSize> to{};
    std::array<char, SubjectSize> subject{};
    MsgAddress orig;
    MsgAddress dest;
    MsgStamp dateWritten;
    MsgStamp dateArrived;
    std::int16_t utcOffset = 0;
    std::uint32_t replyTo = 0;
    std::array<std::uint32_t, ReplyCount> replies{};   // replies[0] = next reply
    std::uint32_t umsgid = 0;
    std::array<char, FtscDateSize> ftscDate{};         // DateTime text, may be empty

    void setFrom(std::string_view text);
    void setTo(std::string_view text);
    void setSubject(std::string_view text);
    void setFtscDate(std::string_view text);
    std::string fromName() const;
    std::string toName() const;
    std::string subjectText() const;
    std::string ftscDateText() const;
};

// Size of the header record on disk (Squish XMSG).
inline constexpr std::size_t MsgHeaderSize = 238;

// Copies text into a fixed field: at most field.size() - 1 bytes, the rest NUL.
template <std::size_t N>
void setHeaderText(std::array<char, N>& field, std::string_view text) {
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (std::size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : '\0';
}
// The bytes of a fixed field up to its first NUL or its end.
template <std::size_t N>
std::string headerText(const std::array<char, N>& field) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field.data(), n);
}

// ---------------------------------------------------------------------------
// Numbers the callers pass

enum MsgAreaMode : int {
    AreaExisting = 0,          // open an existing area only
    AreaCreate = 1,            // create when missing; an existing one is kept as it is
    AreaCreateIfMissing = 2,   // create only when the files or folder are absent
    // As AreaCreate, with the path taken as it stands: the caller has already
    // looked for the base under any case of its name (a search of the whole
    // folder, which a run creating thousands of bases makes once).
    AreaCreateNamed = 3,
};

enum MsgAreaType : int {
    AreaTypeStoredMsg = 1,     // folder of *.MSG files
    AreaTypeSquish = 2,
    AreaTypeEcho = 0x80,       // bit: an echo area (0x81 = *.MSG echo area)
};

enum MsgOpenMode : int {
    MsgCreate = 0,             // a new message (number 0)
    MsgReadOnly = 1,
    MsgWriteOnly = 2,
    MsgReadWrite = 3,
};

// The library error number, as the traces print it.
enum MsgError : unsigned {
    MsgErrNone = 0,
    MsgErrBadHandle = 1,       // handle closed, wrong mode for the call
    MsgErrBadFile = 2,         // damaged file or base
    MsgErrNoMemory = 3,
    MsgErrDiskFull = 4,        // a write failed
    MsgErrNotFound = 5,        // no such message, area or file
    MsgErrBadArgument = 6,
    MsgErrMessagesOpen = 7,    // message still open (kill, close area)
    MsgErrMustLock = 8,
    MsgErrInUse = 9,           // locked by another process
    MsgErrAccessDenied = 10,   // permissions, or the reserved 1.msg
    MsgErrBadFrame = 11,       // damaged Squish frame
    MsgErrTooBig = 12,
    MsgErrLimit = 14,          // no message number left
};

// What the library has to tell the sysop beyond a call's result. It has no
// screen or log of its own: the program gives it a handler, which gets the
// notice and the folder or base concerned (as opened, trailing "/" left out).
// Each notice comes once per folder between openApi and closeApi.
enum class MsgNotice {
    // The numbers of a *.MSG folder above its highest message (or its
    // high-water mark) are used up to 65535: a new message took the lowest
    // free number above the mark instead.
    LowNumberTaken,
    // No number below 65536 is free for a new message: the write failed
    // (MsgErrLimit).
    NoNumberLeft,
};
using MsgNoticeHandler = std::function<void(MsgNotice notice, const std::string& path)>;

// Limits of a Squish base; -1 leaves a value unchanged.
inline constexpr std::int32_t LimitUnchanged = -1;

// ---------------------------------------------------------------------------
// Handles

class LibraryState;
class AreaCore;
class MessageCore;

// One open message. Closing (or destroying) a create handle that was never
// written leaves nothing behind.
class MsgMessage {
public:
    ~MsgMessage();
    MsgMessage(const MsgMessage&) = delete;
    MsgMessage& operator=(const MsgMessage&) = delete;

    // The message number; for a new message 0 until it is written.
    std::uint32_t number() const;
    // Stored text length (normally counting its trailing NUL); control
    // information length counting its NUL (1 when there is none).
    std::uint32_t textLength();
    std::uint32_t controlLength();
    // Header (when given), control information (when given: the items
    // "\1ITEM\1ITEM", without NUL) and up to maxText stored text bytes from
    // offset (when given: as stored, normally ending in NUL). Returns the
    // number of text bytes placed, or -1.
    int read(MsgHeader* header, std::string* text, std::string* control,
             std::uint32_t offset = 0, std::uint32_t maxText = UINT32_MAX);
    // Everything at once; text is cut at its first NUL, as a C string reads it.
    int readAll(MsgHeader& header, std::string& text, std::string& control);
    // Writes a new message (create handle, once): header, text (lines ending
    // in CR, without NUL; stored with one) and control information (items each
    // beginning with SOH, without separators or NUL). 0 or -1.
    [[nodiscard]] int write(const MsgHeader& header, std::string_view text,
                            std::string_view control);
    // Rewrites only the header of an existing message (read-write or write
    // handle); the body stays byte for byte. 0 or -1.
    [[nodiscard]] int writeHeader(const MsgHeader& header);
    // Writes a new message (create handle, once) from a file spooled into
    // this *.MSG area's folder by spoolStoredMsg, with that call's result as
    // spoolError: the file takes the message's number as write would give it.
    // The spooled file is gone afterwards, whatever the result. 0 or -1.
    [[nodiscard]] int writeSpooled(const std::string& file, int spoolError);
    // 0 or -1.
    [[nodiscard]] int close();

private:
    friend class MsgArea;
    MsgMessage(std::unique_ptr<MessageCore> core, std::shared_ptr<LibraryState> library,
               int mode, std::uint32_t number);
    std::unique_ptr<MessageCore> core_;
    std::shared_ptr<LibraryState> library_;
};

// One open area. Destroying it closes it silently.
class MsgArea {
public:
    ~MsgArea();
    MsgArea(const MsgArea&) = delete;
    MsgArea& operator=(const MsgArea&) = delete;

    int type() const { return type_; }
    const std::string& path() const { return path_; }

    std::uint32_t numMsg();
    std::uint32_t highMsg();
    // The lowest message number above after, 0 when there is none: a walk
    // over a *.MSG folder with gaps in its numbers (or one stray 99999999.msg)
    // visits the messages there are, not every number up to the highest. Not
    // traced: it is no call of the original library.
    std::uint32_t nextMsg(std::uint32_t after);
    // mode MsgCreate with number 0 for a new message; MsgReadOnly,
    // MsgWriteOnly or MsgReadWrite with an existing number. nullptr when it
    // cannot be opened (lastError of the library says why).
    std::unique_ptr<MsgMessage> openMsg(int mode, std::uint32_t number);
    // 0 or -1 (not while that message is open).
    [[nodiscard]] int killMsg(std::uint32_t number);
    // A message's unique id, which stays when numbers close up (Squish), and
    // back: the present number of that message, 0 when it is gone. In a *.MSG
    // folder numbers never move and the id is the number. 0 on failure.
    std::uint32_t msgnToUid(std::uint32_t number);
    std::uint32_t uidToMsgn(std::uint32_t umsgid);
    // Squish only (a *.MSG area accepts and ignores it): maximum messages,
    // protected first messages, maximum age in days; LimitUnchanged keeps a
    // value. The base header is rewritten only when something changes.
    int setLimits(std::int32_t maxMsgs, std::int32_t skipMsgs, std::int32_t days);
    // 0, or -1 when a *.MSG message is still open (the area stays open), or
    // when flushing what was written failed.
    [[nodiscard]] int close();

private:
    friend class MsgLibrary;
    MsgArea(std::shared_ptr<AreaCore> core, std::shared_ptr<LibraryState> library,
            std::string path, int type);
    std::shared_ptr<AreaCore> core_;
    std::shared_ptr<LibraryState> library_;
    std::string path_;
    int type_ = 0;
};

// The library object, opened with the default zone (the main address's zone,
// given to *.MSG messages that carry no INTL).
class MsgLibrary {
public:
    MsgLibrary();
    ~MsgLibrary();
    MsgLibrary(const MsgLibrary&) = delete;
    MsgLibrary& operator=(const MsgLibrary&) = delete;

    // 0, or -1. Starts a run: what the library kept of the numbers of *.MSG
    // folders (those removed, those handed out) is forgotten.
    int openApi(std::uint16_t defaultZone, bool traceMode);
    // Closes the areas still open. Harmless when never opened.
    void closeApi();
    // The handler of the notices (none by default: nothing is told).
    void setNoticeHandler(MsgNoticeHandler handler);
    bool isOpen() const;
    std::uint16_t defaultZone() const;

    // path: the folder (*.MSG) or the base path without extension (Squish).
    // nullptr on failure, with lastError set.
    std::unique_ptr<MsgArea> openArea(const std::string& path, int mode, int type);

    MsgError lastError() const;

private:
    std::shared_ptr<LibraryState> state_;
};

// The program's one library (opened in the run sequence, closed by the exit
// path).
MsgLibrary& msgLibrary();

// Writing ahead. A new *.MSG message's file can be written while the run
// still works, under a temporary name in its folder that no tosser reads as a
// message ('.keldrun-PID-N.tmp'); MsgMessage::writeSpooled gives it its number
// and name later, as write would. storedMsgFolder names the folder an area of
// that path writes into (as openArea with mode finds it). spoolStoredMsg
// touches no state of the library: it may run on a thread of its own. It
// returns 0 or the system's error number; file names the temporary file once
// it was created (also when writing it failed).
std::string storedMsgFolder(const std::string& path, int mode);
int spoolStoredMsg(const std::string& folder, const MsgHeader& header, std::string_view text,
                   std::string_view control, std::uint16_t defaultZone, bool echoArea,
                   std::string& file);

}  // namespace keldrun
