// The terminal simulator playing a scenario for a test: on a free loopback
// port (or a pseudo-terminal, with options.pty), never waiting for ever for
// the other side, and the check that the scenario ran as written.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "termsim/Simulator.h"

namespace testsupport {

// The usual end of a scenario: response code 0 stored, the operation ended.
inline const std::string kStoreZeroAndEnd = "send STORERC:0\nexpect OK\nsend ENDTR\nexpect OK\n";

class ScriptedTerminal {
public:
    // Starts playing the scenario text.
    termsim::Simulator& Play(const std::string& scenario, termsim::Options options = {}) {
        return Play(termsim::Scenario::Parse(scenario, "test.sim", {}), std::move(options));
    }
    // Unless the options say otherwise, it waits 20 s for the other side.
    termsim::Simulator& Play(termsim::Scenario scenario, termsim::Options options = {}) {
        if (options.acceptTimeoutMs < 0) options.acceptTimeoutMs = 20000;
        sim_ = std::make_unique<termsim::Simulator>(std::move(scenario), std::move(options));
        sim_->Start();
        return *sim_;
    }
    // A scenario shipped with termsim, by name.
    static termsim::Scenario Shipped(const std::string& name) {
        return termsim::Scenario::Load(std::string(SCENARIO_DIR) + "/" + name + ".sim");
    }
    void ExpectRanAsWritten() {
        const termsim::Result result = sim_->Wait();
        EXPECT_TRUE(result.ok) << result.message << "\n" << sim_->record().Print();
    }
    // The cash register's answer to the first command of the terminal that
    // begins with prefix (NAK frames passed over).
    std::string AnswerTo(const std::string& prefix) const {
        bool asked = false;
        for (const auto& entry : sim_->record().Entries()) {
            using Kind = termsim::RecordEntry::Kind;
            if (entry.kind == Kind::Sent && !asked) asked = entry.bytes.rfind(prefix, 0) == 0;
            else if (entry.kind == Kind::Received && asked && entry.bytes != "NAK") return entry.bytes;
        }
        return "<none>";
    }

    termsim::Simulator& operator*() { return *sim_; }
    termsim::Simulator* operator->() { return sim_.get(); }
    const termsim::Simulator* operator->() const { return sim_.get(); }
    void Reset() { sim_.reset(); }

private:
    std::unique_ptr<termsim::Simulator> sim_;
};

}  // namespace testsupport
