// The console list commands (see console_lists.h).
#include "areas/console_lists.h"

#include <functional>
#include <memory>
#include <string>

#include "areas/console_areas.h"
#include "areas/listing.h"
#include "mail/netmail.h"
#include "model/catalog.h"
#include "model/output.h"

namespace keldrun {
namespace {

// What differs between the three list commands; sendListMail does the rest the same way for each.
struct ListMail {
    Text heading;   // output first
    Text subject;   // the mail's subject
    // Fills the reply whose text becomes the mail's body. A builder that needs more than these
    // three arguments captures it, as consoleAvail does.
    std::function<void(Settings&, Reply&, const NodeDef&)> build;
};

void sendListMail(Settings& settings, RunState& run, const ListMail& kind,
                  std::string_view addressText, std::string_view netArea) {
    output(LevelProgress, catalogText(kind.heading));
    if (addressText.empty()) {
        output(LevelError, catalogText(Text::NoAddressGiven));
        return;
    }
    // Used for the lookup and again as the mail's destination, so both work with the completed
    // address and not with the typed text.
    const NetAddress address = consoleAddress(settings, addressText);
    const NodeDef* node = settings.nodes.findNode(address);
    if (!node) {
        output(LevelChange, catalogText(Text::AddressNotDefined, addressText));
        return;
    }

    // Starts zeroed, so that whatever the steps below leave unset is 0 and not leftover memory.
    MsgHeader header{};
    header.dest = toHeaderAddress(address);
    header.setSubject(catalogText(kind.subject));
    chooseSenderAddress(settings, header, node);
    header.setTo(node->sysopName.empty() ? std::string_view("Sysop") : node->sysopName);

    Reply list;
    // The list is built before the netmail area is opened, so the builder's work and messages
    // happen even when no mail can be written.
    kind.build(settings, list, *node);
    setNodeAttributes(settings, header, *node);
    // A null area ends the command with nothing sent. Otherwise the pointer owns the area until
    // the end of this block, after the parts are written.
    if (std::unique_ptr<MsgArea> area = openNetmailArea(settings, run, netArea)) {
        sendNetmailInParts(settings, run, *area, header, list.text);
    }
}

}  // namespace

void consoleList(Settings& settings, RunState& run, std::string_view address,
                 std::string_view netArea) {
    sendListMail(settings, run, {Text::SendingListMail, Text::ListOfExistingAreas, listReply}, address,
                 netArea);
}

void consoleQuery(Settings& settings, RunState& run, std::string_view address,
                  std::string_view netArea) {
    sendListMail(settings, run, {Text::SendingQueryMail, Text::ListOfLinkedAreas, queryReply}, address,
                 netArea);
}

void consoleAvail(Settings& settings, RunState& run, std::string_view address,
                  std::string_view netArea, ConfigSource& source) {
    // The lambda holds references to run and source. They stay valid because sendListMail calls it
    // before returning and keeps no copy of it.
    sendListMail(settings, run,
                 {Text::SendingAvailMail, Text::ListOfUplinkAreas,
                  [&run, &source](Settings& s, Reply& reply, const NodeDef& node) {
                      availReply(s, run, reply, node, source);
                  }},
                 address, netArea);
}

}  // namespace keldrun
