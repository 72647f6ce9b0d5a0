// Netmail composition and sending (see netmail.h).
#include "mail/netmail.h"

#include "mail/outbox.h"

#include <algorithm>

#include "model/area.h"
#include "model/catalog.h"
#include "model/flags.h"
#include "model/output.h"
#include "model/text.h"
#include "platform/clock.h"

namespace keldrun {
namespace {

constexpr char controlMark = '\x01';

void appendControlLine(std::string& control, const std::string& line) {
    control.push_back(controlMark);
    control.append(line);
}

// Opens an outgoing netmail area. A folder or base that cannot be opened is
// named in the log: every mail meant for it is lost for this run.
std::unique_ptr<MsgArea> openReported(const std::string& path, int type) {
    std::unique_ptr<MsgArea> area = msgLibrary().openArea(path, AreaCreateIfMissing, type);
    if (!area) output(LevelError, catalogText(Text::CannotOpenArea, path));
    return area;
}

}  // namespace

MsgAddress toHeaderAddress(const NetAddress& address) {
    return MsgAddress{static_cast<std::uint16_t>(address.zone & 0xFFFF),
                      static_cast<std::uint16_t>(address.net & 0xFFFF),
                      static_cast<std::uint16_t>(address.node & 0xFFFF),
                      static_cast<std::uint16_t>(address.point & 0xFFFF)};
}

NetAddress fromHeaderAddress(const MsgAddress& address) {
    return NetAddress{address.zone, address.net, address.node, address.point};
}

int chooseSenderAddress(const Settings& settings, MsgHeader& header, const NodeDef* node) {
    // A node that is reached under another of our addresses says so with
    // ALTERNATE:; the flag bit and the address come together from the reader.
    if (node && (node->nodeFlags & NodeHasAlternate) && node->alternate) {
        header.orig = toHeaderAddress(*node->alternate);
        return 0;
    }
    const NetAddress destination = fromHeaderAddress(header.dest);
    for (const AreaLink& own : settings.addresses) {
        if (own.address.zone == destination.zone && own.address.net == destination.net) {
            header.orig = toHeaderAddress(own.address);
            return 1;
        }
    }
    header.orig = toHeaderAddress(settings.mainAddress());
    return 2;
}

void setNodeAttributes(const Settings& settings, MsgHeader& header, const NodeDef& node) {
    static constexpr struct {
        char flag;
        std::uint32_t attribute;
    } flagAttributes[] = {
        {'K', MsgKill}, {'H', MsgHold}, {'C', MsgCrash}, {'T', MsgPrivate},
    };
    for (const auto& entry : flagAttributes) {
        if (isNodeFlagOn(node.nodeFlags, entry.flag, settings.defaultNodeFlags))
            header.attr |= entry.attribute;
    }
}

std::uint32_t nextSerial(std::uint32_t serial) {
    // 0 is what a configuration without SERIAL starts from; after a wrap the
    // serials go on from 1, so that no MSGID after the first is ever 00000000.
    return serial == 0xFFFFFFFFu ? 1u : serial + 1u;
}

std::string buildControlInfo(Settings& settings, RunState& run, MsgHeader& header, bool allowIntl) {
    header.dateWritten = packStamp(localNow());
    header.attr |= MsgLocal;
    header.setFrom(keldrunSenderName);

    const MsgAddress& orig = header.orig;
    const MsgAddress& dest = header.dest;
    std::string control;
    if (allowIntl && ((dest.zone != orig.zone && dest.zone != 0) || settings.alwaysIntl)) {
        appendControlLine(control, format("INTL %u:%u/%u %u:%u/%u", dest.zone, dest.net,
                                          dest.node, orig.zone, orig.net, orig.node));
    }
    if (orig.point != 0) {
        appendControlLine(control, format("MSGID: %u:%u/%u.%u %08x", orig.zone, orig.net,
                                          orig.node, orig.point, settings.serial));
        appendControlLine(control, format("FMPT %u", orig.point));
    } else {
        appendControlLine(control, format("MSGID: %u:%u/%u %08x", orig.zone, orig.net,
                                          orig.node, settings.serial));
    }
    settings.serial = nextSerial(settings.serial);
    run.mainConfigChanged = true;
    if (dest.point != 0) appendControlLine(control, format("TOPT %u", dest.point));
    appendControlLine(control, "PID: KELD " + versionText());
    return control;
}

std::unique_ptr<MsgArea> openNetmailArea(const Settings& settings, const RunState& run,
                                         std::string_view tag) {
    if (settings.netmail && !settings.netmail->empty()) {
        return openReported(*settings.netmail, AreaTypeStoredMsg);
    }
    const AreaDef* found = nullptr;
    if (!tag.empty()) {
        const AreaDef* area = settings.areas.find(tag);
        if (area && (area->kind & Net) && (area->kind & Managed)) found = area;
    } else {
        for (const AreaDef& area : settings.areas) {
            if ((area.kind & Net) && (area.kind & Managed)) {
                found = &area;
                break;
            }
        }
    }
    if (!found) {
        output(LevelError, catalogText(Text::CannotOpenArea, tag));
        return nullptr;
    }
    const int type = (found->kind & SquishFormat) ? AreaTypeSquish : AreaTypeStoredMsg;
    if (run.traceMode) {
        printScreen(format("%s %s %u\n", found->tag.c_str(), found->path.c_str(),
                           static_cast<unsigned>(found->kind)));
    }
    return openReported(found->path, type);
}

void sendNetmail(Settings& settings, RunState& run, MsgArea& area, MsgHeader& header,
                 std::string_view body) {
    run.normalExitLevel = 16;
    QueuedMail mail;
    mail.control = buildControlInfo(settings, run, header, true);
    // Sized once: a copy grown by the tear line would take twice the body.
    const std::string tearLine = "--- KELD " + versionText() + "\r";
    mail.text.reserve(body.size() + tearLine.size());
    mail.text.append(body);
    appendText(mail.text, tearLine);
    mail.path = area.path();
    mail.type = area.type();
    mail.header = header;
    mail.written = format("%s %s", std::string(catalogText(Text::NetmailSent)).c_str(),
                          formatAddress4D(fromHeaderAddress(header.dest)).c_str());
    // The sysop must not read "Netmail gesendet" for a mail that is lost.
    mail.failed = format("%s , NETAREA", std::string(catalogText(Text::CannotOpenArea)).c_str());
    mailOutbox().queue(std::move(mail));
}

std::string cutNetmailPart(std::string& body, unsigned partNumber, std::size_t headingLength) {
    // The last carriage return among positions 0..14000 ends the first part.
    // One inside the part's own heading would cut off nothing but the heading,
    // and the same rest would be split again and again without end.
    std::size_t cut = std::string::npos;
    const std::size_t last = std::min(body.size() - 1, netmailPartLimit);
    for (std::size_t i = last + 1; i-- > headingLength;) {
        if (body[i] == '\r') {
            cut = i + 1;
            break;
        }
    }
    const std::string closing = format("=========\rEnd of part %u \r", partNumber);
    std::string piece;
    if (cut == std::string::npos) {
        // One line longer than a part: cut it, and end the cut line so that the
        // closing lines stand on lines of their own.
        cut = netmailPartLimit;
        piece.reserve(cut + 1 + closing.size());
        piece.append(body, 0, cut);
        piece.push_back('\r');
    } else {
        piece.reserve(cut + closing.size());
        piece.append(body, 0, cut);
    }
    appendText(piece, closing);
    std::string rest = format("Begin of part %u\r=========\r", partNumber + 1);
    appendText(rest, std::string_view(body).substr(cut));
    body = std::move(rest);
    return piece;
}

void sendNetmailInParts(Settings& settings, RunState& run, MsgArea& area, MsgHeader& header,
                        std::string_view body) {
    // Only the next part's worth of the body is copied each time (a window
    // of the heading and what follows it), so that a list of some thousand
    // areas is not copied again for every part it is cut into.
    std::string_view remaining = body;
    std::string heading;
    unsigned part = 1;
    for (;;) {
        const std::size_t restSize = heading.size() + remaining.size();
        if (run.traceMode) printScreen(format("Textl\x84nge: %zu \n", restSize));
        if (restSize <= netmailPartLimit) {
            sendNetmail(settings, run, area, header, heading.append(remaining));
            return;
        }
        std::string window = heading;
        window.append(remaining.substr(0, netmailPartLimit + 1 - heading.size()));
        const std::size_t windowSize = window.size();
        const std::string piece = cutNetmailPart(window, part, heading.size());
        sendNetmail(settings, run, area, header, piece);
        ++part;
        const std::string nextHeading = format("Begin of part %u\r=========\r", part);
        // window is now the next heading and the window's bytes after the cut.
        const std::size_t cut = nextHeading.size() + windowSize - window.size();
        remaining.remove_prefix(cut - heading.size());
        heading = nextHeading;
    }
}

}  // namespace keldrun
