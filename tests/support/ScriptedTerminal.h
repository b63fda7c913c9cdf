// The terminal simulator playing a scenario for a test: on a free loopback
// port (or a pseudo-terminal, with options.pty), never waiting for ever for
// the other side, and the check that the scenario ran as written.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "termsim/Simulator.h"

namespace testsupport {

// The usual end of a scenario: response code 0 stored, the operation ended.
inline const std::string kStoreZeroAndEnd = "send STORERC:0\nexpect OK\nsend ENDTR\nexpect OK\n";

class ScriptedTerminal {
public:
    // Starts playing the scenario text.
    termsim::Simulator& Play(const std::string& scenario, termsim::Options options = {}) {
        options.acceptTimeoutMs = 20000;
        sim_ = std::make_unique<termsim::Simulator>(termsim::Scenario::Parse(scenario, "test.sim", {}), options);
        sim_->Start();
        return *sim_;
    }
    void ExpectRanAsWritten() {
        const termsim::Result result = sim_->Wait();
        EXPECT_TRUE(result.ok) << result.message << "\n" << sim_->record().Print();
    }
    termsim::Simulator& operator*() { return *sim_; }
    termsim::Simulator* operator->() { return sim_.get(); }
    void Reset() { sim_.reset(); }

private:
    std::unique_ptr<termsim::Simulator> sim_;
};

}  // namespace testsupport
