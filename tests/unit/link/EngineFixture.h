// An engine whose operation log goes into the test's own folder, with access
// to the link for the tests of the primitives.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "Installation.h"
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
        install_.Ini("zudorur.ini", "USEAPPLOG=1\nTIMEOUT=200\nNODIALOGS\n");
        engine_ = std::make_unique<TestEngine>(&tags_);
    }

    // Connects the engine to the peer over loopback TCP.
    void ConnectToPeer() {
        engine().Settings()["ADDR_IP"] = "127.0.0.1";
        engine().Settings()["PORT_IP"] = std::to_string(peer_.port());
        ASSERT_EQ(engine().EthConnect(), 0);
        ASSERT_TRUE(peer_.Accept());
    }

    TestEngine& engine() { return *engine_; }
    std::string OperationLog() const { return install_.OperationLogs(); }

    testsupport::Installation install_;
    testsupport::LoopbackPeer peer_;
    Tags tags_;
    std::unique_ptr<TestEngine> engine_;
};
