// The cash register's seat for dorvixrun: a throw-away installation whose
// LocationPath names the built libdorvix.so, the working folder with the
// launcher's state files, the simulated terminal, and the program started as
// a child process with the request in its environment.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Installation.h"
#include "LoopbackPeer.h"
#include "Program.h"
#include "ScriptedTerminal.h"
#include "ZelvanLibrary.h"
#include "dorvixrun/CancelRecord.h"
#include "termsim/Simulator.h"
#include "termsim/Tlv.h"

namespace dorvixruntest {

using testsupport::TempDir;

// The request of one start: Request("authorize").Receipt("17").
struct Request {
    explicit Request(std::string words) : verbs(std::move(words)) {}
    Request& Amount(std::string text) { amount = std::move(text); return *this; }
    Request& Receipt(std::string text) { receipt = std::move(text); return *this; }
    Request& Refund() { refund = true; return *this; }
    Request& Copies(std::string text) { copies = std::move(text); return *this; }
    Request& NoResponseFile() { respond = false; return *this; }

    std::string verbs;
    std::string amount = "1000";
    std::string receipt;
    bool refund = false;
    std::string copies = "1";
    bool respond = true;  // RESPONSE_FILE_NAME set
};

// The terminal's side of one operation, as the simulator saw it.
struct Connection {
    std::string start;  // the start message
    std::map<std::uint32_t, std::string> requestTags;  // the answer to "GETTAGS:"
    bool beginSent = false;  // the terminal sent "BEGINTR:"
    bool began = false;      // "BEGINTR:" was answered: the terminal carries it out
    bool completed = false;  // "ENDTR" was answered: the operation counts
    bool failed = false;     // the line ended before the scenario did

    std::string Tag(const char* name) const {
        const auto found = requestTags.find(*termsim::TagIdByName(name));
        return found == requestTags.end() ? std::string() : found->second;
    }
    // 0 while no start message came.
    int OperType() const { return std::atoi(start.c_str()); }
};

// Whatever the start message, the terminal reads the request tags back,
// hands over the result tags, prints "ЧЕК №1 / ОДОБРЕНО" in Windows-1251 and
// stores the response code ${RC}. ${RRN} is the RRN it gives.
inline const std::string kTerminal = R"(
match *
send GETTAGS:
match *
send BEGINTR:
expect OK
send-tags SETTAGS:
  pan               hex     411111DDDDDD1111
  auth_code         text    A1B2C3
  auth_code_source  text    1
  rrn               text    ${RRN}
  result_amount     digits  000000001000
end
expect OK
send PRINT:\xD7\xC5\xCA \xB91\n\xCE\xC4\xCE\xC1\xD0\xC5\xCD\xCE
expect OK
send STORERC:${RC}
expect OK
send ENDTR
expect OK
)";

// The receipt above in code page 866, as the spool holds it.
inline const std::string kReceipt866 = "\x97\x85\x8A \xFC" "1\n\x8E\x84\x8E\x81\x90\x85\x8D\x8E\n\n$\n\n";

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RegistryStore(RegistryFile()).SetString(::Registry::Key, "LocationPath",
                                                            testsupport::CopyBesideZelvan(DORVIX_LIBRARY));
        // Found by the INI search in the working folder: no trace on the console.
        install_.Root().write("zelvan.ini", "[Settings]\nConsole=0\n");
        install_.Ini("ops.ini", "1=1,1,Purchase\n2=2,2,Cancel last\n3=3,3,Refund\n4=4,4,Reversal\n6=6,6,Report\n"
                                "7=7,7,End of day\n10=10,10,Short report\n");
        install_.Ini("rc_res.ini", "0=Approved by bank\n5=\xCE\xD2\xCA\xC0\xC7\n998=Not completed\n");
        // The last-operation guard on, as shipped, with a dialogs library
        // that answers nothing on its own (a till without an operator at its
        // screen).
        install_.SetDialogsPath(testsupport::OwnCopy(DIALOGS_LIBRARY));
        Configure(testsupport::ClosedPort());
    }
    void TearDown() override { sim_.Reset(); }

    std::string RegistryFile() const { return install_.Root() / "registry.ini"; }
    std::string Work(const std::string& name) const { return install_.Root() / name; }
    std::string Read(const std::string& name) const { return TempDir::read(Work(name)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Work(name)); }
    std::string Response() const { return Read("response.txt"); }
    std::vector<dorvixrun::CancelRecord> Records(const std::string& name) const {
        return dorvixrun::CancelRecord::Parse(Read(name));
    }
    std::vector<std::string> Rrns(const std::string& name) const {
        std::vector<std::string> rrns;
        for (const auto& record : Records(name)) rrns.push_back(record.Rrn());
        return rrns;
    }

    void Configure(int port, const std::string& extra = "") {
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(port) +
                                        "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\n"
                                        "CHEQ_FILE=cheq.txt\n" +
                                        (guardOffBy_.empty() ? "CANCEL_LAST_OP_AUTO=1\n" : guardOffBy_ + "\n") +
                                        extra);
    }
    // The guard switched off by this line of zudorur.ini.
    void GuardOff(const std::string& line) {
        guardOffBy_ = line;
        Configure(testsupport::ClosedPort());
    }

    // The terminal for the next start: `runs` operations (0: as many as come),
    // each approved (code 0) or declined (code 5).
    termsim::Simulator& Terminal(int runs, const std::string& rrn = "000012345678", int code = 0,
                                 termsim::Record::Listener listener = {}) {
        termsim::Options options;
        options.onRecord = std::move(listener);
        options.loop = runs;
        options.acceptTimeoutMs = 20000;
        options.timeoutMs = 10000;
        auto& sim = sim_.Play(
            termsim::Scenario::Parse(kTerminal, "terminal.sim", {{"RRN", rrn}, {"RC", std::to_string(code)}}),
            options);
        Configure(sim.endpoint().port);
        return sim;
    }
    // Waits for the terminal's runs and returns what it saw.
    std::vector<Connection> Finished() {
        const termsim::Result result = sim_->Wait();
        EXPECT_TRUE(result.ok) << result.message << "\n" << sim_->record().Print();
        return Connections(*sim_);
    }
    static std::vector<Connection> Connections(const termsim::Simulator& sim) {
        std::vector<Connection> connections;
        std::string previous;
        for (const auto& entry : sim.record().Entries()) {
            using Kind = termsim::RecordEntry::Kind;
            if (entry.kind == Kind::Note && entry.bytes.rfind("connection ", 0) == 0) {
                connections.emplace_back();
            } else if (entry.kind == Kind::Received && !connections.empty() && entry.bytes != "NAK") {
                Connection& c = connections.back();
                if (c.start.empty() && previous.empty()) c.start = entry.bytes;
                else if (previous == "GETTAGS:") c.requestTags = termsim::ParseTlv(entry.bytes);
                else if (previous == "ENDTR" && entry.bytes == "OK") c.completed = true;
                else if (previous == "BEGINTR:" && entry.bytes == "OK") c.began = true;
                previous.clear();
                continue;
            }
            if (entry.kind == Kind::Sent) previous = entry.bytes;
            if (entry.kind == Kind::Sent && entry.bytes == "BEGINTR:" && !connections.empty())
                connections.back().beginSent = true;
            if (entry.kind == Kind::Note) previous.clear();
            if (entry.kind == Kind::Note && !connections.empty() && entry.bytes.rfind("FAILED", 0) == 0)
                connections.back().failed = true;
        }
        return connections;
    }

    // Starts dorvixrun in the working folder with the request in its
    // environment; standard output and error are kept.
    std::unique_ptr<testsupport::Program> Start(const Request& request) const {
        testsupport::ProgramOptions options;
        options.unset = {"RESPONSE_FILE_NAME", "PAYMENT_AMOUNT", "PAYMENT_IS_RETURN", "RECEIPT_NUMBER",
                         "VELTA_CHEQ_CNT"};
        if (request.respond) options.env.push_back("RESPONSE_FILE_NAME=" + Work("response.txt"));
        if (!request.amount.empty()) options.env.push_back("PAYMENT_AMOUNT=" + request.amount);
        if (request.refund) options.env.push_back("PAYMENT_IS_RETURN=true");
        if (!request.receipt.empty()) options.env.push_back("RECEIPT_NUMBER=" + request.receipt);
        if (!request.copies.empty()) options.env.push_back("VELTA_CHEQ_CNT=" + request.copies);
        options.directory = install_.Root().path().string();

        std::vector<std::string> argv{DORVIXRUN_EXE};
        std::istringstream verbs(request.verbs);
        for (std::string word; verbs >> word;) argv.push_back(word);
        return std::make_unique<testsupport::Program>(argv, options);
    }
    // Runs dorvixrun to its end; its exit code as the shell shows it. The
    // response file of before is removed first unless it is to stay.
    int Run(const Request& request, bool keepResponse = false) {
        std::error_code ec;
        if (!keepResponse) std::filesystem::remove(Work("response.txt"), ec);
        const auto program = Start(request);
        const int code = program->Wait(240000);
        stderr_ = program->Err();
        return code;
    }
    // What the last run wrote to standard error.
    const std::string& Stderr() const { return stderr_; }

    testsupport::Installation install_;
    testsupport::ScopedEnv root_{"ORVAN_ROOT", install_.Root().dir()};
    testsupport::ScriptedTerminal sim_;
    std::string stderr_;
    std::string guardOffBy_;  // empty: the guard is on
};

// The response file's text.
inline std::string ResponseText(const std::string& code, const std::string& message) {
    return "RESPONSE_CODE=" + code + "\nRESPONSE_MESSAGE=" + message + "\n";
}

}  // namespace dorvixruntest
