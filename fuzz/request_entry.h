// The entry function of the request robot's fuzz target, shared by the
// libFuzzer program (fuzz/request_fuzz.cpp) and the corpus replay test
// (tests/robot/fuzz_replay_test.cpp).
//
// A fixed hub answers one request mail whose subject and text come from the
// input, as a SCAN run does (the follow-up mails included); what it wrote is
// then checked for the robot's promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "config/writeback.h"
#include "config_entries.h"
#include "mail/linkrequest.h"
#include "mail/netmail.h"
#include "mail/notify.h"
#include "mail/outbox.h"
#include "model/catalog.h"
#include "msgbase/msgbase.h"
#include "robot/request.h"
#include "robot/scan.h"
#include "workspace.h"

namespace keldrun::fuzz {

// The hub's senders: the node, its password and whether the hub knows it.
struct RequestSender {
    NetAddress address;
    const char* password;
};
inline constexpr RequestSender requestSenders[] = {
    {{2, 240, 1, 0}, "Hub1pw"},       // our own system: the superuser
    {{2, 240, 5, 0}, "Upl5pw"},       // the uplink, with an area list
    {{2, 240, 10, 0}, "Dora10pw"},    // groups A and b, level 10
    {{2, 240, 11, 0}, "Gus11pw"},     // +G, no groups of its own
    {{2, 240, 20, 0}, "Robo20pw"},    // another robot: +E +P
    {{2, 240, 30, 1}, "Pnt301pw"},    // a point
    {{1, 100, 7, 0}, "Zone1pw"},      // another zone
    {{2, 240, 99, 0}, "unknown"},     // no node definition
};
inline constexpr const char* requestSenderNames[] = {"Sysop", "Squish", "Robotname", "Uwe Uplink"};

inline void writeRequestHub() {
    writeFile("KELDRUN.CFG",
              "ADDRESS 2:240/1\r\nADDRESS 1:100/1\r\nLOGFILE KELDRUN.LOG\r\nLOGLEVEL 31\r\n"
              "NETMAIL netmail/\r\nOLDAREASCFG OLDAREAS.CFG\r\nALIAS Areafix\r\n"
              "AUTOMATIC Robotname\r\nIGNOREMSGSFROM Squish\r\n"
              "DEFAULTAREADESCR \"Keine Beschreibung\"\r\nDEFAULTAREAFLAGS +R\r\n"
              "DEFAULTNODEFLAGS +R\r\nDEFAULTNODEGROUPS A\r\nNEWAREAPATH msgbase/\r\n"
              "NEWAREAFLAGS -$\r\nNEWAREAGROUP A\r\nNEWAREANODES 2:240/10\r\n"
              "NEWAREANOTIFY 2:240/10 HUB.INFO\r\nHELPFILE KELDRUN.USE\r\nSERIAL 100\r\n"
              "NODEDEF 2:240/1\r\n  Password: Hub1pw\r\n  Groups: ABC\r\n  Nodelevel: 100\r\n"
              "  Nodeflags: +A +U\r\nEND\r\n"
              "NODEDEF 2:240/5\r\n  SysopName: Uwe Uplink\r\n  Password: Upl5pw\r\n"
              "  Areafix: AreaFix\r\n  Groups: ABC\r\n  Nodeflags: +U +S +I +C\r\n"
              "  AreasBbs: uplink.lst\r\nEND\r\n"
              "NODEDEF 2:240/10\r\n  SysopName: Dora Duerr\r\n  Password: Dora10pw\r\n"
              "  Groups: Ab\r\n  Nodelevel: 10\r\n  Nodeflags: +A +V\r\nEND\r\n"
              "NODEDEF 2:240/11\r\n  SysopName: Gustav\r\n  Password: Gus11pw\r\n"
              "  Nodeflags: +G\r\nEND\r\n"
              "NODEDEF 2:240/20\r\n  Password: Robo20pw\r\n  Nodeflags: +E +P\r\nEND\r\n"
              "NODE 2:240/30.1 Pnt301pw A +H \"Paula Punkt\"\r\n"
              "NODE 1:100/7 Zone1pw AB +K \"Zed\"\r\n"
              "ECHOAREA FIDO.GER b \"Fido-Technik\" +R #2:240/5\r\n"
              "ECHOAREA LINUX.GER A \"Linux deutsch\" +R #2:240/5 2:240/11\r\n"
              "ECHOAREA OS2.GER A \"OS/2 deutsch\" +R #2:240/5\r\n"
              "ECHOAREA PASCAL.GER C \"Pascal\" +R #2:240/5 *20\r\n"
              "ECHOAREA HUB.INFO A \"Hub\" +U\r\n"
              "NEWAREAPLACE\r\n");
    writeFile("SQUISH.CFG",
              "ADDRESS 2:240/1\r\nNETAREA NETMAIL netmail\r\n"
              "ECHOAREA FIDO.GER msgbase/fidoger -$ 2:240/5 -x2:240/10\r\n"
              "ECHOAREA LINUX.GER msgbase/linuxger -$ 2:240/5\r\n"
              "ECHOAREA OS2.GER msgbase/os2ger -$ 2:240/5 2:240/10 1:100/7\r\n"
              "ECHOAREA PASCAL.GER msgbase/pascal -0 2:240/5\r\n"
              "ECHOAREA HUB.INFO msgbase/hubinfo -$ 2:240/10\r\n");
    writeFile("OLDAREAS.CFG", "ECHOAREA OLD.GER A \"alt\" +R\r\n");
    writeFile("uplink.lst", "NEW.GER \"Neue Area\"\r\nMORE.GER \"Noch eine\"\r\n");
    writeFile("KELDRUN.USE", "Hilfe zum Robot.\r\n");
    std::filesystem::create_directory("netmail");
    std::filesystem::create_directory("msgbase");
}

inline MsgAddress headerAddressOf(const NetAddress& a) { return toHeaderAddress(a); }

// One request mail. Byte 0: bits 0-2 the sender (requestSenders), bits 3-4
// its From name (requestSenderNames), bit 5 set: the subject starts with the
// sender's password and a blank; bit 6 set: the text's line feeds become
// carriage returns. Then the subject (the rest of it) up to the first line
// feed, then the text.
//
// Promises checked: every mail written comes from the robot at an own address
// and ends in a tear line; a request the robot answers gets its reply (none
// for an ignored sender); the request is deleted or kept as received; the
// node's password reaches the log only where the mail itself holds it outside
// the password field; no area's path leads out of the mail system folder.
inline int requestEntry(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const RequestSender& sender = requestSenders[data[0] & 7];
    const std::string fromName = requestSenderNames[(data[0] >> 3) & 3];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t subjectEnd = rest.find('\n');
    std::string subject(rest.substr(0, subjectEnd));
    std::string text(subjectEnd == std::string_view::npos ? std::string_view() : rest.substr(subjectEnd + 1));
    if (data[0] & 0x20) subject = std::string(sender.password) + " " + subject;
    if (data[0] & 0x40)
        for (char& c : text)
            if (c == '\n') c = '\r';

    Workspace::Scope scope;
    mailOutbox().clear();
    writeRequestHub();
    Settings settings;
    RunState run;
    require(readSystem(settings, run));
    require(msgLibrary().openApi(2, false) == 0);
    {
        std::unique_ptr<MsgArea> area = msgLibrary().openArea("netmail", AreaExisting, AreaTypeStoredMsg);
        require(area != nullptr);
        MsgHeader header{};
        header.setFrom(fromName);
        header.setTo("Areafix");
        header.setSubject(subject);
        header.orig = headerAddressOf(sender.address);
        header.dest = headerAddressOf({2, 240, 1, 0});
        header.setFtscDate("16 Dec 26  11:00:00");
        std::string control;
        if (sender.address.zone != 2) control += "\x01INTL 2:240/1 1:100/7";
        if (sender.address.point) control += "\x01" "FMPT 1";
        std::unique_ptr<MsgMessage> message = area->openMsg(MsgCreate, 0);
        require(message != nullptr && message->write(header, text, control) == 0);
        require(message->close() == 0);
        require(area->close() == 0);
    }
    // What the robot saw: the subject as stored (cut to its field), the text
    // up to its first zero byte.
    const std::string storedSubject = [&] {
        MsgHeader header{};
        header.setSubject(subject);
        return header.subjectText();
    }();

    scanRequests(settings, run);
    if (run.linkRequestPending || !run.linkRequestQueue.empty()) sendLinkRequests(settings, run);
    if (run.notifyPending) notifyNewAreas(settings, run);
    // The end of the run: the files, then the mail and the requests' fate.
    if (run.squishConfigChanged || run.mainConfigChanged)
        require(writeBack(settings, run).committed);
    require(mailOutbox().deliver() == 0);
    require(finishAnsweredRequests() == 0);
    closeLog();

    const std::string tear = "--- KELD " + versionText() + "\r";
    int replies = 0;
    int requestsLeft = 0;
    bool requestUntouched = false;
    {
        std::unique_ptr<MsgArea> area = msgLibrary().openArea("netmail", AreaExisting, AreaTypeStoredMsg);
        require(area != nullptr);
        for (std::uint32_t n = 1; n <= area->highMsg(); ++n) {
            std::unique_ptr<MsgMessage> message = area->openMsg(MsgReadOnly, n);
            if (!message) continue;
            MsgHeader header{};
            std::string body, control;
            require(message->readAll(header, body, control) >= 0);
            require(message->close() == 0);
            if (!(header.attr & MsgLocal)) {
                ++requestsLeft;
                requestUntouched = !(header.attr & MsgRead);
                continue;
            }
            require(header.fromName() == keldrunSenderName);
            require(settings.isOwnAddress(fromHeaderAddress(header.orig)));
            require(body.size() <= netmailPartLimit + 1000);
            require(body.ends_with(tear));
            require(control.find("\x01MSGID: ") != std::string::npos);
            if (header.subjectText() == catalogText(Text::ReplySubject) &&
                fromHeaderAddress(header.dest) == sender.address)
                ++replies;
        }
        require(area->close() == 0);
    }
    msgLibrary().closeApi();

    // An ignored sender's mail is no request; a request without a reply is
    // an automatic one from a node that wants none. Whatever bytes it holds,
    // a request is answered or refused, never left.
    const std::string log = readFile("KELDRUN.LOG");
    const bool ignored = fromName == "Squish";
    const bool automatic = fromName == "Robotname" && sender.address.node == 20;
    require(requestsLeft <= 1);
    if (ignored) require(replies == 0 && requestUntouched);
    if (!ignored && !automatic) require(replies > 0);

    const std::string_view typed = std::string_view(text).substr(0, text.find('\0'));
    const std::string_view switches =
        std::string_view(storedSubject).substr(std::min(storedSubject.find(' '), storedSubject.size()));
    if (typed.find(sender.password) == std::string_view::npos &&
        switches.find(sender.password) == std::string_view::npos)
        require(log.find(sender.password) == std::string::npos);

    // Both '/' and '\' separate the parts of a path.
    for (const AreaDef& area : settings.areas) {
        require(area.path.empty() || (area.path[0] != '/' && area.path[0] != '\\'));
        for (const std::string_view part : splitWords(area.path, "/\\")) require(part != "..");
    }
    return 0;
}

}  // namespace keldrun::fuzz
