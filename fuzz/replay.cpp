// A shop's operation log and trace, turned into a replay scenario: whatever
// the files hold, the converter either refuses them with a line or writes a
// scenario that the scenario reader accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "termsim/LogReading.h"
#include "termsim/Replay.h"
#include "termsim/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The log, then (after a form feed on a line of its own) the trace.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n\f\n");
    const std::string_view log = input.substr(0, split);
    const std::string_view trace = split == std::string_view::npos ? std::string_view() : input.substr(split + 3);
    try {
        const termsim::OperationLog read = termsim::ReadOperationLog(log, "shop.log");
        const auto frames = termsim::ReadTraceFrames(trace);
        const std::string scenario = termsim::ScenarioFromLog(read, trace.empty() ? nullptr : &frames, {});
        try {
            termsim::Scenario::Parse(scenario, "replay.sim");
        } catch (const termsim::ScenarioError&) {
            std::abort();  // a scenario that --check would refuse
        }
    } catch (const termsim::LogError&) {
    }
    return 0;
}
