// The test hub 2:240/1 of the request robot's whole-program tests, and what
// its replies are made of.
//
// Nodes (passwords in brackets):
//   2:240/1     our own system, the superuser (HUBPW), groups ABC, level 100, +A
//   2:240/5     the uplink Uwe Uplink (UPLINKPW), ABC, +U +S +I, robot AreaFix,
//               offers NEW.GER ("Neue Area") in uplink.lst
//   2:240/10    Dora Duerr (geheim), groups Ab, level 10, +A
//   2:240/11    Gustav (GPW), +G
//   2:240/12    Sven (SPW), +S
//   2:240/13    Ulla (UPW), +U, no groups of her own
//   2:240/20    another system's robot (ROBOT), +E +P
//   2:240/30.1  a point (POINT)
// and DEFAULTNODEGROUPS A, DEFAULTNODEFLAGS +R, DEFAULTAREAFLAGS +R.
//
// Areas (SQUISH.CFG links):
//   FIDO.GER   b  2:240/5 -x2:240/10
//   LINUX.GER  A  2:240/5, passive 2:240/11 (main configuration)
//   OS2.GER    A  2:240/5 2:240/10 2:240/12
//   PASCAL.GER C  level 20, passthru, 2:240/5
#pragma once

#include <string>

#include "harness.h"
#include "mailbox.h"

namespace keldrun::systest {

// The hub's nodes that the tests write as, and the password each gives
// (node 40 is the one a test may add with extraMain: KPW).
inline const NetAddress hub{2, 240, 1, 0};
inline const NetAddress uplink{2, 240, 5, 0};
inline const NetAddress dora{2, 240, 10, 0};
inline const NetAddress gustav{2, 240, 11, 0};
const char* password(const NetAddress& node);

// extraMain: lines added to KELDRUN.CFG before the node definitions.
void writeRobotHub(const MailSystem& system, const std::string& extraMain = "");

// Replaces the first place of text in a file of the mail system.
void replaceInFile(const MailSystem& system, const std::string& file, const std::string& text,
                   const std::string& by);
// The hub's netmail in the Squish base NETMAIL instead of the netmail/ folder
// (NETAREA in both files, so that SCAN walks the net areas); further net
// areas: lines after it in each file, ended by CR LF.
void useSquishNetmail(const MailSystem& system, const std::string& moreMain = "",
                      const std::string& moreSquish = "");

// A request into netmail/ from the node's address with the subject (password
// and switches) and the text lines (each line gets its "\r").
std::uint32_t writeRequest(const MailSystem& system, const NetAddress& from,
                           const std::string& subject, const std::string& lines,
                           const std::string& fromName = "Sysop");

// "Kommando: " + command and the separator line, as the reply quotes a line.
std::string echoed(const std::string& command);
inline const std::string tearLine = "--- KELD 2.03\r";
inline const std::string legend = "\r * linked\r # passive\r ~ read-only";

// The mails of netmail/ written by the run: those with the local attribute
// (the requests of the tests come from elsewhere).
std::vector<Mail> writtenMails(const MailSystem& system);

// The ECHOAREA line of a tag in a configuration file as it stands, without
// its line end; "(no line)" when missing.
std::string areaLineOf(const MailSystem& system, const std::string& file, const std::string& tag);

}  // namespace keldrun::systest
