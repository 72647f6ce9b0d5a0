// Replays a fuzz corpus (fuzz/corpus/<target>/) through its entry function, so
// that every build, and the sanitizer build of .ci/run, runs the inputs the
// fuzzers found. For the corpus replay tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace keldrun::fuzz {

using Entry = int (*)(const std::uint8_t*, std::size_t);

inline void replayCorpus(const char* target, Entry entry) {
    const std::filesystem::path folder = std::filesystem::path(KELDRUN_SOURCE_DIR) / "fuzz/corpus" / target;
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        SCOPED_TRACE(file.path().string());
        entry(bytes.data(), bytes.size());
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << folder;
}

}  // namespace keldrun::fuzz
