// An engine in its own installation, linked to a loopback peer that plays the
// terminal: a test sends the terminal's commands through ProcessCommand and
// reads the answer frame the terminal would get.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Installation.h"
#include "LoopbackPeer.h"
#include "TempDir.h"
#include "engine/Ppad.h"

namespace devicetest {

class Engine : public PPAD {
public:
    using PPAD::dialog_;
    using PPAD::PPAD;
};

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_.Ini("zudorur.ini", Settings());
        engine_ = std::make_unique<Engine>(&tags_);
        engine().Settings()["ADDR_IP"] = "127.0.0.1";
        engine().Settings()["PORT_IP"] = std::to_string(terminal_.port());
        ASSERT_EQ(engine().EthConnect(), 0);
        ASSERT_TRUE(terminal_.Accept());
    }

    // The contents of "zudorur.ini" for the engine.
    virtual std::string Settings() const { return "USEAPPLOG=1\nTIMEOUT=200\nNODIALOGS\n"; }

    // Serves one command of the terminal and returns the answer it got.
    std::string Command(const std::string& message) {
        engine().ProcessCommand(message);
        return terminal_.ReadFrame(3000);
    }

    Engine& engine() { return *engine_; }
    std::string OperationLog() const { return install_.OperationLogs(); }

    testsupport::Installation install_;
    testsupport::LoopbackPeer terminal_;
    Tags tags_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace devicetest
