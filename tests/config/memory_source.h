// Test helpers of the configuration tests: files held in memory, and the screen
// lines a piece of reading produced.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/source.h"

namespace keldrun::testing {

// name -> contents; records every load, so a test can show that each file is
// read exactly once.
class MemorySource : public ConfigSource {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> loads;
    int load(const std::string& name, bool forUpdate, std::string& contents) override;
    std::string identity(const std::string& name) override;
};

// Runs f with every output level shown on the screen and returns the screen
// lines (UTF-8), one per element.
std::vector<std::string> screenLines(const std::function<void()>& f);

// Joins CR LF after each given line: the line ends of the mail system's files.
std::string crlf(std::initializer_list<const char*> lines);

}  // namespace keldrun::testing
