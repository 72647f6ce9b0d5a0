// Mail in the temporary mail system of a whole-program test: writing the
// messages a run should find (requests from other nodes) and reading back the
// messages it wrote, through the program's own message base library.
//
//   writeMail(system, "netmail", {.subject = "GEHEIM", .orig = {2,240,10,0},
//                                 .text = "+OS2.GER\r"});
//   system.run({"SCAN"});
//   std::vector<Mail> mails = readMails(system, "netmail");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "model/address.h"
#include "msgbase/msgbase.h"

namespace keldrun::systest {

struct Mail {
    std::uint32_t number = 0;
    MsgHeader header{};
    std::string text;      // body after the control lines, without its NUL
    std::string control;   // "\1ITEM\1ITEM"
};

// A message as another system writes it; the defaults make a request to the
// robot at our main address 2:240/1.
struct Outgoing {
    std::string from = "Sysop";
    std::string to = "KELDRUN";
    std::string subject;
    NetAddress orig;
    NetAddress dest{2, 240, 1, 0};
    std::string text;           // lines ended by "\r"
    std::uint32_t attr = 0;
};

// Every message of a *.MSG folder (or, with AreaTypeSquish, a Squish base) of
// the mail system, in number order.
std::vector<Mail> readMails(const MailSystem& system, const std::string& area,
                            int type = AreaTypeStoredMsg);
// Writes one message at the end of the folder or base (created when missing);
// returns its number.
std::uint32_t writeMail(const MailSystem& system, const std::string& area, const Outgoing& mail,
                        int type = AreaTypeStoredMsg);

// The log from the line that holds marker on, times masked
// ("DD Mon hh:mm:ss").
std::string logFrom(const MailSystem& system, const std::string& marker);

// "z:n/n.p" of a header address.
std::string address4D(const MsgAddress& a);

}  // namespace keldrun::systest
