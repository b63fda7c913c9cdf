// The engine on loopback, linked before each test: a test sends the
// terminal's commands and reads the answers the terminal got.
#pragma once

#include <string>

#include "EngineFixture.h"

namespace devicetest {

class TerminalTest : public testsupport::EngineTest {
protected:
    void SetUp() override { Start(); }
    std::string Command(const std::string& message) { return Ask(message, 3000); }
};

}  // namespace devicetest
