// Finding existing files whatever the case of the name written in a
// configuration file, as the mail system's other programs expect.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace keldrun {
namespace {

namespace fs = std::filesystem;

// Every test gets a fresh folder tree under /tmp whose names mix upper and lower case, and
// compares the spelling that resolveExistingPath and listFilesWithSuffix return with the one on
// disk. SetUp builds the tree and TearDown deletes it, so no test sees another's files. The tree
// needs a case-sensitive file system, because both.cfg and BOTH.CFG must be two different files.
class Files : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and is copied to root only afterwards.
        char pattern[] = "/tmp/keldrun-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "Echo" / "OS2Ger");
        touch(root / "Echo" / "OS2Ger" / "5.MSG");
        touch(root / "Echo" / "OS2Ger" / "6.msg");
        touch(root / "Echo" / "OS2Ger" / "7.txt");
        fs::create_directories(root / "Echo" / "OS2Ger" / "8.msg");
        touch(root / "keldrun.cfg");
        touch(root / "both.cfg");
        touch(root / "BOTH.CFG");
    }
    void TearDown() override { fs::remove_all(root); }

    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }
    std::string at(const std::string& name) const { return root.string() + "/" + name; }

    fs::path root;
};

TEST_F(Files, ResolvesEachComponentWithoutRegardToCase) {
    const struct {
        std::string given;
        std::string expected;
    } cases[] = {
        {at("KELDRUN.CFG"), at("keldrun.cfg")},
        {at("echo/os2ger/5.msg"), at("Echo/OS2Ger/5.MSG")},
        {at("ECHO\\OS2GER\\6.MSG"), at("Echo/OS2Ger/6.msg")},   // both separators
        {at("echo//os2ger/"), at("Echo/OS2Ger/")},             // closing separator kept
        {at("BOTH.CFG"), at("BOTH.CFG")},                      // exact name wins
        {at("both.cfg"), at("both.cfg")},
        {at("Both.Cfg"), at("BOTH.CFG")},                      // first in byte order
        {at("echo/missing/5.msg"), at("echo/missing/5.msg")},  // as given
        {at("NEW.CFG"), at("NEW.CFG")},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveExistingPath(c.given), c.expected) << c.given;
}

TEST_F(Files, RelativeNamesResolveFromTheCurrentFolder) {
    const fs::path previous = fs::current_path();
    // The working folder belongs to the whole process, so it is put back before the results are
    // checked and before TearDown deletes root.
    fs::current_path(root);
    const std::string cfg = resolveExistingPath("KELDRUN.CFG");
    const std::string msg = resolveExistingPath("ECHO/os2ger/5.msg");
    fs::current_path(previous);
    EXPECT_EQ(cfg, "keldrun.cfg");
    EXPECT_EQ(msg, "Echo/OS2Ger/5.MSG");
}

TEST_F(Files, ListsMessageFilesOfAnyCase) {
    std::vector<std::string> names = listFilesWithSuffix(at("ECHO/OS2GER"), ".msg");
    // A folder is read in no fixed order, so the names are sorted before they are compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    // The folder 8.msg is no message file.
    EXPECT_EQ(names, (std::vector<std::string>{"5.MSG", "6.msg"}));
    EXPECT_TRUE(listFilesWithSuffix(at("nothing-here"), ".msg").empty());
}

}  // namespace
}  // namespace keldrun
