// The cash register's seat for whole operations: libzelvan.so loaded with
// dlopen, one API object, a throw-away installation, the simulated terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "Installation.h"
#include "LoopbackPeer.h"
#include "ZelvanLibrary.h"
#include "orvan/Zelvan.h"
#include "ri/Texts.h"
#include "ScriptedTerminal.h"

namespace operation {

using testsupport::TempDir;

inline std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[8] = {};
    std::strftime(buffer, sizeof buffer, "%y%m%d", &local);
    return buffer;
}

inline const std::string kNoCode = ri::Texts::NoResponseCode.str();
inline std::string Line(const char* format, int a, int b) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

using testsupport::ClosedPort;

class Operation : public ::testing::Test {
protected:
    void SetUp() override {
        install_.Ini("ops.ini", "1=1,1,Purchase\n2=2,2,Cancel\n3=3,3,Refund\n");
        install_.Ini("rc_conv.ini", "3=0\n");
        install_.Ini("rc_res.ini", "0=Approved\n5=Declined\n");
        api_.reset(testsupport::ZelvanFactory()());
    }
    void TearDown() override { api_.reset(); }

    // The main settings: the terminal on TCP at the given port, plus extra
    // lines; without an operator unless the test brings its own dialogs.
    void Configure(int port, const std::string& extra = "", bool operatorPresent = false) {
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(port) +
                                        "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\n"
                                        "USEAPPLOG=1\nRESULT_FILE=rc.txt\nCHEQ_FILE=cheq.txt\n"
                                        "OUTPUT_FILE=output.dat\n" +
                                        (operatorPresent ? "" : "NODIALOGS\n") + extra);
    }

    // Starts the simulated terminal playing the scenario text.
    termsim::Simulator& Simulate(const std::string& scenario, termsim::Options options = {}) {
        return sim_.Play(scenario, options);
    }

    void Purchase(const char* amount = "1000", const char* currency = "643") {
        api_->Set("amount", amount, -1, -1);
        api_->Set("currency", currency, -1, -1);
    }

    std::string Get(const char* name) {
        char buffer[1024] = {};
        const int n = api_->Get(name, buffer, sizeof buffer, -1);
        return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
    }

    void ExpectScenarioRan() { sim_.ExpectRanAsWritten(); }

    testsupport::Installation install_;
    testsupport::Seat seat_{install_};
    std::unique_ptr<Zelvan> api_;
    testsupport::ScriptedTerminal sim_;
};

}  // namespace operation
