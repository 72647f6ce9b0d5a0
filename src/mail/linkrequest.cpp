// Link request mail (see linkrequest.h).
#include "mail/linkrequest.h"

#include "mail/netmail.h"
#include "model/catalog.h"
#include "model/output.h"

namespace keldrun {

// Must run before the write-back: each mail queued here takes a MSGID serial and sets
// mainConfigChanged, and the write-back saves that serial.
void sendLinkRequests(Settings& settings, RunState& run) {
    output(LevelProgress, catalogText(Text::SearchingNetmailForLinks));
    for (const LinkRequest& request : run.linkRequestQueue) {
        const NodeDef* node = settings.nodes.findNode(request.destination);
        if (!node) {
            // The address tells the sysop which requests were dropped.
            output(LevelError,
                   catalogText(Text::NodeNotDefined, formatAddress(request.destination)));
            continue;
        }
        // Zeroed afresh for each request, because setNodeAttributes only ORs bits in and would
        // otherwise keep the previous node's flags.
        MsgHeader header{};
        header.dest = toHeaderAddress(request.destination);
        if (request.sender) {
            header.orig = toHeaderAddress(*request.sender);
        } else {
            // Reads header.dest, so the destination must be set by now: for 2:240/100, the first
            // own address in 2:240 wins unless the node has an alternate.
            chooseSenderAddress(settings, header, node);
        }
        header.setTo(node->areafix.empty() ? std::string_view("CONFMGR")
                                           : std::string_view(node->areafix));
        // The robot at the other end authenticates us by this subject.
        header.setSubject(node->password);
        setNodeAttributes(settings, header, *node);

        std::unique_ptr<MsgArea> area = openNetmailArea(settings, run, node->netarea);
        if (!area) continue;
        // Every part of a long text reuses this header, so each one carries the password. The
        // queued mail takes only the area's path and type, so the area can be released after each
        // pass.
        sendNetmailInParts(settings, run, *area, header, request.text);
    }
    run.linkRequestQueue.clear();
    run.linkRequestPending = false;
}

}  // namespace keldrun
