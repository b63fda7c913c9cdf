// The terminal simulator's shipped scenarios for the device channel and the
// file transfer, played against the engine over loopback TCP.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"
#include "termsim/Simulator.h"

namespace {

std::string Shipped(const std::string& name) { return std::string(SCENARIO_DIR) + "/" + name + ".sim"; }

class ScenarioRun : public testsupport::EngineTest {
protected:
    void SetUp() override { Build("PPAD_IDLE_TO=5000\n"); }

    // Plays the scenario against an engine that sends the start message.
    void Play(termsim::Scenario scenario, const std::string& start) {
        termsim::Options options;
        options.timeoutMs = 3000;
        options.acceptTimeoutMs = 3000;
        termsim::Simulator sim(std::move(scenario), options);
        sim.Start();

        engine().Settings()["ADDR_IP"] = "127.0.0.1";
        engine().Settings()["PORT_IP"] = std::to_string(sim.endpoint().port);
        ASSERT_TRUE(testsupport::OpenTcpLink(engine()));
        EXPECT_EQ(engine().Start(start), 0);
        const termsim::Result result = sim.Wait();
        EXPECT_TRUE(result.ok) << result.message << "\n" << sim.record().Print();
    }
};

TEST_F(ScenarioRun, OnlinePurchaseReachesTheBankThroughTheDeviceChannel) {
    Play(termsim::Scenario::Load(Shipped("purchase-online")), "1\x1b" "1\x1b" "643\x1b" "1000\x1b\x1b");
}

TEST_F(ScenarioRun, FileTransferRoundTripsTheFiles) {
    Play(termsim::Scenario::Load(Shipped("file-transfer")), "1\x1b" "1\x1b" "643\x1b" "1000\x1b\x1b");
    EXPECT_EQ(install_.Work("termsim-report.txt"), "line 1\nline 2\n");
}

}  // namespace
