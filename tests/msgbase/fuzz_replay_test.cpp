// Replays the fuzz corpora (fuzz/corpus/<target>/) through the fuzz entry
// functions, so that every build, and the sanitizer build of .ci/run, runs
// the inputs the fuzzers found.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../fuzz/fuzz_entries.h"
#include "msgbase_fixture.h"

namespace keldrun {
namespace {

using Entry = int (*)(const std::uint8_t*, std::size_t);

void replay(const char* target, Entry entry) {
    std::filesystem::path folder = std::filesystem::path(KELDRUN_SOURCE_DIR) / "fuzz/corpus" / target;
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        std::vector<std::uint8_t> bytes = testing::readBytes(file.path().string());
        SCOPED_TRACE(file.path().string());
        entry(bytes.data(), bytes.size());
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << folder;
}

TEST(FuzzCorpus, StoredMsgReader) { replay("storedmsg", fuzz::storedMsgEntry); }
TEST(FuzzCorpus, SquishReader) { replay("squish", fuzz::squishEntry); }

}  // namespace
}  // namespace keldrun
