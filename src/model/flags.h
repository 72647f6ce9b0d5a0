// Area flags, node flags and groups: the three small languages that decide what
// a node may do with an area.
//
// Every flag letter has a plus bit and a minus bit; whether a flag is on is
// decided together with the default flags (DEFAULTAREAFLAGS, DEFAULTNODEFLAGS).
// A group letter's case carries the access: upper case full, lower case read-only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keldrun {

// Area flag bits.
enum AreaFlag : std::uint32_t {
    AreaPlusR = 0x01, AreaMinusR = 0x02,
    AreaPlusD = 0x04, AreaMinusD = 0x08,
    AreaPlusV = 0x10, AreaMinusV = 0x20,
    AreaPlusU = 0x40,
};

// The bit of NodeDef::nodeFlags that marks an alternate address (no letter).
constexpr std::uint32_t NodeHasAlternate = 0x10000000;

// Plus bit of a node flag letter (A C D E G H I K P R S T U V), 0 for others;
// the minus bit is the plus bit shifted left by one.
std::uint32_t nodeFlagPlusBit(char letter);

// 1 when the token begins neither with "+" nor with "-", else 0.
int applyAreaFlag(std::uint32_t& flags, std::string_view token);
std::string areaFlagsText(std::uint32_t flags);
bool isAreaFlagOn(std::uint32_t areaFlags, char letter, std::uint32_t defaultAreaFlags);

int applyNodeFlag(std::uint32_t& flags, std::string_view token);
std::string nodeFlagsText(std::uint32_t flags);
bool isNodeFlagOn(std::uint32_t nodeFlags, char letter, std::uint32_t defaultNodeFlags);

// 0 no match, 1 full-access match, 2 read-access match.
int matchGroup(std::string_view groups, char letter);
// The node's own groups first; only when they give 0, the default groups.
int matchNodeGroup(std::string_view nodeGroups, std::string_view defaultNodeGroups,
                   char letter);
// Keeps of selection the letters that groups grant (upper, or as lower case).
std::string narrowGroups(std::string_view groups, std::string_view selection);

}  // namespace keldrun
