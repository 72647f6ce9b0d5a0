// Inside the message base library: what each format provides behind the
// public handles of msgbase.h. The handles trace each call and keep the error
// number; a format's area and message cores do the work and report through the
// MsgError& they are given. Nothing outside src/msgbase includes this.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"

namespace keldrun {

// What a run (openApi to closeApi) has done to the numbers of one *.MSG
// folder, shared by every handle opened on it (storedmsg.cpp).
struct StoredMsgRun;

class LibraryState {
public:
    bool open = false;
    bool traceMode = false;
    std::uint16_t defaultZone = 0;
    MsgError error = MsgErrNone;
    // Areas still open, closed by closeApi.
    std::vector<std::weak_ptr<AreaCore>> areas;
    MsgNoticeHandler notice;
    // By the folder's device and inode, so that two spellings of one folder
    // share their numbers.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<StoredMsgRun>> storedMsgRuns;

    void tell(MsgNotice what, const std::string& path) const {
        if (notice) notice(what, path);
    }
};

class MessageCore {
public:
    virtual ~MessageCore() = default;
    virtual std::uint32_t number() const = 0;
    virtual std::uint32_t textLength(MsgError& error) = 0;
    virtual std::uint32_t controlLength(MsgError& error) = 0;
    virtual int read(MsgHeader* header, std::string* text, std::string* control,
                     std::uint32_t offset, std::uint32_t maxText, MsgError& error) = 0;
    virtual int write(const MsgHeader& header, std::string_view text,
                      std::string_view control, MsgError& error) = 0;
    virtual int writeHeader(const MsgHeader& header, MsgError& error) = 0;
    // A new message written ahead (spoolStoredMsg); only a *.MSG create
    // handle on the file's folder takes one.
    virtual int writeSpooled(const std::string&, int, MsgError& error) {
        error = MsgErrBadArgument;
        return -1;
    }
    // Releases the message; called once.
    virtual int close(MsgError& error) = 0;
};

class AreaCore {
public:
    virtual ~AreaCore() = default;
    virtual std::uint32_t numMsg(MsgError& error) = 0;
    virtual std::uint32_t highMsg(MsgError& error) = 0;
    virtual std::uint32_t nextMsg(std::uint32_t after, MsgError& error) = 0;
    virtual std::unique_ptr<MessageCore> openMsg(int mode, std::uint32_t number,
                                                 MsgError& error) = 0;
    virtual int killMsg(std::uint32_t number, MsgError& error) = 0;
    // A format whose numbers stay as they are (*.MSG) has UMSGID = number.
    virtual std::uint32_t msgnToUid(std::uint32_t number, MsgError& error) {
        if (isClosed()) error = MsgErrBadHandle;
        return isClosed() ? 0 : number;
    }
    virtual std::uint32_t uidToMsgn(std::uint32_t umsgid, MsgError& error) {
        if (isClosed()) error = MsgErrBadHandle;
        return isClosed() ? 0 : umsgid;
    }
    virtual int setLimits(std::int32_t maxMsgs, std::int32_t skipMsgs, std::int32_t days,
                          MsgError& error) = 0;
    // -1 when it must stay open (messages open in a *.MSG area).
    virtual int close(MsgError& error) = 0;
    // Closes whatever is open (closeApi, destructor); the core answers every
    // later call with MsgErrBadHandle.
    virtual void forceClose() = 0;
    virtual bool isClosed() const = 0;
};

// The format openers. type carries the echo bit.
std::shared_ptr<AreaCore> openStoredMsgArea(const std::string& path, int mode, int type,
                                            const std::shared_ptr<LibraryState>& library,
                                            MsgError& error);
std::shared_ptr<AreaCore> openSquishArea(const std::string& path, int mode, MsgError& error);

// The 238-byte header record (Squish XMSG layout).
void encodeMsgHeader(const MsgHeader& header, std::span<std::uint8_t, MsgHeaderSize> out);
MsgHeader decodeMsgHeader(std::span<const std::uint8_t, MsgHeaderSize> in);

// Creates the missing folders of path (like mkdir -p). 0 or an errno value.
int makeFolders(const std::string& path);
// An errno value as the library error number.
MsgError errorFromErrno(int error);

}  // namespace keldrun
