// The entry functions of the message base fuzz targets, shared by the
// libFuzzer programs (fuzz/*_fuzz.cpp) and by the corpus replay test that
// ctest runs in every build (tests/msgbase/fuzz_replay_test.cpp).
//
// Each entry takes one input and drives a reader over it as the program
// would; a broken promise of the library (a message that was written but
// cannot be read back, lengths that do not add up) traps, so the fuzzer
// reports it like a crash.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "msgbase/squish.h"
#include "msgbase/storedmsg.h"
#include "workspace.h"

namespace keldrun::fuzz {

// One *.MSG file: decode it, write what was read as a new message, and read
// that back.
inline int storedMsgEntry(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> file(data, size);
    storedmsg::Decoded d;
    if (!storedmsg::decode(file, 2, d)) {
        require(size < storedmsg::HeaderSize);
        return 0;
    }
    require(d.textStart + d.textLength == size);
    require(d.control.empty() || d.control.front() == '\x01');
    std::string text(reinterpret_cast<const char*>(data) + d.textStart, d.textLength);
    text = text.substr(0, text.find('\0'));
    std::vector<std::uint8_t> again = storedmsg::encode(d.header, text, d.control, 2, false);
    storedmsg::Decoded back;
    require(storedmsg::decode(again, 2, back));
    require(back.header.from == d.header.from && back.header.to == d.header.to);
    require(back.header.orig.net == d.header.orig.net && back.header.dest.node == d.header.dest.node);
    std::array<std::uint8_t, storedmsg::HeaderSize> head;
    std::copy_n(data, storedmsg::HeaderSize, head.begin());
    storedmsg::rewriteHeader(head, d.header, back.header);
    return 0;
}

// A Squish base: 4 bytes giving the length of the .sqd part, the .sqd, then
// the .sqi. Every message is read; then one is killed, one appended (and
// read back), one header rewritten.
inline int squishEntry(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    std::uint32_t sqdLength = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    const std::uint8_t* rest = data + 4;
    std::size_t restSize = size - 4;
    if (sqdLength > restSize) sqdLength = static_cast<std::uint32_t>(restSize);
    squish::MemoryFile sqd(std::vector<std::uint8_t>(rest, rest + sqdLength));
    squish::MemoryFile sqi(std::vector<std::uint8_t>(rest + sqdLength, rest + restSize));
    sqd.limit = sqi.limit = 64u << 20;
    squish::SquishBase base(sqd, sqi);
    if (base.refresh() != MsgErrNone) return 0;
    std::uint32_t count = base.header().numMsg;
    squish::StoredMessage message;
    for (std::uint32_t n = 1; n <= count && n <= 256; ++n)
        if (base.readMessage(n, message) == MsgErrNone)
            require(message.control.size() + message.text.size() + MsgHeaderSize <= sqd.bytes().size());
    std::uint32_t victim = count == 0 ? 1 : 1 + (data[size - 1] % count);
    base.kill(victim);
    MsgHeader header;
    header.setTo("All");
    std::uint32_t number = 0;
    std::string text("fuzz\r", 6);
    if (base.append(header, text, std::string("\x01PID: F", 8), number) == MsgErrNone) {
        require(base.readMessage(number, message) == MsgErrNone);
        require(message.text == text);
        require(message.frameOffset >= squish::BaseHeaderSize);
    }
    if (base.readMessage(1, message) == MsgErrNone) {
        header.attr |= MsgRead;
        base.rewriteHeader(1, message.frameOffset, header);
    }
    return 0;
}

}  // namespace keldrun::fuzz
