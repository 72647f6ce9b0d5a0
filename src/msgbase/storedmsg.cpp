// *.MSG folders: the stored message layout (storedmsg.h) and the area and
// message cores over a folder of N.msg files.
//
// Numbers are the file numbers, taken from a scan of the folder when the area
// opens. New messages are written to a temporary file in the folder, then
// renamed (or linked) to N.msg without replacing a file of that name, so two
// writers never share a number and a tosser never sees a half-written message.
// The new files and the folder are flushed to disk together when the area
// closes, so that a run writing hundreds of replies waits for the disk once,
// not per message.
//
// N is above everything the run has seen in the folder (its highest file,
// the numbers it wrote or removed, the high-water mark in 1.msg's reply-to
// word) and at least 2: 1.msg is the mark, and a tosser with the mark exports
// only messages above it, so a reply numbered below it would never leave. N
// stays below 65536 (reply fields and the tools keep numbers as 16-bit
// words): once that is used up (one stray 4000000.msg does it), N is the
// lowest free number above the mark that the run has not removed, found by a
// walk that goes on where the last one ended, so that a run pays for each
// number once.
#include "msgbase/storedmsg.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <signal.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "model/text.h"
#include "msgbase/bytes.h"
#include "msgbase/core.h"
#include "platform/descriptor.h"
#include "platform/files.h"

namespace keldrun {
namespace storedmsg {

namespace {

constexpr std::uint8_t Soh = 0x01;
constexpr std::uint8_t Cr = 0x0D;
constexpr std::uint8_t Lf = 0x0A;
constexpr std::uint8_t SoftCr = 0x8D;

template <std::size_t N>
void readName(std::span<const std::uint8_t> file, std::size_t at, std::array<char, N>& field) {
    // The last byte is forced to NUL; control bytes in a name become blanks.
    bool ended = false;
    for (std::size_t i = 0; i < N; ++i) {
        std::uint8_t c = (i == N - 1) ? 0 : file[at + i];
        if (c == 0) ended = true;
        if (ended) c = 0;
        else if (c < 0x20) c = ' ';
        field[i] = static_cast<char>(c);
    }
}

template <std::size_t N>
void writeName(std::span<std::uint8_t> out, std::size_t at, const std::array<char, N>& field,
               std::size_t width) {
    std::size_t i = 0;
    for (; i < width - 1 && i < N && field[i] != '\0'; ++i)
        out[at + i] = static_cast<std::uint8_t>(field[i]);
    for (; i < width; ++i) out[at + i] = 0;
}

bool isLineEnd(std::uint8_t c) { return c == Cr || c == Lf || c == SoftCr || c == 0; }

// Reads a decimal number below 65536 at the front of text.
bool takeNumber(std::string_view& text, std::uint16_t& value) {
    std::size_t i = 0;
    std::uint32_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
        if (v > 0xFFFF) return false;
        ++i;
    }
    if (i == 0) return false;
    value = static_cast<std::uint16_t>(v);
    text.remove_prefix(i);
    return true;
}

bool takeChar(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

void skipBlanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// "KEYWORD value" or "KEYWORD: value": the value, when item has that keyword.
bool kludgeValue(std::string_view item, std::string_view keyword, std::string_view& value) {
    if (item.size() <= keyword.size() || item.substr(0, keyword.size()) != keyword) return false;
    std::string_view rest = item.substr(keyword.size());
    if (rest.front() != ' ' && rest.front() != ':' && rest.front() != '\t') return false;
    takeChar(rest, ':');
    skipBlanks(rest);
    value = rest;
    return true;
}

bool take3D(std::string_view& text, MsgAddress& a) {
    return takeNumber(text, a.zone) && takeChar(text, ':') && takeNumber(text, a.net) &&
           takeChar(text, '/') && takeNumber(text, a.node);
}

bool hasKludge(std::string_view control, std::string_view keyword) {
    std::size_t at = 0;
    while (at < control.size()) {
        std::size_t next = control.find('\x01', at);
        std::size_t end = next == std::string_view::npos ? control.size() : next;
        std::string_view value;
        if (kludgeValue(control.substr(at, end - at), keyword, value)) return true;
        if (next == std::string_view::npos) break;
        at = next + 1;
    }
    return false;
}

void appendLine(std::vector<std::uint8_t>& out, std::string_view line) {
    bytes::appendBytes(out, line);
    out.push_back(Cr);
}

}  // namespace

bool decode(std::span<const std::uint8_t> file, std::uint16_t defaultZone, Decoded& out) {
    if (file.size() < HeaderSize) return false;
    MsgHeader& h = out.header;
    h = MsgHeader{};
    readName(file, offset::From, h.from);
    readName(file, offset::To, h.to);
    readName(file, offset::Subject, h.subject);
    for (std::size_t i = 0; i < MsgHeader::FtscDateSize - 1; ++i)
        h.ftscDate[i] = static_cast<char>(file[offset::DateTime + i]);
    h.ftscDate[MsgHeader::FtscDateSize - 1] = '\0';
    h.dest.node = bytes::getWord(file, offset::DestNode);
    h.orig.node = bytes::getWord(file, offset::OrigNode);
    h.orig.net = bytes::getWord(file, offset::OrigNet);
    h.dest.net = bytes::getWord(file, offset::DestNet);
    h.orig.zone = h.dest.zone = defaultZone;
    MsgStamp written{bytes::getWord(file, offset::DateWritten),
                     bytes::getWord(file, offset::DateWritten + 2)};
    MsgStamp arrived{bytes::getWord(file, offset::DateArrived),
                     bytes::getWord(file, offset::DateArrived + 2)};
    h.dateWritten = stampPlausible(written) ? written : parseFtscDate(h.ftscDateText());
    if (stampPlausible(arrived)) h.dateArrived = arrived;
    h.replyTo = bytes::getWord(file, offset::ReplyTo);
    h.attr = bytes::getWord(file, offset::Attribute);
    h.replies[0] = bytes::getWord(file, offset::NextReply);

    // The kludge block at the start of the body.
    std::span<const std::uint8_t> body = file.subspan(HeaderSize);
    std::size_t pos = 0;
    while (pos < body.size() && (body[pos] == Cr || body[pos] == Lf || body[pos] == SoftCr)) ++pos;
    std::vector<std::string_view> items;
    auto view = [&](std::size_t from, std::size_t to) {
        return std::string_view(reinterpret_cast<const char*>(body.data()) + from, to - from);
    };
    while (pos < body.size()) {
        bool soh = body[pos] == Soh;
        bool area = !soh && body.size() - pos >= 5 && view(pos, pos + 5) == "AREA:";
        if (!soh && !area) break;
        std::size_t start = soh ? pos + 1 : pos;
        std::size_t end = start;
        while (end < body.size() && !isLineEnd(body[end])) ++end;
        items.push_back(view(start, end));
        pos = end;
        if (pos >= body.size() || body[pos] == 0) break;
        // One line end; blank lines after the block belong to the text.
        if (body[pos] == Cr) {
            ++pos;
            if (pos < body.size() && body[pos] == Lf) ++pos;
        } else {
            ++pos;
        }
    }
    out.textStart = HeaderSize + pos;
    out.textLength = body.size() - pos;

    // Zones from INTL (only when it names the header's nets and nodes; else the
    // message was gate-routed), points from FMPT and TOPT. The used items leave
    // the control information: their values live in the header now.
    std::vector<bool> used(items.size(), false);
    bool haveIntl = false, haveFmpt = false, haveTopt = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string_view value;
        if (!haveIntl && kludgeValue(items[i], "INTL", value)) {
            MsgAddress dest, orig;
            if (take3D(value, dest) && (skipBlanks(value), take3D(value, orig)) &&
                dest.net == h.dest.net && dest.node == h.dest.node && orig.net == h.orig.net &&
                orig.node == h.orig.node) {
                h.dest.zone = dest.zone;
                h.orig.zone = orig.zone;
                used[i] = haveIntl = true;
            }
        } else if (!haveFmpt && kludgeValue(items[i], "FMPT", value)) {
            std::uint16_t point = 0;
            if (takeNumber(value, point)) {
                h.orig.point = point;
                used[i] = haveFmpt = true;
            }
        } else if (!haveTopt && kludgeValue(items[i], "TOPT", value)) {
            std::uint16_t point = 0;
            if (takeNumber(value, point)) {
                h.dest.point = point;
                used[i] = haveTopt = true;
            }
        }
    }
    out.control.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (used[i]) continue;
        out.control.push_back('\x01');
        out.control.append(items[i]);
    }
    return true;
}

std::array<std::uint8_t, HeaderSize> encodeHeader(const MsgHeader& h) {
    std::array<std::uint8_t, HeaderSize> out{};
    std::span<std::uint8_t> b(out);
    writeName(b, offset::From, h.from, 36);
    writeName(b, offset::To, h.to, 36);
    writeName(b, offset::Subject, h.subject, 72);
    std::string date = h.ftscDateText();
    if (date.empty()) date = formatFtscDate(h.dateWritten);
    for (std::size_t i = 0; i < 20; ++i)
        b[offset::DateTime + i] = i < 19 && i < date.size() ? static_cast<std::uint8_t>(date[i]) : 0;
    bytes::putWord(b, offset::DestNode, h.dest.node);
    bytes::putWord(b, offset::OrigNode, h.orig.node);
    bytes::putWord(b, offset::OrigNet, h.orig.net);
    bytes::putWord(b, offset::DestNet, h.dest.net);
    bytes::putWord(b, offset::DateWritten, h.dateWritten.date);
    bytes::putWord(b, offset::DateWritten + 2, h.dateWritten.time);
    bytes::putWord(b, offset::DateArrived, h.dateArrived.date);
    bytes::putWord(b, offset::DateArrived + 2, h.dateArrived.time);
    bytes::putWord(b, offset::ReplyTo, static_cast<std::uint16_t>(h.replyTo));
    bytes::putWord(b, offset::Attribute, static_cast<std::uint16_t>(h.attr));
    bytes::putWord(b, offset::NextReply, static_cast<std::uint16_t>(h.replies[0]));
    return out;
}

std::vector<std::uint8_t> encode(const MsgHeader& h, std::string_view text,
                                 std::string_view control, std::uint16_t defaultZone,
                                 bool echoArea) {
    std::array<std::uint8_t, HeaderSize> header = encodeHeader(h);
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.reserve(HeaderSize + control.size() + text.size() + 64);
    std::size_t nul = control.find('\0');
    if (nul != std::string_view::npos) control = control.substr(0, nul);

    // The addresses a *.MSG header cannot hold travel as kludges, unless the
    // caller wrote them itself (ours does).
    if (!echoArea) {
        std::uint16_t origZone = h.orig.zone ? h.orig.zone : defaultZone;
        std::uint16_t destZone = h.dest.zone ? h.dest.zone : defaultZone;
        if ((origZone != defaultZone || destZone != defaultZone) && !hasKludge(control, "INTL"))
            appendLine(out, format("\x01INTL %u:%u/%u %u:%u/%u", destZone, h.dest.net, h.dest.node,
                                   origZone, h.orig.net, h.orig.node));
        if (h.orig.point != 0 && !hasKludge(control, "FMPT"))
            appendLine(out, format("\x01" "FMPT %u", h.orig.point));
        if (h.dest.point != 0 && !hasKludge(control, "TOPT"))
            appendLine(out, format("\x01TOPT %u", h.dest.point));
    }

    // Each control item becomes a line; a line break inside an item ends it,
    // so that an item can never start a line of its own.
    std::size_t at = 0;
    while (at < control.size()) {
        std::size_t next = control.find('\x01', at + 1);
        std::size_t end = next == std::string_view::npos ? control.size() : next;
        std::string_view item = control.substr(at, end - at);
        at = end;
        if (!item.empty() && item.front() == '\x01') item.remove_prefix(1);
        std::size_t cut = item.find_first_of("\r\n\x8d");
        if (cut != std::string_view::npos) item = item.substr(0, cut);
        if (item.empty()) continue;
        if (item.substr(0, 5) != "AREA:") out.push_back(Soh);
        appendLine(out, item);
    }
    bytes::appendBytes(out, text);
    out.push_back(0);
    return out;
}

std::array<std::uint8_t, HeaderSize> rewriteHeader(std::span<const std::uint8_t, HeaderSize> stored,
                                                   const MsgHeader& before, const MsgHeader& after) {
    std::array<std::uint8_t, HeaderSize> out;
    std::copy(stored.begin(), stored.end(), out.begin());
    std::array<std::uint8_t, HeaderSize> fresh = encodeHeader(after);
    auto take = [&](std::size_t at, std::size_t size) {
        std::copy_n(fresh.begin() + at, size, out.begin() + at);
    };
    if (before.from != after.from) take(offset::From, 36);
    if (before.to != after.to) take(offset::To, 36);
    if (before.subject != after.subject) take(offset::Subject, 72);
    if (before.ftscDate != after.ftscDate) take(offset::DateTime, 20);
    if (before.dest.node != after.dest.node) take(offset::DestNode, 2);
    if (before.orig.node != after.orig.node) take(offset::OrigNode, 2);
    if (before.orig.net != after.orig.net) take(offset::OrigNet, 2);
    if (before.dest.net != after.dest.net) take(offset::DestNet, 2);
    if (before.dateWritten != after.dateWritten) take(offset::DateWritten, 4);
    if (before.dateArrived != after.dateArrived) take(offset::DateArrived, 4);
    if (before.replyTo != after.replyTo) take(offset::ReplyTo, 2);
    if ((before.attr & 0xFFFF) != (after.attr & 0xFFFF)) take(offset::Attribute, 2);
    if (before.replies[0] != after.replies[0]) take(offset::NextReply, 2);
    return out;
}

}  // namespace storedmsg

// ---------------------------------------------------------------------------
// The folder

namespace {

constexpr std::uint32_t HighestNumber = 65535;
// A message file larger than this is refused rather than read into memory.
constexpr off_t LargestFile = 64L * 1024 * 1024;

// Message number of a file name: "<digits>.msg" in any case, 0 otherwise.
std::uint32_t numberOfName(const std::string& name) {
    if (name.size() < 5) return 0;
    std::size_t stem = name.size() - 4;
    if (!equalNoCase(std::string_view(name).substr(stem), ".msg")) return 0;
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < stem; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + static_cast<std::uint64_t>(name[i] - '0');
        if (n > 0xFFFFFFFFu) return 0;
    }
    return static_cast<std::uint32_t>(n);
}

// A file that is no regular file (a FIFO, a device) under a message's name
// is never opened: opening a FIFO waits for a writer, for ever. path is
// stat-ed first; the descriptor is opened without waiting and checked again,
// in case the name changed hands in between. None with error set otherwise.
FileDescriptor openRegular(const std::string& path, int flags, MsgError& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return error = errorFromErrno(errno), FileDescriptor();
    if (!S_ISREG(st.st_mode)) return error = MsgErrBadFile, FileDescriptor();
    FileDescriptor fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return error = errorFromErrno(errno), FileDescriptor();
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return error = MsgErrBadFile, FileDescriptor();
    return fd;
}

}  // namespace

struct StoredMsgRun {
    // New messages go above this while that stays below 65536.
    std::uint64_t above = 0;
    // Numbers of the messages the run removed: never given to a new one.
    std::set<std::uint32_t> removed;
    // Once the numbers above are used up: where the walk for the lowest free
    // number goes on (every number below it is taken).
    std::uint32_t lowFrom = 0;
    bool lowTold = false;
    bool noneTold = false;
    bool swept = false;   // files killed runs wrote ahead removed (removeDeadSpool)
};

namespace {

class StoredMsgArea;

class StoredMsgMessage : public MessageCore {
public:
    StoredMsgMessage(std::shared_ptr<StoredMsgArea> area, int mode, std::uint32_t number)
        : area_(std::move(area)), mode_(mode), number_(number) {}

    bool load(MsgError& error);

    std::uint32_t number() const override { return number_; }
    std::uint32_t textLength(MsgError& error) override;
    std::uint32_t controlLength(MsgError& error) override;
    int read(MsgHeader* header, std::string* text, std::string* control, std::uint32_t offset,
             std::uint32_t maxText, MsgError& error) override;
    int write(const MsgHeader& header, std::string_view text, std::string_view control,
              MsgError& error) override;
    int writeHeader(const MsgHeader& header, MsgError& error) override;
    int writeSpooled(const std::string& file, int saved, MsgError& error) override;
    int close(MsgError& error) override;

private:
    bool usable(MsgError& error) const;
    // The message file written under a temporary name takes its number.
    int publish(const std::string& file, int saved, MsgError& error);

    std::shared_ptr<StoredMsgArea> area_;
    int mode_;
    std::uint32_t number_;
    bool written_ = false;
    std::vector<std::uint8_t> file_;
    storedmsg::Decoded decoded_;
};

// The process that wrote a temporary message file (".keldrun-PID-N.tmp"), or
// 0 when the name is none of those.
long spoolOwner(std::string_view name) {
    constexpr std::string_view start = ".keldrun-", end = ".tmp";
    if (name.size() <= start.size() + end.size() || !name.starts_with(start) ||
        !name.ends_with(end))
        return 0;
    name = name.substr(start.size(), name.size() - start.size() - end.size());
    const std::size_t dash = name.find('-');
    auto digits = [](std::string_view part) {
        return !part.empty() && part.size() <= 9 &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string_view::npos || !digits(name.substr(0, dash)) ||
        !digits(name.substr(dash + 1)))
        return 0;
    return std::stol(std::string(name.substr(0, dash)));
}

// A run killed while its mail was being written ahead left its files behind:
// they carry the number of a process that is gone, and go. A file of a
// process still running (this one, or another's) stays.
void removeDeadSpool(const std::string& folder, const std::string& name) {
    const long owner = spoolOwner(name);
    if (owner <= 0 || owner == ::getpid() || ::kill(static_cast<pid_t>(owner), 0) == 0 ||
        errno != ESRCH)
        return;
    ::unlink((folder + "/" + name).c_str());
}

// Writes content into a new file under a temporary name in folder (the name
// goes into temp once the file exists). 0 or the system's error number; after
// a failure a file that was created is still there, for the caller to remove
// with the rest. Touches no state of the library but an atomic counter, so a
// message can be written ahead on another thread.
int writeTemporary(const std::string& folder, std::span<const std::uint8_t> content,
                   std::string& temp) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        std::string name = folder + "/" +
                           format(".keldrun-%ld-%u.tmp", static_cast<long>(::getpid()), ++counter);
        FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd) {
            // A file of an earlier process that had this process's number.
            if (errno == EEXIST) continue;
            return errno;
        }
        temp = std::move(name);
        int saved = writeAllAt(fd.get(), content, 0);
        // The disk may take the bytes from now on: the flush after the
        // commit then has little left to wait for.
        if (saved == 0) ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        if (const int closed = fd.close(); saved == 0) saved = closed;
        return saved;
    }
}

class StoredMsgArea : public AreaCore, public std::enable_shared_from_this<StoredMsgArea> {
public:
    StoredMsgArea(std::string folder, bool echo, std::shared_ptr<LibraryState> library,
                  std::shared_ptr<StoredMsgRun> run)
        : folder_(std::move(folder)), echo_(echo), defaultZone_(library->defaultZone),
          library_(std::move(library)), run_(std::move(run)) {}

    void scan() {
        // One listing finds the messages and, the first time in a run, the
        // files killed runs wrote ahead.
        const bool sweep = !run_->swept;
        run_->swept = true;
        files_.clear();
        for (const std::string& name : listFilesWithSuffix(folder_, {".msg", ".tmp"})) {
            if (sweep) removeDeadSpool(folder_, name);
            std::uint32_t n = numberOfName(name);
            if (n == 0) continue;
            auto [it, added] = files_.emplace(n, name);
            // Two names for one number: the plain lower-case name wins.
            if (!added && name == format("%u.msg", n)) it->second = name;
        }
        mark_ = readMark();
        run_->above = std::max<std::uint64_t>({run_->above, highest(), mark_});
    }

    std::uint32_t numMsg(MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, 0;
        return static_cast<std::uint32_t>(files_.size());
    }
    std::uint32_t highMsg(MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, 0;
        return files_.empty() ? 0 : files_.rbegin()->first;
    }
    std::uint32_t nextMsg(std::uint32_t after, MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, 0;
        auto it = files_.upper_bound(after);
        return it == files_.end() ? 0 : it->first;
    }

    std::unique_ptr<MessageCore> openMsg(int mode, std::uint32_t number, MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, nullptr;
        if (mode == MsgCreate) {
            // Replacing an existing message by number is not offered: the
            // program only ever adds new ones.
            if (number != 0) return error = MsgErrBadArgument, nullptr;
            ++openCount_;
            return std::make_unique<StoredMsgMessage>(shared_from_this(), mode, 0);
        }
        if (files_.find(number) == files_.end()) return error = MsgErrNotFound, nullptr;
        auto message = std::make_unique<StoredMsgMessage>(shared_from_this(), mode, number);
        if (!message->load(error)) return nullptr;
        ++openCount_;
        openNumbers_.insert({number, 0}).first->second++;
        return message;
    }

    int killMsg(std::uint32_t number, MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, -1;
        auto it = files_.find(number);
        if (it == files_.end()) return error = MsgErrNotFound, -1;
        if (openNumbers_.count(number)) return error = MsgErrMessagesOpen, -1;
        if (::unlink(pathOf(it->second).c_str()) != 0) {
            int e = errno;
            if (e == ENOENT) files_.erase(it);
            error = errorFromErrno(e);
            return -1;
        }
        files_.erase(it);
        run_->removed.insert(number);
        return 0;
    }

    int setLimits(std::int32_t, std::int32_t, std::int32_t, MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, -1;
        return 0;
    }

    int close(MsgError& error) override {
        if (closed_) return error = MsgErrBadHandle, -1;
        if (openCount_ > 0) return error = MsgErrMessagesOpen, -1;
        closed_ = true;
        if (int e = syncWritten(); e != 0) return error = errorFromErrno(e), -1;
        return 0;
    }
    void forceClose() override {
        if (closed_) return;
        closed_ = true;
        syncWritten();
    }
    bool isClosed() const override { return closed_; }

    // --- for the messages
    const std::string& folder() const { return folder_; }
    std::string pathOf(const std::string& name) const { return folder_ + "/" + name; }
    const std::string* nameOf(std::uint32_t number) const {
        auto it = files_.find(number);
        return it == files_.end() ? nullptr : &it->second;
    }
    std::uint16_t defaultZone() const { return defaultZone_; }
    bool echo() const { return echo_; }
    void released(std::uint32_t number) {
        --openCount_;
        auto it = openNumbers_.find(number);
        if (it != openNumbers_.end() && --it->second == 0) openNumbers_.erase(it);
    }

    // Gives a message file written under a temporary name in this folder its
    // number: renamed to it, never over a file present. saved: the error of
    // writing it (0: written). Its number, or 0 with error set; the temporary
    // file is gone either way.
    std::uint32_t publish(const std::string& temp, int saved, MsgError& error) {
        const bool ok = saved == 0;
        std::uint32_t number = 0;
        bool full = false;
        bool moved = false;   // the temporary file took the message's name
        // Where the file system can, the temporary file is renamed to its
        // number without replacing a file of that name: one call where a link
        // and an unlink were two, each some tenths of a millisecond on a disk.
        static bool renameNoReplace = true;
        if (ok) {
            std::uint64_t candidate = std::max<std::uint64_t>(run_->above + 1, 2);
            bool low = false;   // taking the lowest free numbers
            bool rescanned = false;
            for (;;) {
                if (!low && candidate > HighestNumber) {
                    low = true;
                    candidate =
                        std::max<std::uint64_t>({run_->lowFrom, std::uint64_t(mark_) + 1, 2});
                }
                if (low) {
                    while (candidate <= HighestNumber &&
                           (files_.count(static_cast<std::uint32_t>(candidate)) ||
                            run_->removed.count(static_cast<std::uint32_t>(candidate))))
                        ++candidate;
                    run_->lowFrom = static_cast<std::uint32_t>(
                        std::min<std::uint64_t>(candidate, HighestNumber + 1));
                }
                if (candidate > HighestNumber) {
                    full = true;
                    break;
                }
                std::string name = format("%u.msg", static_cast<unsigned>(candidate));
                const std::string target = pathOf(name);
                int stored = -1;
                if (renameNoReplace) {
                    stored = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(),
                                         RENAME_NOREPLACE);
                    if (stored != 0 && (errno == EINVAL || errno == ENOSYS)) renameNoReplace = false;
                    else moved = stored == 0;
                }
                if (!renameNoReplace) stored = ::link(temp.c_str(), target.c_str());
                if (stored == 0) {
                    number = static_cast<std::uint32_t>(candidate);
                    files_[number] = name;
                    unsynced_.push_back(name);
                    if (low) run_->lowFrom = number + 1;
                    else run_->above = number;
                    break;
                }
                if (errno != EEXIST) {
                    saved = errno;
                    break;
                }
                // Another writer took it: learn the folder again once, then
                // go on counting.
                if (!low && !rescanned) {
                    scan();
                    rescanned = true;
                    candidate = std::max<std::uint64_t>(run_->above + 1, candidate + 1);
                } else {
                    ++candidate;
                }
            }
            if (low && number != 0 && !run_->lowTold) {
                run_->lowTold = true;
                library_->tell(MsgNotice::LowNumberTaken, folder_);
            }
        }
        if (!moved) ::unlink(temp.c_str());
        if (full) {
            error = MsgErrLimit;
            if (!run_->noneTold) {
                run_->noneTold = true;
                library_->tell(MsgNotice::NoNumberLeft, folder_);
            }
        } else if (number == 0) {
            error = errorFromErrno(saved ? saved : EIO);
        }
        return number;
    }

private:
    std::uint32_t highest() const { return files_.empty() ? 0 : files_.rbegin()->first; }

    // The tossers' high-water mark: the reply-to word of 1.msg; 0 without
    // one (no 1.msg, or one that is no regular file or shorter than a header).
    std::uint32_t readMark() const {
        const std::string* name = nameOf(1);
        if (!name) return 0;
        MsgError ignored = MsgErrNone;
        const FileDescriptor fd(openRegular(pathOf(*name), O_RDONLY, ignored));
        if (!fd) return 0;
        std::array<std::uint8_t, storedmsg::HeaderSize> header{};
        std::size_t got = 0;
        while (got < header.size()) {
            const ssize_t n = ::pread(fd.get(), header.data() + got, header.size() - got,
                                      static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return 0;
            got += static_cast<std::size_t>(n);
        }
        return bytes::getWord(header, storedmsg::offset::ReplyTo);
    }

    // Flushes the messages stored since the area opened, then the folder
    // that names them: starts the writing of a batch of files, then waits for
    // each. 0 or the first error.
    int syncWritten() {
        if (unsynced_.empty()) return 0;
        // Many messages (the replies of a whole scan) are flushed with one
        // flush of their file system: each fsync of a new file waits for a
        // journal commit of its own, some milliseconds on a real disk.
        constexpr std::size_t oneByOne = 8;
        if (unsynced_.size() > oneByOne) {
            unsynced_.clear();
            const FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!folder) return errno;
            return ::syncfs(folder.get()) != 0 ? errno : 0;
        }
        constexpr std::size_t batch = 128;   // open files at a time
        int first = 0;
        std::vector<FileDescriptor> fds;
        for (std::size_t start = 0; start < unsynced_.size(); start += batch) {
            const std::size_t end = std::min(unsynced_.size(), start + batch);
            fds.clear();
            for (std::size_t i = start; i < end; ++i) {
                FileDescriptor fd(::open(pathOf(unsynced_[i]).c_str(), O_RDONLY | O_CLOEXEC));
                if (!fd) continue;   // killed meanwhile
                ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
                fds.push_back(std::move(fd));
            }
            for (FileDescriptor& fd : fds) {
                if (::fsync(fd.get()) != 0 && first == 0) first = errno;
                fd.reset();
            }
        }
        unsynced_.clear();
        const FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder && ::fsync(folder.get()) != 0 && first == 0) first = errno;
        return first;
    }

    std::string folder_;
    bool echo_;
    std::uint16_t defaultZone_;
    std::shared_ptr<LibraryState> library_;   // the notices
    std::shared_ptr<StoredMsgRun> run_;
    std::uint32_t mark_ = 0;                  // as the last scan found it
    std::map<std::uint32_t, std::string> files_;
    std::vector<std::string> unsynced_;   // stored, not yet flushed to disk
    std::map<std::uint32_t, int> openNumbers_;
    int openCount_ = 0;
    bool closed_ = false;
};

bool StoredMsgMessage::usable(MsgError& error) const {
    if (area_->isClosed()) {
        error = MsgErrBadHandle;
        return false;
    }
    return true;
}

bool StoredMsgMessage::load(MsgError& error) {
    const std::string* name = area_->nameOf(number_);
    if (!name) return error = MsgErrNotFound, false;
    const FileDescriptor fd(openRegular(area_->pathOf(*name), O_RDONLY, error));
    if (!fd) return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return error = errorFromErrno(errno), false;
    if (st.st_size > LargestFile) return error = MsgErrTooBig, false;
    file_.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < file_.size()) {
        ssize_t n = ::pread(fd.get(), file_.data() + got, file_.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error = errorFromErrno(errno), false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    file_.resize(got);
    if (!storedmsg::decode(file_, area_->defaultZone(), decoded_)) return error = MsgErrBadFile, false;
    return true;
}

std::uint32_t StoredMsgMessage::textLength(MsgError& error) {
    if (!usable(error)) return 0;
    return static_cast<std::uint32_t>(decoded_.textLength);
}

std::uint32_t StoredMsgMessage::controlLength(MsgError& error) {
    if (!usable(error)) return 0;
    return static_cast<std::uint32_t>(decoded_.control.size() + 1);
}

int StoredMsgMessage::read(MsgHeader* header, std::string* text, std::string* control,
                           std::uint32_t offset, std::uint32_t maxText, MsgError& error) {
    if (!usable(error)) return -1;
    if (mode_ == MsgCreate || mode_ == MsgWriteOnly) return error = MsgErrBadHandle, -1;
    if (header) *header = decoded_.header;
    if (control) *control = decoded_.control;
    std::size_t placed = 0;
    if (text) {
        std::size_t from = std::min<std::size_t>(offset, decoded_.textLength);
        placed = std::min<std::size_t>({decoded_.textLength - from, maxText, INT_MAX});
        const char* start = reinterpret_cast<const char*>(file_.data()) + decoded_.textStart + from;
        text->assign(start, placed);
    }
    return static_cast<int>(placed);
}

int StoredMsgMessage::write(const MsgHeader& header, std::string_view text,
                            std::string_view control, MsgError& error) {
    if (!usable(error)) return -1;
    if (mode_ != MsgCreate || written_) return error = MsgErrBadHandle, -1;
    std::string file;
    const int saved = writeTemporary(
        area_->folder(),
        storedmsg::encode(header, text, control, area_->defaultZone(), area_->echo()), file);
    if (file.empty()) return error = errorFromErrno(saved), -1;
    return publish(file, saved, error);
}

int StoredMsgMessage::writeSpooled(const std::string& file, int saved, MsgError& error) {
    auto refuse = [&](MsgError why) {
        ::unlink(file.c_str());
        error = why;
        return -1;
    };
    if (!usable(error)) return refuse(error);
    if (mode_ != MsgCreate || written_) return refuse(MsgErrBadHandle);
    // Renamed within its folder only: a file spooled elsewhere is no message
    // of this area.
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos || std::string_view(file).substr(0, slash) != area_->folder())
        return refuse(MsgErrBadArgument);
    return publish(file, saved, error);
}

int StoredMsgMessage::publish(const std::string& file, int saved, MsgError& error) {
    const std::uint32_t number = area_->publish(file, saved, error);
    if (number == 0) return -1;
    number_ = number;
    written_ = true;
    return 0;
}

int StoredMsgMessage::writeHeader(const MsgHeader& header, MsgError& error) {
    if (!usable(error)) return -1;
    if (mode_ != MsgReadWrite && mode_ != MsgWriteOnly) return error = MsgErrBadHandle, -1;
    const std::string* name = area_->nameOf(number_);
    if (!name) return error = MsgErrNotFound, -1;
    // Only the 190 header bytes are written, in place: the body stays as it is.
    FileDescriptor fd(openRegular(area_->pathOf(*name), O_WRONLY, error));
    if (!fd) return -1;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return error = errorFromErrno(errno), -1;
    if (st.st_size < static_cast<off_t>(storedmsg::HeaderSize)) return error = MsgErrBadFile, -1;
    std::span<const std::uint8_t, storedmsg::HeaderSize> stored(file_.data(), storedmsg::HeaderSize);
    std::array<std::uint8_t, storedmsg::HeaderSize> bytes =
        storedmsg::rewriteHeader(stored, decoded_.header, header);
    if (const int failed = writeAllAt(fd.get(), bytes, 0); failed != 0)
        return error = errorFromErrno(failed), -1;
    if (const int failed = fd.close(); failed != 0) return error = errorFromErrno(failed), -1;
    std::copy(bytes.begin(), bytes.end(), file_.begin());
    storedmsg::decode(file_, area_->defaultZone(), decoded_);
    return 0;
}

int StoredMsgMessage::close(MsgError&) {
    if (mode_ != MsgCreate) area_->released(number_);
    else area_->released(0);
    return 0;
}

}  // namespace

std::string storedMsgFolder(const std::string& path, int mode) {
    std::string folder = mode == AreaCreateNamed ? path : resolveExistingPath(path);
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

int spoolStoredMsg(const std::string& folder, const MsgHeader& header, std::string_view text,
                   std::string_view control, std::uint16_t defaultZone, bool echoArea,
                   std::string& file) {
    return writeTemporary(folder, storedmsg::encode(header, text, control, defaultZone, echoArea),
                          file);
}

std::shared_ptr<AreaCore> openStoredMsgArea(const std::string& path, int mode, int type,
                                            const std::shared_ptr<LibraryState>& library,
                                            MsgError& error) {
    std::string folder = storedMsgFolder(path, mode);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || mode == AreaExisting) {
            error = errorFromErrno(errno);
            return nullptr;
        }
        if (int e = makeFolders(folder); e != 0) {
            error = errorFromErrno(e);
            return nullptr;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        error = MsgErrBadFile;
        return nullptr;
    }
    if (::stat(folder.c_str(), &st) != 0) {
        error = errorFromErrno(errno);
        return nullptr;
    }
    std::shared_ptr<StoredMsgRun>& run = library->storedMsgRuns[{
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}];
    if (!run) run = std::make_shared<StoredMsgRun>();
    auto area = std::make_shared<StoredMsgArea>(folder, (type & AreaTypeEcho) != 0, library, run);
    area->scan();
    return area;
}

}  // namespace keldrun
