// A throw-away installation whose terminal is the simulator playing one of
// the shipped scenarios, reached over loopback TCP by libdorvix.so and
// libzelvan.so of the build; the current folder is the installation's
// while the object lives (the INI search starts there).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Installation.h"
#include "termsim/Simulator.h"

namespace veltatest {

class TerminalSetup {
public:
    explicit TerminalSetup(const std::string& scenario) {
        termsim::Options options;
        options.acceptTimeoutMs = 30000;
        sim_ = std::make_unique<termsim::Simulator>(
            termsim::Scenario::Load(std::string(SCENARIO_DIR) + "/" + scenario + ".sim"), options);
        sim_->Start();
        install_.Root().write("zelvan.ini", "[Settings]\nConsole=0\n");
        install_.Ini("ops.ini", "1=1,1,Purchase\n98=98,1,File exchange\n99=99,1,Service menu\n");
        install_.Ini("rc_conv.ini", "3=0\n");
        install_.Ini("rc_res.ini", "0=Approved\n");
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim_->endpoint().port) +
                                        "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\nNODIALOGS\n");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(install_.Root().path());
    }
    ~TerminalSetup() {
        sim_.reset();
        std::filesystem::current_path(previous_);
    }

    testsupport::Installation& Install() { return install_; }
    std::string Root() const { return install_.Root().dir(); }
    // Waits for the scenario's end; ok when it ran as written.
    termsim::Result Wait() { return sim_->Wait(); }
    std::string Record() const { return sim_->record().Print(); }

private:
    testsupport::Installation install_;
    testsupport::ScopedEnv root_{"ORVAN_ROOT", install_.Root().dir()};
    std::unique_ptr<termsim::Simulator> sim_;
    std::filesystem::path previous_;
};

}  // namespace veltatest
