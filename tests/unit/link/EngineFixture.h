// An engine whose operation log goes into the test's own folder, with access
// to the link for the tests of the primitives.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "LoopbackPeer.h"
#include "TempDir.h"
#include "engine/Frame.h"
#include "engine/Ppad.h"

class TestEngine : public PPAD {
public:
    using PPAD::link_;
    using PPAD::PPAD;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.Log().SetPath(dir_.dir() + "Logs/", 770, 0);
        engine_.Settings()["TIMEOUT"] = "200";
        engine_.Settings()["NODIALOGS"] = "";
    }

    // Connects the engine to the peer over loopback TCP.
    void ConnectToPeer() {
        engine_.Settings()["ADDR_IP"] = "127.0.0.1";
        engine_.Settings()["PORT_IP"] = std::to_string(peer_.port());
        ASSERT_EQ(engine_.EthConnect(), 0);
        ASSERT_TRUE(peer_.Accept());
    }

    // The whole operation log written so far.
    std::string OperationLog() {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "Logs"))
            all += testsupport::TempDir::read(entry.path().string());
        return all;
    }

    testsupport::TempDir dir_;
    testsupport::LoopbackPeer peer_;
    Tags tags_;
    TestEngine engine_{&tags_};
};
