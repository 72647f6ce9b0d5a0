// Helpers of the interop tests: the messages of the type-2 packets a tosser
// writes, and their kludge lines.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace keldrun::testing {

// One packed message of a type-2 packet.
struct PackedMail {
    unsigned origNode = 0, destNode = 0, origNet = 0, destNet = 0, attr = 0;
    std::string to, from, subject, text;
};

// The messages of a packet: a 58-byte packet header, then packed messages
// (type word 2, nodes, nets, attribute, cost, 20-byte date, To, From, Subject,
// text) up to the closing zero word. Stops at the first damaged message.
std::vector<PackedMail> readPacket(const std::string& bytes);

// The messages of every *.pkt and *.out file below root, except those in
// skipFolder (the netmail folder itself), in the order the folders list them.
std::vector<PackedMail> packedMailsBelow(const std::filesystem::path& root,
                                         const std::filesystem::path& skipFolder);

// Kludge lines of a packed text (without 0x01 and CR), in order.
std::vector<std::string> kludges(const std::string& text);

bool has(const std::vector<std::string>& lines, const std::string& line);

std::string readWholeFile(const std::filesystem::path& path);

bool crashmailInstalled();

// Writes text with every "\n" as "\r\n", as the mail system's files have them.
void writeCrlf(const std::string& file, const std::string& text);

// The hub 2:240/1 of the crashmail tests with its one link 1:100/5 (Fred Fern,
// password GEHEIM) in another zone: KELDRUN.CFG up to the node definition
// (area lines follow), netmail in the folder netmail/.
std::string crashmailHubConfig();
// The messages crashmail packed in dir for the hub's link 1:100/5: zone 1 is
// not ours, so its outbound is out.001, and 0064 0005 is 100/5. Empty when
// there is no such packet.
std::vector<PackedMail> packedForTheLink(const std::string& dir);
// crashmail.prefs in dir for that hub: folders in, out, tmp, pkt (packets
// made) and netmail below dir, netmail to 1:100/5 routed to it directly.
void writeCrashmailPrefs(const std::string& dir);

}  // namespace keldrun::testing
