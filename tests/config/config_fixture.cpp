/*
 * Gives each configuration test a temporary working folder, while the config texts are read from
 * memory. SetUp notes the old folder and moves into the new one; TearDown closes the log and moves
 * back before deleting it. The read helpers fill the shared model s and return what went to the
 * screen. The main file is read first, because it decides whether there is an old area list to
 * read.
 */
#include "config_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "config/tosserconfig.h"

namespace keldrun::testing {

void ConfigTest::SetUp() {
    char buffer[4096];
    previous_ = getcwd(buffer, sizeof buffer) ? buffer : "/";
    std::string pattern = (std::filesystem::temp_directory_path() / "keldrun-config-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern has to be a writable string that ends in
    // them.
    folder = mkdtemp(pattern.data());
    ASSERT_EQ(chdir(folder.c_str()), 0);
    resetOutput();
}

void ConfigTest::TearDown() {
    closeLog();
    resetOutput();
    (void)!chdir(previous_.c_str());
    // Comes after closeLog and chdir, so that neither an open log nor the working folder lies in
    // what is deleted.
    std::filesystem::remove_all(folder);
}

std::vector<std::string> ConfigTest::readMain(const std::string& main) {
    files.files["KELDRUN.CFG"] = main;
    return screenLines([&] { EXPECT_EQ(readMainConfig(s, run, "KELDRUN.CFG", files), 0); });
}

std::vector<std::string> ConfigTest::readAll(const std::string& main, const std::string& squish,
                                             const std::string& oldAreas) {
    files.files["KELDRUN.CFG"] = main;
    files.files["SQUISH.CFG"] = squish;
    // The same text under both names: the main file's SQUISHCFG or CRASHMAILCFG settles which is
    // read.
    files.files["crashmail.prefs"] = squish;
    files.files["OLDAREAS.CFG"] = oldAreas;
    return screenLines([&] {
        EXPECT_EQ(readMainConfig(s, run, "KELDRUN.CFG", files), 0);
        // Without an OLDAREASCFG line the oldAreas text is stored but not read.
        if (s.oldAreasCfg) readOldAreasConfig(s, *s.oldAreasCfg, files);
        EXPECT_EQ(readTosserConfig(s, files), 0);
    });
}

// Compares whole lines; a part of a line is no match.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace keldrun::testing
