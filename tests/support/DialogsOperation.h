// A whole operation through the real engine with a dialogs library: a
// throw-away installation whose DialogsPath names the library, the terminal
// simulator playing a shipped scenario, and the command line of the test
// cash register (tests/fixtures/dialogs_driver, DIALOGS_TILL) that runs the
// operation with libzelvan.so (ZELVAN_LIBRARY) in its own process, so that
// it can have a terminal, a display or neither.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Installation.h"
#include "Programs.h"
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
        sim_ = std::make_unique<termsim::Simulator>(
            termsim::Scenario::Load(std::string(SCENARIO_DIR) + "/" + scenario + ".sim"), options);
        sim_->Start();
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
        return {DIALOGS_TILL, ZELVAN_LIBRARY, std::to_string(operation), Root() / "till.results", Root().dir()};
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
    std::string AnswerTo(const std::string& prefix) const {
        const auto entries = sim_->record().Entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].kind != termsim::RecordEntry::Kind::Sent || entries[i].bytes.rfind(prefix, 0) != 0)
                continue;
            for (std::size_t j = i + 1; j < entries.size(); ++j)
                if (entries[j].kind == termsim::RecordEntry::Kind::Received) return entries[j].bytes;
        }
        return "<none>";
    }

private:
    Installation install_;
    std::unique_ptr<termsim::Simulator> sim_;
};

}  // namespace testsupport
