// The terminal simulator's shipped scenarios for the device channel and the
// file transfer, played against the engine over loopback TCP.
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <string>

#include "Installation.h"
#include "TempDir.h"
#include "engine/Ppad.h"
#include "termsim/Simulator.h"

namespace {

std::string Shipped(const std::string& name) { return std::string(TERMSIM_SCENARIO_DIR) + "/" + name + ".sim"; }

// The device-channel part of a scenario: its lines up to the answer to
// "DEVICECLOSE:", then the end of the operation. The later steps belong to
// commands of other parts of the engine.
std::string DeviceChannelPart(const std::string& path) {
    std::istringstream in(testsupport::TempDir::read(path));
    std::string text, line;
    bool closing = false;
    while (std::getline(in, line)) {
        text += line + "\n";
        if (line.rfind("send DEVICECLOSE:", 0) == 0) closing = true;
        if (closing && line.rfind("expect ", 0) == 0) break;
    }
    return text + "send ENDTR\nexpect OK\n";
}

class ScenarioRun : public ::testing::Test {
protected:
    void SetUp() override { install_.Ini("zudorur.ini", "USEAPPLOG=1\nTIMEOUT=200\nPPAD_IDLE_TO=5000\nNODIALOGS\n"); }

    // Plays the scenario against an engine that sends the start message.
    void Play(termsim::Scenario scenario, const std::string& start) {
        termsim::Options options;
        options.timeoutMs = 3000;
        options.acceptTimeoutMs = 3000;
        termsim::Simulator sim(std::move(scenario), options);
        sim.Start();

        PPAD engine;
        engine.Settings()["ADDR_IP"] = "127.0.0.1";
        engine.Settings()["PORT_IP"] = std::to_string(sim.endpoint().port);
        ASSERT_EQ(engine.EthConnect(), 0);
        EXPECT_EQ(engine.Start(start), 0);
        const termsim::Result result = sim.Wait();
        EXPECT_TRUE(result.ok) << result.message << "\n" << sim.record().Print();
    }

    testsupport::Installation install_;
};

TEST_F(ScenarioRun, OnlinePurchaseReachesTheBankThroughTheDeviceChannel) {
    const std::string path = Shipped("purchase-online");
    Play(termsim::Scenario::Parse(DeviceChannelPart(path), path), "1\x1b" "1\x1b" "643\x1b" "1000\x1b\x1b");
}

TEST_F(ScenarioRun, FileTransferRoundTripsTheFiles) {
    Play(termsim::Scenario::Load(Shipped("file-transfer")), "1\x1b" "1\x1b" "643\x1b" "1000\x1b\x1b");
    EXPECT_EQ(install_.Work("termsim-report.txt"), "line 1\nline 2\n");
}

}  // namespace
