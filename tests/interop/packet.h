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

}  // namespace keldrun::testing
