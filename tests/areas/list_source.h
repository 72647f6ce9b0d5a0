// Uplinks' area lists held in memory for the tests that load them; counts the
// loads, so that a test can see a list read once.
#pragma once

#include <cerrno>
#include <map>
#include <string>

#include "config/source.h"

namespace keldrun {

class ListSource : public ConfigSource {
public:
    std::map<std::string, std::string> files;
    int loads = 0;
    int load(const std::string& name, bool, std::string& contents) override {
        ++loads;
        auto it = files.find(name);
        if (it == files.end()) return ENOENT;
        contents = it->second;
        return 0;
    }
    std::string identity(const std::string& name) override {
        return files.count(name) ? name : std::string();
    }
};

}  // namespace keldrun
