// A throw-away installation whose terminal is the simulator playing one of
// the shipped scenarios, reached over loopback TCP by this program's copies
// of libdorvix.so and libzelvan.so; the current folder is the installation's
// while the object lives (the INI search starts there).
#pragma once

#include <string>

#include "Installation.h"
#include "ScriptedTerminal.h"
#include "ZelvanLibrary.h"

namespace veltatest {

// This program's copy of the test library with ProcessOw and FileProcess,
// with the copies of libdorvix.so and libzelvan.so beside it.
inline std::string FileProcessLibrary() {
    testsupport::CopyBesideZelvan(DORVIX_LIBRARY);
    return testsupport::OwnCopy(FILE_PROCESS_LIBRARY);
}

class TerminalSetup {
public:
    explicit TerminalSetup(const std::string& scenario) {
        auto& sim = sim_.Play(testsupport::ScriptedTerminal::Shipped(scenario));
        install_.Ini("ops.ini", "1=1,1,Purchase\n98=98,1,File exchange\n99=99,1,Service menu\n");
        install_.Ini("rc_conv.ini", "3=0\n");
        install_.Ini("rc_res.ini", "0=Approved\n");
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                        "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\nNODIALOGS\n");
    }

    testsupport::Installation& Install() { return install_; }
    std::string Root() const { return install_.Root().dir(); }
    // Waits for the scenario's end; ok when it ran as written.
    termsim::Result Wait() { return sim_->Wait(); }
    std::string Record() const { return sim_->record().Print(); }

private:
    testsupport::Installation install_;
    testsupport::Seat seat_{install_};
    testsupport::ScriptedTerminal sim_;
};

}  // namespace veltatest
