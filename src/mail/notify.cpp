// New-area notification (see notify.h).
#include "mail/notify.h"

#include "mail/netmail.h"
#include "mail/outbox.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"

namespace keldrun {

// Areas come out in the order the list holds them, since the loop neither sorts nor filters beyond
// the Created bit.
std::string notificationText(const AreaList& areas) {
    std::string text;
    for (const AreaDef& area : areas) {
        if (!(area.kind & Created)) continue;
        // The still empty text doubles as the flag that the heading is due: the first created area
        // writes it, later ones find text there. With no created area nothing is appended, and
        // notifyNewAreas stops on that empty result.
        if (text.empty()) {
            appendText(text, catalogText(Text::AreasJustConnected));
            appendText(text, "\r");
        }
        appendText(text, format("%s \"%s\"\r", area.tag.c_str(), area.description.c_str()));
    }
    return text;
}

// Composes the text once and hands the same body to both kinds of recipient. The return codes of
// the senders are dropped, so a failure at one recipient does not keep the next from being served.
void notifyNewAreas(Settings& settings, RunState& run) {
    output(LevelProgress, catalogText(Text::SearchingNotifyMail));
    const std::string text = notificationText(settings.areas);
    if (text.empty()) return;
    for (const AreaLink& recipient : settings.newAreaNotifyNet)
        sendNotifyNetmail(settings, run, recipient.address, text);
    for (const std::string& tag : settings.newAreaNotifyEcho)
        postNotifyEcho(settings, run, tag, text);
}

int sendNotifyNetmail(Settings& settings, RunState& run, const NetAddress& address,
                      std::string_view text) {
    // The address need not belong to a configured node: with a null node the name "Sysop" and an
    // empty netarea stay in force.
    const NodeDef* node = settings.nodes.findNode(address);
    MsgHeader header{};
    header.dest = toHeaderAddress(address);
    chooseSenderAddress(settings, header, node);
    header.setTo("Sysop");
    header.setSubject(catalogText(Text::NewAreaSubject));
    std::string_view netarea;
    if (node) {
        setNodeAttributes(settings, header, *node);
        if (!node->sysopName.empty()) header.setTo(node->sysopName);
        netarea = node->netarea;
    }
    std::unique_ptr<MsgArea> area = openNetmailArea(settings, run, netarea);
    if (!area) return 3;
    sendNetmailInParts(settings, run, *area, header, text);
    return 0;
}

int postNotifyEcho(Settings& settings, RunState& run, std::string_view tag, std::string_view text) {
    const AreaDef* area = settings.areas.find(tag);
    // The null test must come first, as the other two read the area. Both bits are required, so an
    // echo area without InSquishCfg is refused too.
    if (!area || !(area->kind & InSquishCfg) || !(area->kind & Echo)) {
        output(LevelChange, catalogText(Text::CannotOpenArea, tag));
        return 1;
    }
    const int type = (area->kind & SquishFormat) ? AreaTypeSquish
                                                 : (AreaTypeStoredMsg | AreaTypeEcho);
    MsgHeader header{};
    header.orig = toHeaderAddress(area->aka ? *area->aka : settings.mainAddress());
    header.setTo("ALL");
    header.setFrom(keldrunSenderName);
    header.setSubject(catalogText(Text::NewAreaSubject));
    return writeEchomail(settings, run, area->tag, area->path, type, header, text);
}

int writeEchomail(Settings& settings, RunState& run, std::string_view tag, const std::string& path,
                  int type, MsgHeader& header, std::string_view text) {
    // This trial open may create the area. On failure it returns before the exit level changes or
    // anything is queued.
    std::unique_ptr<MsgArea> area = msgLibrary().openArea(path, AreaCreateIfMissing, type);
    if (!area) {
        output(LevelError, catalogText(Text::CannotOpenArea, tag));
        return 6;
    }
    (void)area->close();   // opened only to know the area is there
    run.normalExitLevel = 16;
    QueuedMail mail;
    mail.control = buildControlInfo(settings, run, header, false);
    mail.text = std::string(text);
    const MsgAddress& orig = header.orig;
    // The tear line has to begin a line, so text must already end with a carriage return, as
    // notificationText leaves it. All four address parts are printed: a node 2:240/10 gives
    // "(2:240/10.0)".
    appendText(mail.text, format("--- KELD %s\r * Origin: Flurwartdienst (%u:%u/%u.%u)\r",
                                 versionText().c_str(), orig.zone, orig.net, orig.node,
                                 orig.point));
    // Outbox::deliver groups by path and type together: mails equal in both share one opened area.
    mail.path = path;
    mail.type = type;
    mail.header = header;
    mail.written = catalogText(Text::EchomailSent, tag);
    // Also when the library could not store it: the log must not claim an
    // echomail that is not in the area.
    mail.failed =
        format("%s , %s", std::string(catalogText(Text::CannotOpenArea)).c_str(), path.c_str());
    mailOutbox().queue(std::move(mail));
    return 0;
}

}  // namespace keldrun
