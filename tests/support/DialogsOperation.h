// A whole operation through the real engine with a dialogs library: a
// throw-away installation whose DialogsPath names the library, the terminal
// simulator playing a shipped scenario, and the command line of the test
// cash register (tests/fixtures/dialogs_driver, DIALOGS_TILL) that runs the
// operation with this program's copy of libzelvan.so in its own process, so
// that it can have a terminal, a display or neither.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Installation.h"
#include "Program.h"
#include "ScriptedTerminal.h"
#include "ZelvanLibrary.h"
#include "termsim/Simulator.h"

namespace testsupport {

class DialogsOperation {
public:
    DialogsOperation(const std::string& dialogsLibrary, const std::string& scenario) {
        install_.SetDialogsPath(dialogsLibrary);
        install_.Ini("ops.ini", "1=1,1,Purchase\n");
        install_.Ini("rc_conv.ini", "");
        install_.Ini("rc_res.ini", "0=Approved\n");
        termsim::Options options;
        options.acceptTimeoutMs = 30000;
        options.timeoutMs = 30000;
        sim_.Play(ScriptedTerminal::Shipped(scenario), options);
        Configure("OPERATION_INI_FILE=ops.ini\n");
    }
    // The main settings: the simulator's address and the lines of extra.
    void Configure(const std::string& extra) {
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim_->endpoint().port) +
                                        "\nTIMEOUT=300\nPPAD_IDLE_TO=60000\n" + extra);
    }

    const TempDir& Root() const { return install_.Root(); }
    std::string RegistryEnv() const { return std::string("ORVAN_REGISTRY=") + std::getenv("ORVAN_REGISTRY"); }
    // The command line that runs the operation.
    std::vector<std::string> Command(int operation = 1) const {
        return {DIALOGS_TILL, ZelvanLibraryPath(), std::to_string(operation), Root() / "till.results", Root().dir()};
    }
    // The operation's result once the till wrote it ("" until then).
    std::string Rc() const { return Result("rc"); }
    // A line "name\tvalue" of the till's results ("" until written).
    std::string Result(const std::string& name) const {
        const std::string text = "\n" + TempDir::read(Root() / "till.results");
        const auto at = text.find("\n" + name + "\t");
        if (at == std::string::npos) return {};
        const auto start = at + name.size() + 2;
        return text.substr(start, text.find('\n', start) - start);
    }
    bool Finished(int timeoutMs = 60000) const {
        return WaitUntil([&] { return !Rc().empty(); }, timeoutMs);
    }
    termsim::Result Wait() { return sim_->Wait(); }
    std::string Record() const { return sim_->record().Print(); }
    // What the cash register answered to the first command that begins with prefix.
    std::string AnswerTo(const std::string& prefix) const { return sim_.AnswerTo(prefix); }

private:
    Installation install_;
    ScriptedTerminal sim_;
};

}  // namespace testsupport
