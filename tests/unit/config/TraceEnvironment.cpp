// Every table writes to the process-wide trace. The tests register it first,
// in a folder of their own, so nothing is written beside the test program
// and the tests can read what was traced.
#include "TraceEnvironment.h"

#include "log/Trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

std::string folder;

class TraceEnvironment : public testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvan-config-trace-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        folder = pattern;
        ri::Trace::Get(TraceFile(), ri::Trace::LEVEL_DEBUG, ri::Trace::LEVEL_ERROR);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

[[maybe_unused]] const auto* const environment = testing::AddGlobalTestEnvironment(new TraceEnvironment);

}  // namespace

std::string TraceFile() { return folder + "/config-test.log"; }
