// Reading the kludges of a bad mail message: the AREA tag from the kludge
// text, the system named last on the PATH lines and crashmail's PKTORIG
// line, with the kludges that are cut short or hold garbage.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "areas/badmail.h"

namespace keldrun {
namespace {

TEST(BadMailKludges, AreaTag) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"\x01" "AREA:OS2.GER", "OS2.GER"},
        {"\x01MSGID: 2:240/5 1234abcd\x01" "AREA:LINUX.GER\x01PID: X", "LINUX.GER"},
        {"\x01" "AREA: OS2.GER  ", "OS2.GER"},
        // The first of two counts.
        {"\x01" "AREA:ONE\x01" "AREA:TWO", "ONE"},
        // Cut short, missing, or not a kludge of its own.
        {"\x01" "AREA:", std::nullopt},
        {"\x01" "AREA:   \x01PID: X", std::nullopt},
        {"", std::nullopt},
        {"\x01MSGID: 2:240/5 1", std::nullopt},
        {"AREA:OS2.GER", std::nullopt},
        {"\x01" "area:OS2.GER", std::nullopt},
        // Garbage stays in the tag, for the tag check to refuse.
        {"\x01" "AREA:OS2 GER\r\n", "OS2 GER\r\n"},
    };
    for (const auto& [control, tag] : cases) {
        SCOPED_TRACE(control);
        const std::optional<std::string_view> found = areaKludgeTag(control);
        EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, tag);
    }
}

TEST(BadMailKludges, PathLines) {
    const NetAddress sender{2, 999, 9, 3};
    struct Case {
        std::string text;
        PathReading::Result result;
        NetAddress last;
        std::string damaged;
    };
    const Case cases[] = {
        {"Hallo\r---\rSEEN-BY: 240/1 5\r\x01PATH: 240/100 101\r", PathReading::Read, {2, 240, 101, 0}, ""},
        // Continuation lines go on from the address before: the system named
        // last sent the message.
        {"\x01PATH: 240/100 101 241/7\r\x01PATH: 8 242/1\r", PathReading::Read, {2, 242, 1, 0}, ""},
        {"\x01PATH: 240/100\r\x01PATH: 7\r", PathReading::Read, {2, 240, 7, 0}, ""},
        {"\x01PATH: 3:50/1 2.4\r", PathReading::Read, {3, 50, 2, 4}, ""},
        {"\x01PATH:240/5\t6\r\n", PathReading::Read, {2, 240, 6, 0}, ""},
        // The path ends at its line end: what follows is no part of it.
        {"\x01PATH: 240/5\rText 77\r\x01Via 2:240/1 @20260101\r", PathReading::Read, {2, 240, 5, 0}, ""},
        {"\x01PATH: 240/5\x01Via 9/9\r", PathReading::Read, {2, 240, 5, 0}, ""},
        {"Hallo\r", PathReading::NoPath, {}, ""},
        {"PATH: 240/5\r", PathReading::NoPath, {}, ""},
        {"", PathReading::NoPath, {}, ""},
        // Cut short or garbage, also on a line before a good one.
        {"\x01PATH:", PathReading::Damaged, {}, ""},
        {"\x01PATH:   \r", PathReading::Damaged, {}, "   "},
        {"\x01PATH: 240/", PathReading::Damaged, {}, " 240/"},
        {"\x01PATH: 240/5 abc\r\x01PATH: 240/6\r", PathReading::Damaged, {}, " 240/5 abc"},
        {"\x01PATH: 240/5\r\x01PATH: 7\x02\r", PathReading::Damaged, {}, " 7\x02"},
        {"\x01PATH: 240/5 70000\r", PathReading::Damaged, {}, " 240/5 70000"},
        {"\x01PATH: 240/5 1234567890123\r", PathReading::Damaged, {}, " 240/5 1234567890123"},
        {"\x01PATH: 2:5\r", PathReading::Damaged, {}, " 2:5"},
        {"\x01PATH: 240/5.\r", PathReading::Damaged, {}, " 240/5."},
        {"\x01PATH: .5\r", PathReading::Damaged, {}, " .5"},
        {"\x01PATH: 240/5@fidonet\r", PathReading::Damaged, {}, " 240/5@fidonet"},
        {"\x01PATH: -1/5\r", PathReading::Damaged, {}, " -1/5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PathReading reading = readPathLines(c.text, sender);
        EXPECT_EQ(reading.result, c.result);
        if (c.result == PathReading::Read) {
            EXPECT_EQ(reading.last, c.last);
        } else if (c.result == PathReading::Damaged) {
            EXPECT_EQ(reading.damaged, c.damaged);
        }
    }
}

// crashmail's lines at the start of its bad mail's text: the PKTORIG value
// is found among them only, never further down in the message's own text.
TEST(BadMailKludges, PacketOriginLine) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"PKTORIG:2:240/5.0\rPKTDEST:2:240/1.0\rERROR:Unknown area\r\x01MSGID: 1\rHallo\r",
         "2:240/5.0"},
        {"ERROR:x\r\nPKTDEST:2:240/1.0\r\nPKTORIG: 1:100/5 \r", "1:100/5"},
        {"PKTORIG:2:240/5.0\x01MSGID: 1\r", "2:240/5.0"},
        // Handed on as it stands, for the address check to refuse.
        {"PKTORIG:\r", ""},
        {"PKTORIG:2:240/\r", "2:240/"},
        // Not at the start, or not one of crashmail's lines before it.
        {"Hallo\rPKTORIG:2:240/5.0\r", std::nullopt},
        {"\rPKTORIG:2:240/5.0\r", std::nullopt},
        {"\x01PKTORIG:2:240/5.0\r", std::nullopt},
        {"pktorig:2:240/5.0\r", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        const std::optional<std::string_view> found = packetOriginValue(text);
        EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, value);
    }
}

// A message cut anywhere reads as no path, a damaged one or a good one, and
// its kludge text as a tag or none; never beyond its end.
TEST(BadMailKludges, EveryTruncationIsHandled) {
    const std::string text = "Hallo\r\x01PATH: 2:240/100 5.1\r\x01PATH: 241/7\r";
    const std::string control = "\x01MSGID: 2:240/5 1\x01" "AREA: OS2.GER \x01PID: X";
    for (std::size_t n = 0; n <= text.size(); ++n) {
        const PathReading reading = readPathLines(std::string_view(text).substr(0, n), {2, 1, 1, 0});
        if (n == text.size()) {
            EXPECT_EQ(reading.result, PathReading::Read);
        } else if (reading.result == PathReading::Damaged) {
            EXPECT_LE(reading.damaged.size(), n);
        }
    }
    for (std::size_t n = 0; n <= control.size(); ++n) {
        const std::optional<std::string_view> tag = areaKludgeTag(std::string_view(control).substr(0, n));
        if (tag) {
            EXPECT_EQ(std::string("OS2.GER").rfind(*tag, 0), 0u) << n;
        }
    }
}

}  // namespace
}  // namespace keldrun
