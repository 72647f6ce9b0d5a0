/*
 * Gives the configuration tests their input and output without a disk or a real screen.
 * MemorySource answers from its map of names, and a reader sees an unknown name as a missing file.
 * screenLines captures standard output around a call and splits it into lines.
 */
#include "memory_source.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>

#include "model/output.h"

namespace keldrun::testing {

int MemorySource::load(const std::string& name, bool, std::string& contents) {
    // Recorded before the lookup, so failed attempts show up in loads as well.
    loads.push_back(name);
    auto it = files.find(name);
    if (it == files.end()) {
        contents.clear();
        return ENOENT;
    }
    contents = it->second;
    return 0;
}

std::string MemorySource::identity(const std::string& name) {
    return files.count(name) ? name : std::string();
}

std::vector<std::string> screenLines(const std::function<void()>& f) {
    // The mask is shared output state, so the old one is put back after f.
    std::uint32_t mask = screenMask();
    setScreenMask(0x1f);
    ::testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    std::string text = ::testing::internal::GetCapturedStdout();
    setScreenMask(mask);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string crlf(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

}  // namespace keldrun::testing
