// What each front end tells the till is what the terminal did.
//
// One table: the terminal's ways of ending a purchase (approved, declined,
// the line dropped right after "BEGINTR:", dropped or silent after it
// approved) against every front end a till uses (the library's API, its
// result files, termprobe, dorvixrun, zelvancon, the Python package, the
// gateway). The terminal is termsim's terminal mode, which keeps the ledger
// of the money it moved. Each cell pays once with the behaviour, reads what
// the front end says where its till reads it, then pays a second time (an
// approved purchase: whatever the system settles before it runs, settles
// there), and compares: the first payment counts as paid for the till
// exactly when the ledger still holds its money, the second is paid and held
// once, and nothing else is held.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Installation.h"
#include "Program.h"
#include "TempDir.h"
#include "ZelvanLibrary.h"
#include "orvan/Zelvan.h"
#include "termsim/Terminal.h"

namespace {

using testsupport::TempDir;
using Json = nlohmann::json;

enum class View { Paid, NotPaid, Unknown, NoAnswer };

const char* Name(View view) {
    switch (view) {
        case View::Paid: return "paid";
        case View::NotPaid: return "not paid";
        case View::Unknown: return "unknown";
        case View::NoAnswer: return "no answer";
    }
    return "?";
}

// How the terminal ends the first purchase: the amount's minor digits pick it.
struct Behaviour {
    const char* name;
    const char* amount;  // minor units
};
const Behaviour kBehaviours[] = {
    {"approved", "1000"},
    {"declined", "1051"},
    {"dropped after BEGINTR", "1091"},
    {"dropped after an approval", "1092"},
    {"silent after an approval and its tags", "1093"},
    {"silent after an approving code", "1094"},
};

enum class FrontEnd { Api, ResultFiles, Termprobe, Dorvixrun, Zelvancon, Python, Gateway };
const FrontEnd kFrontEnds[] = {FrontEnd::Api,       FrontEnd::ResultFiles, FrontEnd::Termprobe, FrontEnd::Dorvixrun,
                               FrontEnd::Zelvancon, FrontEnd::Python,      FrontEnd::Gateway};
const char* Name(FrontEnd f) {
    switch (f) {
        case FrontEnd::Api: return "Api";
        case FrontEnd::ResultFiles: return "ResultFiles";
        case FrontEnd::Termprobe: return "Termprobe";
        case FrontEnd::Dorvixrun: return "Dorvixrun";
        case FrontEnd::Zelvancon: return "Zelvancon";
        case FrontEnd::Python: return "Python";
        case FrontEnd::Gateway: return "Gateway";
    }
    return "?";
}

void PrintTo(const Behaviour& b, std::ostream* os) { *os << b.name; }
void PrintTo(FrontEnd f, std::ostream* os) { *os << Name(f); }

// A response code as a till reads it: "000" (or 0) is paid.
View ByCode(const std::string& code) {
    if (code.empty()) return View::NoAnswer;
    return std::stol(code) == 0 ? View::Paid : View::NotPaid;
}

// "NAME=value" of a file of such lines.
std::string Value(const std::string& text, const std::string& name) {
    const std::size_t at = text.find(name + "=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + name.size() + 1;
    return text.substr(from, text.find('\n', from) - from);
}
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

constexpr const char* kToken = "matrix-token-0123456789abcdef";

class Seat : public ::testing::Test {
protected:
    void SetUp() override {
        termsim::Options options;
        options.timeoutMs = 10000;
        options.onRecord = [this](const termsim::RecordEntry& entry) { Heard(entry); };
        terminal_ = std::make_unique<termsim::Terminal>(options, termsim::TerminalOptions{.paceMs = 0, .ledgerFile = ""});
        terminal_->Start();
        const std::string port = std::to_string(terminal_->endpoint().port);

        // The installation as shipped: the guard on and cancelling without
        // asking, the terminal dialogs library answering as an absent
        // operator; a terminal that falls silent is given up after 1.5 s.
        install_.SetDialogsPath(testsupport::OwnCopy(TTY_DIALOGS_LIBRARY));
        platform::RegistryStore(install_.Root() / "registry.ini")
            .SetString(Registry::Key, "LocationPath", testsupport::CopyBesideZelvan(DORVIX_LIBRARY));
        const std::string shipped = SHIPPED_CONFIGURATION;
        for (const char* table : {"ops.ini", "rc_res.ini", "rc_conv.ini"})
            install_.Ini(table, TempDir::read(shipped + table));
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + port +
                                        "\nTIMEOUT=300\nPPAD_IDLE_TO=1500\nOPERATION_INI_FILE=ops.ini\n"
                                        "RC_RESOLVE_FILE=rc_res.ini\nRC_CONVERT_FILE=rc_conv.ini\n"
                                        "CANCEL_LAST_OP_AUTO=1\nRESULT_FILE=rc.txt\nCHEQ_FILE=cheq.txt\n"
                                        "OUTPUT_FILE=output.dat\nVAR_ENV_FILE=env.txt\n");
        install_.Root().write("zelvan.ini", "[Settings]\nConsole=0\n");
        // zelvancon keeps its own copy of the settings beside it.
        till_ = install_.Root() / "till/";
        std::filesystem::create_directories(till_);
        std::filesystem::create_symlink(ZELVANCON_EXE, till_ + "zelvancon");
        install_.Root().write("till/ops.ini", TempDir::read(shipped + "ops.ini"));
        install_.Root().write("till/zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + port +
                                                      "\nTIMEOUT=300\nPPAD_IDLE_TO=1500\nRESULT_FILE=rc.txt\n");
        std::filesystem::create_directories(install_.Root() / "launcher");
    }

    // Each frame the terminal records; the kill test kills the till here.
    virtual void Heard(const termsim::RecordEntry&) {}

    void TearDown() override {
        if (gateway_) {
            gateway_->Signal(SIGTERM);
            gateway_->Wait(20000);
        }
    }

    // The till pays amount through the front end; what it is told.
    View Pay(FrontEnd frontEnd, const std::string& amount, int nth) {
        switch (frontEnd) {
            case FrontEnd::Api: return ByApi(amount, false);
            case FrontEnd::ResultFiles: return ByApi(amount, true);
            case FrontEnd::Termprobe: return ByTermprobe(amount);
            case FrontEnd::Dorvixrun: return ByDorvixrun(amount, nth);
            case FrontEnd::Zelvancon: return ByZelvancon(amount);
            case FrontEnd::Python: return ByPython(amount);
            case FrontEnd::Gateway: return ByGateway(amount, nth);
        }
        return View::NoAnswer;
    }

    View ByApi(const std::string& amount, bool files) {
        const testsupport::ScopedCurrentPath here(install_.Root().dir());
        std::unique_ptr<Zelvan> api(testsupport::ZelvanFactory()());
        api->Set("amount", amount.c_str(), -1, -1);
        api->Set("currency", "643", -1, -1);
        const int result = api->Run(1);
        if (!files) return result < 0 ? View::NotPaid : ByCode(std::to_string(result));
        // The result, output and environment files must agree.
        const std::string rc = FirstLine(install_.Exchange("rc.txt"));
        const std::string output = FirstLine(install_.Exchange("output.dat"));
        const std::string env = Value(install_.Work("env.txt"), "RESPONSE_CODE");
        if (!output.empty()) {
            EXPECT_EQ(output, rc);
        }
        if (!env.empty()) {
            EXPECT_EQ(env, rc);
        }
        return ByCode(rc);
    }

    View ByTermprobe(const std::string& amount) {
        std::filesystem::remove(install_.ExchangeDir() + "output.dat");
        testsupport::ProgramOptions options;
        options.newSession = true;
        options.directory = install_.Root().dir();
        testsupport::Program probe({TERMPROBE_EXE, "/o1", "/a" + amount, "/c643"}, options);
        EXPECT_EQ(probe.Wait(60000), 0) << probe.Err();
        return ByCode(FirstLine(install_.Exchange("output.dat")));
    }

    View ByDorvixrun(const std::string& amount, int nth) {
        const std::string folder = install_.Root() / "launcher";
        const auto run = [&](const std::string& verb) {
            testsupport::ProgramOptions options;
            options.newSession = true;
            options.directory = folder;
            options.unset = {"PAYMENT_IS_RETURN", "VELTA_CHEQ_CNT"};
            options.env = {"RESPONSE_FILE_NAME=" + folder + "/response.txt", "PAYMENT_AMOUNT=" + amount,
                           "RECEIPT_NUMBER=" + std::to_string(nth)};
            testsupport::Program launcher({DORVIXRUN_EXE, verb}, options);
            EXPECT_EQ(launcher.Wait(60000), 0) << launcher.Err();
            return Value(TempDir::read(folder + "/response.txt"), "RESPONSE_CODE");
        };
        const View view = ByCode(run("authorize"));
        // A till commits what it was told was paid.
        if (view == View::Paid) run("commit");
        return view;
    }

    View ByZelvancon(const std::string& amount) {
        testsupport::ProgramOptions options;
        options.newSession = true;
        options.directory = till_;
        testsupport::Program client({till_ + "zelvancon", "/o1", "/a" + amount, "/c643"}, options);
        EXPECT_EQ(client.Wait(60000), 0) << client.Err();
        return ByCode(Value(TempDir::read(till_ + "var.env"), "RESPONSE_CODE"));
    }

    View ByPython(const std::string& amount) {
        testsupport::ProgramOptions options;
        options.newSession = true;
        options.directory = install_.Root().dir();
        options.env = {std::string("PYTHONPATH=") + PYTHON_PACKAGE, "PYTHONDONTWRITEBYTECODE=1"};
        testsupport::Program python({PYTHON_EXE, "-c",
                                     "import orvan\n"
                                     "with orvan.Terminal() as t:\n"
                                     "    print(t.purchase(" + amount + ", currency='643').outcome)\n"},
                                    options);
        EXPECT_EQ(python.Wait(60000), 0) << python.Err();
        const std::string outcome = FirstLine(python.Out());
        if (outcome.empty()) return View::NoAnswer;
        return outcome == "approved" ? View::Paid : View::NotPaid;
    }

    View ByGateway(const std::string& amount, int nth) {
        if (!gateway_) StartGateway();
        httplib::Headers headers{{"Idempotency-Key", "pay-" + std::to_string(nth)}};
        const auto started = client_->Post("/v1/operations", headers,
                                           R"({"operation":1,"amount":)" + amount + R"(,"currency":"643"})",
                                           "application/json");
        if (!started || (started->status != 201 && started->status != 200)) return View::NoAnswer;
        const std::string id = Json::parse(started->body).value("id", "");
        Json view;
        testsupport::WaitUntil([&] {
            const auto read = client_->Get(("/v1/operations/" + id).c_str());
            if (!read) return false;
            view = Json::parse(read->body, nullptr, false);
            const std::string state = view.value("state", "");
            return state != "running" && state != "awaiting_operator";
        }, 60000);
        const std::string state = view.value("state", "");
        if (state == "unknown") return View::Unknown;
        if (state == "failed") return View::NotPaid;
        if (state != "done") return View::NoAnswer;
        return view["result"].value("approved", false) ? View::Paid : View::NotPaid;
    }

    void StartGateway() {
        install_.Root().write("token", std::string(kToken) + "\n");
        const std::string config = install_.Root().write(
            "gateway.conf", "registry = " + install_.Root().dir() + "registry.ini\nroot = " + install_.Root().dir() +
                                "\nlibrary = " + testsupport::ZelvanLibraryPath() +
                                "\nlisten = 127.0.0.1:0\ntoken_file = " + install_.Root().dir() +
                                "token\njournal = " + install_.Root().dir() + "journal/journal.sqlite\n"
                                "status_interval = 0\n");
        gateway_ = std::make_unique<testsupport::Program>(std::vector<std::string>{GATEWAY_EXE, "--config", config});
        const std::string line = gateway_->Line(20000);
        ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line << gateway_->Err();
        client_ = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(line.substr(line.rfind(':') + 1)));
        client_->set_read_timeout(60, 0);
        client_->set_bearer_token_auth(kToken);
    }

    testsupport::Installation install_;
    testsupport::ScopedEnv root_{"ORVAN_ROOT", install_.Root().dir()};
    std::unique_ptr<termsim::Terminal> terminal_;
    std::string till_;
    std::unique_ptr<testsupport::Program> gateway_;
    std::unique_ptr<httplib::Client> client_;
};

class Outcomes : public Seat, public ::testing::WithParamInterface<std::tuple<Behaviour, FrontEnd>> {};

TEST_P(Outcomes, TheTillIsToldWhatTheTerminalDid) {
    const auto& [behaviour, frontEnd] = GetParam();
#ifdef ORVAN_NO_PYTHON
    if (frontEnd == FrontEnd::Python) GTEST_SKIP() << "the interpreter cannot load libraries built with a sanitizer";
#endif
    const View first = Pay(frontEnd, behaviour.amount, 1);
    const View second = Pay(frontEnd, "1000", 2);
    ASSERT_TRUE(terminal_->WaitSettled(30000));
    const termsim::Ledger ledger = terminal_->ledger();

    std::vector<const termsim::LedgerEntry*> purchases;
    for (const auto& entry : ledger.operations)
        if (entry.kind == "purchase") purchases.push_back(&entry);
    std::string record;
    for (const auto& entry : ledger.operations)
        record += std::to_string(entry.seq) + " " + entry.kind + " " + entry.amount + " " + entry.answer +
                  (entry.StillCharged() ? " held" : "") + "\n";
    ASSERT_EQ(purchases.size(), 2u) << record;

    const View held = purchases[0]->StillCharged() ? View::Paid : View::NotPaid;
    EXPECT_EQ(std::string(Name(first)), Name(held)) << "first payment\n" << record;
    EXPECT_EQ(std::string(Name(second)), Name(View::Paid)) << "second payment\n" << record;
    EXPECT_TRUE(purchases[1]->StillCharged()) << record;
    // Nothing else holds money: no payment taken twice, no earlier one
    // cancelled in its place.
    EXPECT_EQ(ledger.StillCharged().size(), std::size_t(held == View::Paid ? 2 : 1)) << record;
}

// The front end killed at a random moment of the terminal's exchange (when
// the terminal has read the till's n-th frame on the line, so at every step
// of the protocol, the guard's cancellation included), again and again, each
// time with an amount of its own; then one payment that runs through. What
// the till reads afterwards (the program's answer, or the library's result
// file when the program died first; the gateway's after its restart) is
// paid exactly for the payments whose money the terminal still holds.
//
// zelvancon has no place here: it settles nothing unasked (the operator at
// its screen is asked at the next start), so a payment killed in the middle
// is what the operator then decides.
class Kills : public Seat, public ::testing::WithParamInterface<FrontEnd> {
protected:
    void Heard(const termsim::RecordEntry& entry) override {
        using Kind = termsim::RecordEntry::Kind;
        if (entry.kind == Kind::Note && entry.bytes.rfind("connection ", 0) == 0) heardOnLine_ = 0;
        if (entry.kind != Kind::Received || entry.bytes == "NAK") return;
        if (++heardOnLine_ == killAt_ && victim_ > 0) {
            ::kill(victim_, SIGKILL);
            killed_ = true;
        }
    }

    // Runs the till's payment with the child's pid published for the kill.
    View Killable(FrontEnd frontEnd, const std::string& amount, int nth) {
        if (frontEnd == FrontEnd::Gateway) {
            if (!gateway_) StartGateway();
            victim_ = gateway_->Pid();
            httplib::Headers headers{{"Idempotency-Key", "pay-" + std::to_string(nth)}};
            const auto started = client_->Post("/v1/operations", headers,
                                               R"({"operation":1,"amount":)" + amount + R"(,"currency":"643"})",
                                               "application/json");
            const std::string id = started && started->status == 201 ? Json::parse(started->body).value("id", "")
                                                                     : std::string();
            testsupport::WaitUntil([&] {
                if (killed_) return true;
                const auto read = client_->Get(("/v1/operations/" + id).c_str());
                if (!read) return killed_.load();
                const std::string state = Json::parse(read->body, nullptr, false).value("state", "");
                return state != "running" && state != "awaiting_operator";
            }, 60000);
            victim_ = 0;
            if (killed_) {
                gateway_->Wait(20000);
                gateway_.reset();
                StartGateway();  // settles what the killed one left open
            }
            if (id.empty()) return View::NoAnswer;
            const auto read = client_->Get(("/v1/operations/" + id).c_str());
            if (!read) return View::NoAnswer;
            const Json view = Json::parse(read->body, nullptr, false);
            const std::string state = view.value("state", "");
            if (state == "unknown") return View::Unknown;
            if (state == "failed") return View::NotPaid;
            if (state != "done") return View::NoAnswer;
            return view["result"].value("approved", false) ? View::Paid : View::NotPaid;
        }
        std::vector<std::string> argv;
        testsupport::ProgramOptions options;
        options.newSession = true;
        options.directory = install_.Root().dir();
        const std::string folder = install_.Root() / "launcher";
        if (frontEnd == FrontEnd::Termprobe) {
            std::filesystem::remove(install_.ExchangeDir() + "output.dat");
            argv = {TERMPROBE_EXE, "/o1", "/a" + amount, "/c643"};
        } else if (frontEnd == FrontEnd::Dorvixrun) {
            options.directory = folder;
            options.unset = {"PAYMENT_IS_RETURN", "VELTA_CHEQ_CNT"};
            options.env = {"RESPONSE_FILE_NAME=" + folder + "/response.txt", "PAYMENT_AMOUNT=" + amount,
                           "RECEIPT_NUMBER=" + std::to_string(nth)};
            argv = {DORVIXRUN_EXE, "authorize"};
        } else {
            options.env = {std::string("PYTHONPATH=") + PYTHON_PACKAGE, "PYTHONDONTWRITEBYTECODE=1"};
            argv = {PYTHON_EXE, "-c",
                    "import orvan\nwith orvan.Terminal() as t:\n    print(t.purchase(" + amount +
                        ", currency='643').outcome, flush=True)\n"};
        }
        testsupport::Program till(argv, options);
        victim_ = till.Pid();
        till.Wait(60000);
        victim_ = 0;
        std::string out = till.Out();
        View view = View::NoAnswer;
        if (frontEnd == FrontEnd::Termprobe) {
            const std::string code = FirstLine(install_.Exchange("output.dat"));
            if (!code.empty()) view = ByCode(code);
        } else if (frontEnd == FrontEnd::Dorvixrun) {
            const std::string code = Value(TempDir::read(folder + "/response.txt"), "RESPONSE_CODE");
            if (!code.empty()) view = ByCode(code);
            if (view == View::Paid) {
                killAt_ = 0;
                options.env.back() = "RECEIPT_NUMBER=" + std::to_string(nth);
                testsupport::Program commit({DORVIXRUN_EXE, "commit"}, options);
                commit.Wait(60000);
            }
        } else if (!FirstLine(out).empty()) {
            view = FirstLine(out) == "approved" ? View::Paid : View::NotPaid;
        }
        // A program killed before it answered leaves the till the library's
        // result file, which holds the terminal's code from its end of the
        // operation on (not completed until then).
        if (view == View::NoAnswer && frontEnd != FrontEnd::Dorvixrun) {
            const std::string code = FirstLine(install_.Exchange("rc.txt"));
            if (!code.empty()) view = ByCode(code);
        }
        return view;
    }

    std::atomic<pid_t> victim_{0};
    std::atomic<int> killAt_{0};
    std::atomic<bool> killed_{false};
    int heardOnLine_ = 0;
};

TEST_P(Kills, WhatTheTillReadsAfterAKillIsWhatTheTerminalHolds) {
    const FrontEnd frontEnd = GetParam();
#ifdef ORVAN_NO_PYTHON
    if (frontEnd == FrontEnd::Python) GTEST_SKIP() << "the interpreter cannot load libraries built with a sanitizer";
#endif
    constexpr int kRounds = 14;
    std::mt19937 random(20261214u + unsigned(frontEnd));
    std::map<std::string, View> told;  // by amount text as the terminal sees it
    int kills = 0;
    for (int round = 0; round <= kRounds; ++round) {
        // The last round runs through: what is left open is settled there.
        killed_ = false;
        killAt_ = round < kRounds ? int(random() % 14) + 1 : 0;
        const int units = 10 + round;
        const View view = Killable(frontEnd, std::to_string(units * 100), round + 1);
        kills += killed_ ? 1 : 0;
        killAt_ = 0;
        told[std::to_string(units) + ".00"] = view;
        ASSERT_TRUE(terminal_->WaitSettled(30000));
    }
    const termsim::Ledger ledger = terminal_->ledger();
    std::string record;
    for (const auto& entry : ledger.operations)
        record += std::to_string(entry.seq) + " " + entry.kind + " " + entry.amount + " " + entry.answer +
                  (entry.begun ? " begun" : "") + (entry.ended ? " ended" : "") +
                  (entry.StillCharged() ? " held" : "") + "\n";
    std::size_t paid = 0;
    for (const auto& [amount, view] : told) {
        const termsim::LedgerEntry* entry = nullptr;
        for (const auto& e : ledger.operations)
            if (e.kind == "purchase" && e.amount == amount) entry = &e;
        const bool held = entry && entry->StillCharged();
        // No answer after a kill is no payment to the till: it must hold
        // no money either.
        EXPECT_EQ(view == View::Paid, held) << amount << " told " << Name(view) << "\n" << record;
        EXPECT_NE(view, View::Unknown) << amount << "\n" << record;
        paid += view == View::Paid ? 1 : 0;
    }
    EXPECT_EQ(told.rbegin()->second, View::Paid) << record;
    EXPECT_EQ(ledger.StillCharged().size(), paid) << record;
    EXPECT_GE(kills, kRounds / 2) << record;
    std::printf("%s: %d kills in %d rounds, %zu paid\n", Name(frontEnd), kills, kRounds, paid);
}

INSTANTIATE_TEST_SUITE_P(Matrix, Kills,
                         ::testing::Values(FrontEnd::Termprobe, FrontEnd::Dorvixrun, FrontEnd::Python,
                                           FrontEnd::Gateway),
                         [](const auto& info) { return std::string(Name(info.param)); });

INSTANTIATE_TEST_SUITE_P(Matrix, Outcomes, ::testing::Combine(::testing::ValuesIn(kBehaviours),
                                                              ::testing::ValuesIn(kFrontEnds)),
                         [](const auto& info) {
                             std::string name = std::string(Name(std::get<1>(info.param))) + "_" +
                                                std::get<0>(info.param).amount;
                             return name;
                         });

}  // namespace
