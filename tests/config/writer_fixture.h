// A mail system folder on disk for the writer tests: the configuration files
// are read with the real readers and written back with the writers, so a test
// shows what a run does to the bytes of the files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/readers.h"
#include "config/rewrite.h"
#include "config/tosserconfig.h"
#include "config_fixture.h"
#include "memory_source.h"
#include "model/output.h"
#include "model/settings.h"

namespace keldrun::testing {

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        char buffer[4096];
        previous_ = getcwd(buffer, sizeof buffer) ? buffer : "/";
        std::string pattern =
            (std::filesystem::temp_directory_path() / "keldrun-writer-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        ASSERT_EQ(chdir(folder.c_str()), 0);
        resetOutput();
    }
    void TearDown() override {
        closeLog();
        resetOutput();
        (void)!chdir(previous_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void write(const std::string& name, const std::string& text) const {
        std::filesystem::path path(name);
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        std::ofstream(name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(name, std::ios::binary);
        EXPECT_TRUE(in.good()) << name << " is missing";
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(name); }

    // Reads KELDRUN.CFG, the old areas file and the tosser's file from the folder into
    // a fresh model, as a run does; returns the screen lines.
    std::vector<std::string> readConfig() {
        closeLog();
        resetOutput();
        s = Settings{};
        return screenLines([&] {
            EXPECT_EQ(readMainConfig(s, "KELDRUN.CFG"), 0);
            if (s.oldAreasCfg) readOldAreasConfig(s, *s.oldAreasCfg);
            EXPECT_EQ(readTosserConfig(s), 0);
        });
    }

    Settings s;
    std::string folder;

private:
    std::string previous_;
};

// The lines joined, each followed by end.
inline std::string joined(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// A tosser's file rewritten from the model as the write-back does it.
class TosserFileTest : public WriterTest {
protected:
    // Prepares and commits the tosser's file; the screen lines go to lines.
    int rewrite() {
        int result = -1;
        lines = screenLines([&] {
            RewriteSet set(s.configFiles);
            result = prepareTosserConfig(s, set);
            if (result == 0) result = set.commit();
        });
        return result;
    }
    AreaDef& area(const char* tag) {
        AreaDef* found = s.areas.find(tag);
        EXPECT_NE(found, nullptr) << tag;
        return *found;
    }
    std::uint16_t state(const char* tag, const char* address) {
        const AreaLink* link = area(tag).links.findAddress(parseFullAddress(address));
        return link ? link->state : 0;
    }
    std::vector<std::string> lines;
};

}  // namespace keldrun::testing
