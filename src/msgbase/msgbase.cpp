// The library object, the public handles with their /T traces, and the parts
// of the header record that both formats share (texts, packed dates, the
// 238-byte layout).
#include "msgbase/msgbase.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "model/output.h"
#include "model/text.h"
#include "msgbase/bytes.h"
#include "msgbase/core.h"

namespace keldrun {

namespace {

// Index 0 is Jan, so a month number is the index plus one. formatFtscDate and monthFromName share
// the table, so that a date text written here can be read back here.
const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Gives 1 to 12 in any letter case. The 0 for an unknown name is outside stampOf's month range, so
// a bad name ends as an empty stamp without a check of its own.
int monthFromName(std::string_view name) {
    for (int i = 0; i < 12; ++i)
        if (equalNoCase(name, MonthNames[i])) return i + 1;
    return 0;
}

// Two-digit years turn at 80: 79 becomes 2079, 80 becomes 1980 and 99 becomes 1999. From 100 up
// the year is taken as written, so 1995 stays 1995, while 100 is left for stampOf to refuse.
int fullYear(int year) {
    if (year >= 100) return year;
    return year < 80 ? 2000 + year : 1900 + year;
}

// The ranges are checked before packing because packStamp masks its fields instead of refusing
// them: day 32 would turn into 0 and minute 64 into 0. One value out of range gives the empty
// stamp for the whole date.
MsgStamp stampOf(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return {};
    LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return packStamp(t);
}

// The 238-byte record.
namespace xmsg {
// Each offset is the one before plus the size of its field: From and To have 36 bytes each,
// Subject 72, the two addresses 8 each, the two dates 4 each. putText and getText move as many
// bytes as the header's array has, so an array and its gap here must change together.
constexpr std::size_t Attr = 0;
constexpr std::size_t From = 4;
constexpr std::size_t To = 40;
constexpr std::size_t Subject = 76;
constexpr std::size_t Orig = 148;
constexpr std::size_t Dest = 156;
constexpr std::size_t DateWritten = 164;
constexpr std::size_t DateArrived = 168;
constexpr std::size_t UtcOffset = 172;
constexpr std::size_t ReplyTo = 174;
constexpr std::size_t Replies = 178;
constexpr std::size_t Umsgid = 214;
constexpr std::size_t FtscDate = 218;
// 218 + 20 = 238: the date text is the last field and ends exactly with the record.
static_assert(FtscDate + MsgHeader::FtscDateSize == MsgHeaderSize);
// 178 + 4 * 9 = 214: nine reply numbers of four bytes fill the space up to Umsgid.
static_assert(Replies + 4 * MsgHeader::ReplyCount == Umsgid);
}  // namespace xmsg

// N comes from the array's type, so exactly the field's width is written and no neighbour is
// touched.
template <std::size_t N>
void putText(std::span<std::uint8_t> out, std::size_t at, const std::array<char, N>& field) {
    // At most N - 1 bytes and a NUL, so that every reader finds the end.
    std::size_t i = 0;
    for (; i < N - 1 && field[i] != '\0'; ++i) out[at + i] = static_cast<std::uint8_t>(field[i]);
    // The rest is zeroed, not skipped, so that nothing the buffer held before gets into the
    // record.
    for (; i < N; ++i) out[at + i] = 0;
}
// Copies all N bytes as they stand, including whatever follows a NUL. A field filled to its last
// byte arrives without a terminator; decodeMsgHeader sets one for the date text.
template <std::size_t N>
void getText(std::span<const std::uint8_t> in, std::size_t at, std::array<char, N>& field) {
    for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<char>(in[at + i]);
}

// Four words in the order zone, net, node, point: eight bytes, which is the distance from Orig to
// Dest. getAddress relies on the same order.
void putAddress(std::span<std::uint8_t> out, std::size_t at, const MsgAddress& a) {
    bytes::putWord(out, at, a.zone);
    bytes::putWord(out, at + 2, a.net);
    bytes::putWord(out, at + 4, a.node);
    bytes::putWord(out, at + 6, a.point);
}
MsgAddress getAddress(std::span<const std::uint8_t> in, std::size_t at) {
    return {bytes::getWord(in, at), bytes::getWord(in, at + 2), bytes::getWord(in, at + 4),
            bytes::getWord(in, at + 6)};
}

// Shared ownership: each area and message handle keeps a pointer to this state, so its error
// number and trace switch stay valid even when the handle outlives the MsgLibrary object.
std::shared_ptr<LibraryState> newState() { return std::make_shared<LibraryState>(); }

void say(const LibraryState& lib, const std::string& text) {
    if (lib.traceMode) printScreen(text);
}

// The failure lines of a traced call: "name: result", "MsgApiError: n".
void sayResult(const LibraryState& lib, const char* name, unsigned result) {
    if (!lib.traceMode) return;
    printScreen(format("%s: %u\n", name, result));
    printScreen(format("MsgApiError: %u\n", static_cast<unsigned>(lib.error)));
}

// One traced call of a handle: "name" before it, the handle checked, and the
// failure lines after a nonzero result. call gets the handle's core.
template <typename Core, typename Call>
int tracedCall(LibraryState& lib, const char* name, Core* core, Call&& call) {
    // The name is printed before the core is entered, so the trace shows which call was running if
    // it does not come back.
    say(lib, std::string(name) + "\n");
    // Cleared first, so that lastError speaks of this call and not of an earlier one.
    lib.error = MsgErrNone;
    // Stays -1 when there is no core; a closed handle thus fails in the same way as a call the
    // core refuses.
    int result = -1;
    if (!core) lib.error = MsgErrBadHandle;
    else result = call(*core);
    // The core must not be touched from here on: the two close calls may have destroyed it inside
    // call. A result of -1 is shown as its unsigned value, 4294967295.
    if (result != 0) sayResult(lib, name, static_cast<unsigned>(result));
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dates

MsgStamp packStamp(const LocalTime& t) {
    // The year has seven bits counted from 1980, 0 to 127, hence the limit of 2107. The other
    // fields are masked without a check; a caller with doubtful values goes through stampOf.
    if (t.year < 1980 || t.year > 2107) return {};
    MsgStamp s;
    // Day in bits 0 to 4, month in 5 to 8, year from 9 up. 15 March 1995 gives 15 + 3 * 32 + 15 *
    // 512 = 7791.
    s.date = static_cast<std::uint16_t>((t.day & 31) | ((t.month & 15) << 5) |
                                        ((t.year - 1980) << 9));
    // Seconds are kept in steps of two, so an odd second is rounded down: 12:34:57 is stored as
    // 12:34:56, which is 28 + 34 * 32 + 12 * 2048 = 25692.
    s.time = static_cast<std::uint16_t>(((t.second / 2) & 31) | ((t.minute & 63) << 5) |
                                        ((t.hour & 31) << 11));
    return s;
}

// The reverse of packStamp, without any check: a damaged stamp can give day 0, month 0 or 13 to
// 15, hour up to 31, minute up to 63 and second up to 62. Callers must allow for these or ask
// stampPlausible first. 7791 gives 15 March 1995 again.
LocalTime unpackStamp(MsgStamp s) {
    LocalTime t;
    t.day = s.date & 31;
    t.month = (s.date >> 5) & 15;
    t.year = 1980 + (s.date >> 9);
    t.second = (s.time & 31) * 2;
    t.minute = (s.time >> 5) & 63;
    t.hour = (s.time >> 11) & 31;
    return t;
}

// A stamp of zeros unpacks to day 0 of month 0 in 1980 and fails. The day needs no upper limit,
// since its five bits end at 31.
bool stampPlausible(MsgStamp s) {
    LocalTime t = unpackStamp(s);
    return t.day >= 1 && t.month >= 1 && t.month <= 12 && t.hour <= 23 && t.minute <= 59 &&
           t.year >= 1987;
}

std::string formatFtscDate(MsgStamp s) {
    LocalTime t = unpackStamp(s);
    // Day 0 and month 0 are printed as 1 and Jan, as every writer does.
    int day = t.day == 0 ? 1 : t.day;
    // Months 13 to 15 fit the four bits too; without this they would index past the end of
    // MonthNames.
    int month = (t.month < 1 || t.month > 12) ? 1 : t.month;
    // The remainders keep each number to two digits, so the text has 19 characters, as in "15 Mar
    // 95  12:34:56", and with its NUL fills the 20 bytes of the header's date field. The century
    // is lost here; fullYear puts it back on reading.
    return format("%02d %s %02d  %02d:%02d:%02d", day, MonthNames[month - 1], t.year % 100,
                  t.hour % 100, t.minute % 100, t.second % 100);
}

// Tries three spellings in turn and takes the first whose six fields can all be read. Once a
// spelling fits, its values decide: if stampOf refuses them the result is empty and the later
// spellings are not tried.
MsgStamp parseFtscDate(std::string_view text) {
    // sscanf needs a terminated string, which a string_view does not promise. Text beyond 63 bytes
    // is cut off; the dates read here are far shorter.
    char buffer[64];
    std::size_t n = text.size() < sizeof buffer - 1 ? text.size() : sizeof buffer - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, month = 0;
    // Three characters and the NUL, matching the %3s below; a wider format would need larger
    // arrays.
    char monthName[4] = {}, weekday[4] = {};
    // "15 Mar 95  12:34:56". A blank in the format accepts any number of blanks, so both one and
    // two before the time will do.
    if (std::sscanf(buffer, "%d %3s %d %d:%d:%d", &day, monthName, &year, &hour, &minute,
                    &second) == 6)
        return stampOf(fullYear(year), monthFromName(monthName), day, hour, minute, second);
    // "Wed 15 Mar 95 12:34": no seconds, so they become 0. The weekday is read to get past it and
    // is not compared with the date.
    if (std::sscanf(buffer, "%3s %d %3s %d %d:%d", weekday, &day, monthName, &year, &hour,
                    &minute) == 6)
        return stampOf(fullYear(year), monthFromName(monthName), day, hour, minute, 0);
    // Month before day: "3/15/95 12:34:56". The first spelling stops on it after two fields (3 and
    // "/15"), the second after four, so neither takes it by mistake. What they left in the
    // variables is overwritten here.
    if (std::sscanf(buffer, "%d/%d/%d %d:%d:%d", &month, &day, &year, &hour, &minute,
                    &second) == 6)
        return stampOf(fullYear(year), month, day, hour, minute, second);
    return {};
}

// ---------------------------------------------------------------------------
// Header record

void MsgHeader::setFrom(std::string_view text) { setHeaderText(from, text); }
void MsgHeader::setTo(std::string_view text) { setHeaderText(to, text); }
void MsgHeader::setSubject(std::string_view text) { setHeaderText(subject, text); }
void MsgHeader::setFtscDate(std::string_view text) { setHeaderText(ftscDate, text); }
std::string MsgHeader::fromName() const { return headerText(from); }
std::string MsgHeader::toName() const { return headerText(to); }
std::string MsgHeader::subjectText() const { return headerText(subject); }
std::string MsgHeader::ftscDateText() const { return headerText(ftscDate); }

void encodeMsgHeader(const MsgHeader& h, std::span<std::uint8_t, MsgHeaderSize> out) {
    // The parameter's type fixes the size at 238 bytes; the helpers take spans of any length and
    // do not check their offsets.
    std::span<std::uint8_t> b(out);
    bytes::putDword(b, xmsg::Attr, h.attr);
    putText(b, xmsg::From, h.from);
    putText(b, xmsg::To, h.to);
    putText(b, xmsg::Subject, h.subject);
    putAddress(b, xmsg::Orig, h.orig);
    putAddress(b, xmsg::Dest, h.dest);
    // Each stamp is two words, date first and time two bytes later; decodeMsgHeader reads them in
    // the same order.
    bytes::putWord(b, xmsg::DateWritten, h.dateWritten.date);
    bytes::putWord(b, xmsg::DateWritten + 2, h.dateWritten.time);
    bytes::putWord(b, xmsg::DateArrived, h.dateArrived.date);
    bytes::putWord(b, xmsg::DateArrived + 2, h.dateArrived.time);
    // The offset is signed but stored as a plain word: -60 is written as 65476, and the cast to
    // int16_t in decodeMsgHeader makes it -60 again.
    bytes::putWord(b, xmsg::UtcOffset, static_cast<std::uint16_t>(h.utcOffset));
    bytes::putDword(b, xmsg::ReplyTo, h.replyTo);
    for (std::size_t i = 0; i < MsgHeader::ReplyCount; ++i)
        bytes::putDword(b, xmsg::Replies + 4 * i, h.replies[i]);
    bytes::putDword(b, xmsg::Umsgid, h.umsgid);
    putText(b, xmsg::FtscDate, h.ftscDate);
}

MsgHeader decodeMsgHeader(std::span<const std::uint8_t, MsgHeaderSize> in) {
    std::span<const std::uint8_t> b(in);
    MsgHeader h;
    h.attr = bytes::getDword(b, xmsg::Attr);
    getText(b, xmsg::From, h.from);
    getText(b, xmsg::To, h.to);
    getText(b, xmsg::Subject, h.subject);
    h.orig = getAddress(b, xmsg::Orig);
    h.dest = getAddress(b, xmsg::Dest);
    h.dateWritten = {bytes::getWord(b, xmsg::DateWritten), bytes::getWord(b, xmsg::DateWritten + 2)};
    h.dateArrived = {bytes::getWord(b, xmsg::DateArrived), bytes::getWord(b, xmsg::DateArrived + 2)};
    h.utcOffset = static_cast<std::int16_t>(bytes::getWord(b, xmsg::UtcOffset));
    h.replyTo = bytes::getDword(b, xmsg::ReplyTo);
    for (std::size_t i = 0; i < MsgHeader::ReplyCount; ++i)
        h.replies[i] = bytes::getDword(b, xmsg::Replies + 4 * i);
    h.umsgid = bytes::getDword(b, xmsg::Umsgid);
    getText(b, xmsg::FtscDate, h.ftscDate);
    // The date text is a C string for every reader: its last byte is the NUL.
    h.ftscDate[MsgHeader::FtscDateSize - 1] = '\0';
    return h;
}

// ---------------------------------------------------------------------------
// Small services

int makeFolders(const std::string& path) {
    // An empty path names the current folder, so there is nothing to make.
    if (path.empty()) return 0;
    std::string partial;
    std::size_t at = 0;
    while (at != std::string::npos) {
        // The search starts one past the last slash, so a leading slash is not taken for an end:
        // "/a/b" gives "/a", then "/a/b". At the last part find returns npos, substr takes the
        // whole path, and the loop ends after it.
        std::size_t next = path.find('/', at + 1);
        partial = path.substr(0, next);
        at = next;
        if (partial.empty() || partial == "/") continue;
        struct stat st;
        // stat follows symbolic links, so a link to a folder counts as a folder.
        if (::stat(partial.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            continue;
        }
        // EEXIST is no failure: another process may have made the folder since the stat. On any
        // other error the folders made so far remain.
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

// Takes a positive errno value, as makeFolders returns it. Several causes share one library
// number: a file in the place of a folder (ENOTDIR) is reported as not found, an I/O error as a
// full disk, and whatever is not listed as a bad file.
MsgError errorFromErrno(int error) {
    switch (error) {
    case 0: return MsgErrNone;
    case ENOENT: case ENOTDIR: return MsgErrNotFound;
    case EACCES: case EPERM: case EROFS: return MsgErrAccessDenied;
    case ENOSPC: case EDQUOT: case EFBIG: case EIO: return MsgErrDiskFull;
    case ENOMEM: return MsgErrNoMemory;
    case EAGAIN: case EBUSY: return MsgErrInUse;
    default: return MsgErrBadFile;
    }
}

// ---------------------------------------------------------------------------
// Message handle

MsgMessage::MsgMessage(std::unique_ptr<MessageCore> core, std::shared_ptr<LibraryState> library,
                       int, std::uint32_t)
    : core_(std::move(core)), library_(std::move(library)) {}

// Releases a message whose handle is dropped without close(). The error goes to a local variable,
// so that lastError still tells of the last call the program made itself. After close() core_ is
// empty, which keeps the core's close to a single call.
MsgMessage::~MsgMessage() {
    if (core_) {
        MsgError ignored = MsgErrNone;
        core_->close(ignored);
    }
}

// 0 once the message is closed; the library's error number is left alone.
std::uint32_t MsgMessage::number() const { return core_ ? core_->number() : 0; }

std::uint32_t MsgMessage::textLength() {
    LibraryState& lib = *library_;
    say(lib, "MsgGetTextLen\n");
    lib.error = MsgErrNone;
    std::uint32_t length = 0;
    if (!core_) lib.error = MsgErrBadHandle;
    else length = core_->textLength(lib.error);
    // Decided by the error and not by the length, because 0 is also the length of an empty text.
    if (lib.error != MsgErrNone) sayResult(lib, "MsgGetTextLen", length);
    return length;
}

std::uint32_t MsgMessage::controlLength() {
    library_->error = MsgErrNone;
    if (!core_) {
        library_->error = MsgErrBadHandle;
        return 0;
    }
    return core_->controlLength(library_->error);
}

int MsgMessage::read(MsgHeader* header, std::string* text, std::string* control,
                     std::uint32_t offset, std::uint32_t maxText) {
    LibraryState& lib = *library_;
    return tracedCall(lib, "MsgReadMsg", core_.get(), [&](MessageCore& core) {
        return core.read(header, text, control, offset, maxText, lib.error);
    });
}

// Reads from offset 0 with no limit on the length and cuts the text at its first NUL. The result
// is passed on as read gave it, so after the cut it need not equal text.size(). On a negative
// result nothing is cut.
int MsgMessage::readAll(MsgHeader& header, std::string& text, std::string& control) {
    int result = read(&header, &text, &control, 0, UINT32_MAX);
    if (result < 0) return result;
    std::size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return result;
}

int MsgMessage::write(const MsgHeader& header, std::string_view text, std::string_view control) {
    LibraryState& lib = *library_;
    return tracedCall(lib, "MsgWriteMsg", core_.get(), [&](MessageCore& core) {
        return core.write(header, text, control, lib.error);
    });
}

int MsgMessage::writeSpooled(const std::string& file, int spoolError) {
    // With the handle closed no core will take the spool file over, so it is removed here instead
    // of being left on the disk. tracedCall then reports the bad handle.
    if (!core_) ::unlink(file.c_str());
    LibraryState& lib = *library_;
    return tracedCall(lib, "MsgWriteMsg", core_.get(), [&](MessageCore& core) {
        return core.writeSpooled(file, spoolError, lib.error);
    });
}

int MsgMessage::writeHeader(const MsgHeader& header) {
    LibraryState& lib = *library_;
    return tracedCall(lib, "MsgWriteMsg", core_.get(), [&](MessageCore& core) {
        return core.writeHeader(header, lib.error);
    });
}

int MsgMessage::close() {
    LibraryState& lib = *library_;
    return tracedCall(lib, "MsgCloseMsg", core_.get(), [&](MessageCore& core) {
        const int result = core.close(lib.error);
        // Dropped whatever the result, unlike an area's core: a message gets one attempt to close,
        // and a second close() returns -1 with MsgErrBadHandle. The result is fetched first,
        // because core refers to the object destroyed here.
        core_.reset();
        return result;
    });
}

// ---------------------------------------------------------------------------
// Area handle

MsgArea::MsgArea(std::shared_ptr<AreaCore> core, std::shared_ptr<LibraryState> library,
                 std::string path, int type)
    : core_(std::move(core)), library_(std::move(library)), path_(std::move(path)), type_(type) {}

MsgArea::~MsgArea() {
    // forceClose and not close, since close may refuse while messages are open and a destructor
    // has no way to try again.
    if (core_) core_->forceClose();
}

std::uint32_t MsgArea::numMsg() {
    LibraryState& lib = *library_;
    say(lib, "MsgGetNumMsg\n");
    lib.error = MsgErrNone;
    // 0 stands for an empty area as well as for a failure; lastError tells them apart.
    std::uint32_t n = core_ ? core_->numMsg(lib.error) : 0;
    if (!core_) lib.error = MsgErrBadHandle;
    if (n != 0) sayResult(lib, "MsgGetNumMsg", n);
    return n;
}

std::uint32_t MsgArea::highMsg() {
    LibraryState& lib = *library_;
    say(lib, "MsgGetHighMsg\n");
    lib.error = MsgErrNone;
    std::uint32_t n = core_ ? core_->highMsg(lib.error) : 0;
    if (!core_) lib.error = MsgErrBadHandle;
    if (n != 0) sayResult(lib, "MsgGetHighMsg", n);
    return n;
}

// Not traced, unlike numMsg and highMsg. On a closed handle it returns 0 and sets MsgErrBadHandle.
std::uint32_t MsgArea::nextMsg(std::uint32_t after) {
    LibraryState& lib = *library_;
    lib.error = MsgErrNone;
    if (!core_) {
        lib.error = MsgErrBadHandle;
        return 0;
    }
    return core_->nextMsg(after, lib.error);
}

std::unique_ptr<MsgMessage> MsgArea::openMsg(int mode, std::uint32_t number) {
    LibraryState& lib = *library_;
    // Kept in a variable because a failed open prints the same line a second time, ahead of the
    // error number.
    std::string line = format("MsgOpenMsg: %u %u\n", static_cast<unsigned>(mode), number);
    say(lib, line);
    lib.error = MsgErrNone;
    std::unique_ptr<MessageCore> core;
    if (!core_) lib.error = MsgErrBadHandle;
    else if (mode < MsgCreate || mode > MsgReadWrite) lib.error = MsgErrBadArgument;
    else core = core_->openMsg(mode, number, lib.error);
    if (!core) {
        // A core may return nothing without giving a reason. Setting one here ensures that a null
        // result comes with a nonzero lastError.
        if (lib.error == MsgErrNone) lib.error = MsgErrNotFound;
        say(lib, line);
        say(lib, format("MsgApiError: %u\n", static_cast<unsigned>(lib.error)));
        return nullptr;
    }
    return std::unique_ptr<MsgMessage>(new MsgMessage(std::move(core), library_, mode, number));
}

int MsgArea::killMsg(std::uint32_t number) {
    LibraryState& lib = *library_;
    return tracedCall(lib, "MsgKillMsg", core_.get(), [&](AreaCore& core) {
        return core.killMsg(number, lib.error);
    });
}

std::uint32_t MsgArea::msgnToUid(std::uint32_t number) {
    library_->error = MsgErrNone;
    // The comma expression sets the error and then returns 0, not the error's value.
    if (!core_) return library_->error = MsgErrBadHandle, 0;
    return core_->msgnToUid(number, library_->error);
}

std::uint32_t MsgArea::uidToMsgn(std::uint32_t umsgid) {
    library_->error = MsgErrNone;
    if (!core_) return library_->error = MsgErrBadHandle, 0;
    return core_->uidToMsgn(umsgid, library_->error);
}

int MsgArea::setLimits(std::int32_t maxMsgs, std::int32_t skipMsgs, std::int32_t days) {
    LibraryState& lib = *library_;
    lib.error = MsgErrNone;
    if (!core_) {
        lib.error = MsgErrBadHandle;
        return -1;
    }
    // The limits are judged by the format's core; here only the handle is checked.
    return core_->setLimits(maxMsgs, skipMsgs, days, lib.error);
}

int MsgArea::close() {
    LibraryState& lib = *library_;
    return tracedCall(lib, "MsgCloseArea", core_.get(), [&](AreaCore& core) {
        const int result = core.close(lib.error);
        // The core is kept when it refuses to close, for instance while messages of a *.MSG area
        // are open: the caller can close those and call close() again. Resetting it on failure
        // would take that chance away.
        if (result == 0) core_.reset();
        return result;
    });
}

// ---------------------------------------------------------------------------
// Library

MsgLibrary::MsgLibrary() : state_(newState()) {}

// Area handles may outlive the library object. Their cores are closed here and answer later calls
// with MsgErrBadHandle; lock() gives nothing for an area that is already gone.
MsgLibrary::~MsgLibrary() {
    for (auto& weak : state_->areas)
        if (auto area = weak.lock()) area->forceClose();
}

// Starts a run: the *.MSG numbers remembered from an earlier run are dropped, so the new one
// begins without them. The result is 0 in every case.
int MsgLibrary::openApi(std::uint16_t defaultZone, bool traceMode) {
    LibraryState& lib = *state_;
    lib.traceMode = traceMode;
    if (traceMode) trace("MsgOpenApi");
    lib.defaultZone = defaultZone;
    lib.open = true;
    lib.error = MsgErrNone;
    lib.storedMsgRuns.clear();
    // The literal is in two pieces because a hex escape takes in every hex digit that follows:
    // unsplit, the two f's would become part of the character's number.
    if (traceMode) trace("MSGAPI ge\x94" "ffnet");
    return 0;
}

void MsgLibrary::closeApi() {
    LibraryState& lib = *state_;
    say(lib, "MsgCloseApi\n");
    // Handles the program still holds are not destroyed, only their cores closed. The trace switch
    // stays as it was, so later calls on such handles are still traced.
    for (auto& weak : lib.areas)
        if (auto area = weak.lock()) area->forceClose();
    lib.areas.clear();
    lib.storedMsgRuns.clear();
    lib.open = false;
}

// Replaces the handler set before; an empty one turns the notices off, since tell checks for it.
void MsgLibrary::setNoticeHandler(MsgNoticeHandler handler) { state_->notice = std::move(handler); }

bool MsgLibrary::isOpen() const { return state_->open; }
std::uint16_t MsgLibrary::defaultZone() const { return state_->defaultZone; }
// One number for the whole library, shared by all its handles: most calls reset it when they
// start, so read it directly after the call in question.
MsgError MsgLibrary::lastError() const { return state_->error; }

std::unique_ptr<MsgArea> MsgLibrary::openArea(const std::string& path, int mode, int type) {
    LibraryState& lib = *state_;
    if (lib.traceMode)
        trace(format("MsgOpenArea %s %u %u", path.c_str(), static_cast<unsigned>(mode),
                     static_cast<unsigned>(type)));
    lib.error = MsgErrNone;
    std::shared_ptr<AreaCore> core;
    // The checks go from the general to the particular, and no opener is entered until the library
    // is open and path and mode are valid.
    if (!lib.open) {
        lib.error = MsgErrBadHandle;
    } else if (path.empty() || mode < AreaExisting || mode > AreaCreateNamed) {
        lib.error = MsgErrBadArgument;
    } else if (type & AreaTypeSquish) {
        // The Squish bit wins, as in the tosser's own library.
        core = openSquishArea(path, mode, lib.error);
    } else if ((type & ~AreaTypeEcho) == AreaTypeStoredMsg) {
        // The echo bit is masked off for the comparison but passed on in type. This opener also
        // gets the library state, which holds the folder numbers of the run, the notice handler
        // and the default zone.
        core = openStoredMsgArea(path, mode, type, state_, lib.error);
    } else {
        lib.error = MsgErrBadArgument;
    }
    if (!core) {
        // As in openMsg, a null result must come with an error number, even if the opener gave
        // none.
        if (lib.error == MsgErrNone) lib.error = MsgErrBadFile;
        if (lib.traceMode)
            trace(format("MsgOpenArea %s %u %u,MsgApiError: %u", path.c_str(),
                         static_cast<unsigned>(mode), static_cast<unsigned>(type),
                         static_cast<unsigned>(lib.error)));
        return nullptr;
    }
    // Forget areas closed meanwhile, so that the list stays short.
    std::erase_if(lib.areas, [](const std::weak_ptr<AreaCore>& w) { return w.expired(); });
    // Kept as a weak pointer: the list lets closeApi find the area but does not keep it alive once
    // its handle is gone.
    lib.areas.push_back(core);
    return std::unique_ptr<MsgArea>(new MsgArea(core, state_, path, type));
}

// Built at the first call and destroyed at the program's end, when its destructor closes areas
// still open.
MsgLibrary& msgLibrary() {
    static MsgLibrary library;
    return library;
}

}  // namespace keldrun
