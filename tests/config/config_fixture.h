// A fresh model, output state and working folder for each configuration test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/readers.h"
#include "memory_source.h"
#include "model/output.h"
#include "model/run_state.h"
#include "model/settings.h"

namespace keldrun::testing {

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Reads main (and SQUISH.CFG / OLDAREAS.CFG when given) from memory and
    // returns the screen lines.
    std::vector<std::string> readMain(const std::string& main);
    std::vector<std::string> readAll(const std::string& main, const std::string& squish,
                                     const std::string& oldAreas = "");

    Settings s;
    RunState run;
    MemorySource files;
    std::string folder;     // the working folder of the test (removed afterwards)

private:
    std::string previous_;
};

// Whether lines contain exactly this line.
bool hasLine(const std::vector<std::string>& lines, const std::string& line);

}  // namespace keldrun::testing
