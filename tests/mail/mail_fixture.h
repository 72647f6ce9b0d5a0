// Helpers of the mail tests: a temporary mail system folder with the message
// base library started, a Settings with own addresses, node and area builders,
// and a reader that gives back every message of a folder or base as our
// library and as the raw *.msg bytes show it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/run_state.h"
#include "model/settings.h"
#include "msgbase/msgbase.h"

namespace keldrun::testing {

NetAddress addr(std::string_view text);

// One message as read back.
struct StoredMail {
    std::uint32_t number = 0;
    MsgHeader header{};
    std::string text;      // up to its NUL
    std::string control;   // "\1ITEM\1ITEM" as the library presents it
    std::string raw;       // the whole *.msg file (empty for Squish)
};

// Every message of an area, in number order.
std::vector<StoredMail> readArea(const std::string& path, int type);

// The control items as separate lines, without the 0x01 marks.
std::vector<std::string> controlItems(std::string_view control);

// The kludge lines at the start of a *.msg body (raw bytes after offset 190),
// without 0x01 and CR.
std::vector<std::string> rawKludges(const std::string& raw);

class MailTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder path of a name inside the temporary system folder.
    std::string path(const std::string& name) const;
    // Sets NETMAIL to the folder "netmail/" and returns its path.
    std::string useNetmailFolder();
    NodeDef& addNode(std::string_view address);
    AreaDef& addArea(std::string_view tag, std::uint32_t kind, const std::string& path);
    std::vector<StoredMail> netmails() { return readArea(netmailPath_, AreaTypeStoredMsg); }
    // Writes the mail queued so far, as a run does after its write-back; the
    // number of mails that could not be written.
    int deliver();

    Settings settings;
    RunState run;
    std::filesystem::path root;

private:
    std::string netmailPath_;
};

}  // namespace keldrun::testing
