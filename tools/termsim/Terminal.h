// The terminal mode: a simulated terminal that answers whatever the cash
// register asks for, operation after operation and connection after
// connection, and keeps the ledger of the money it moved (Ledger.h).
//
//   termsim::Terminal terminal(options, {.ledgerFile = dir + "/ledger.json"});
//   terminal.Start();                     // bound: terminal.endpoint().port
//   ... run front ends against it ...
//   terminal.WaitSettled(10000);          // the operation under way is played out
//   termsim::Ledger ledger = terminal.ledger();
//
// How it answers (chosen by the type and the amount of the start message)
// is the table of README.md, "Terminal mode". Each answer is built as
// scenario steps and played by the same step runner as a scenario; the
// ledger follows from the steps played and the cash register's answers.
// Stop() (also called by the destructor) ends every wait at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "Ledger.h"
#include "Simulator.h"

namespace termsim {

struct TerminalOptions {
    int paceMs = 0;          // a pause before each of the terminal's steps
    std::string ledgerFile;  // the ledger as JSON, replaced after every change; empty: none
};

// A start message: type, code, currency, amount, an empty field, card data,
// separated by ESC. Nothing when the frame is none.
struct StartMessage {
    int type = 0;
    std::string code;
    std::string currency;
    std::string amount;
    static std::optional<StartMessage> Parse(std::string_view payload);
};

class Terminal {
public:
    // options.loop and options.bank are not used.
    explicit Terminal(Options options = {}, TerminalOptions terminal = {});
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Writes the empty ledger and starts serving; raises std::runtime_error
    // when it cannot listen or write the ledger file.
    void Start();
    // Waits for the end: Stop(), or nobody connected within
    // options.acceptTimeoutMs (result.message says so). Always ok.
    Result Wait();
    void Stop();

    const Endpoint& endpoint() const { return sim_.endpoint(); }
    const std::string& ptyPath() const { return sim_.ptyPath(); }
    const Record& record() const { return sim_.record(); }
    // A copy of the ledger as it stands.
    termsim::Ledger ledger() const;
    // Waits until no operation is being played; false when one still is
    // after timeoutMs.
    bool WaitSettled(int timeoutMs) const;

private:
    struct Operation;

    void ServeLine(Session& session, int connection);
    // Plays one operation; false when its line is gone or unusable.
    bool Serve(Session& session, int connection, const StartMessage& start);
    void Answer(Session& session, Operation& op);
    void AnswerMoney(Session& session, Operation& op);
    void AnswerCancel(Session& session, Operation& op);
    void AnswerReversal(Session& session, Operation& op);
    // Plays steps written as a scenario; every step the cash register
    // answered goes into the operation's entry.
    void Play(Session& session, Operation& op, const std::string& steps);
    // Applies a change to the ledger and publishes it.
    template <typename Change>
    void Update(Change change);
    void Publish();

    TerminalOptions terminal_;
    std::uint64_t rrnBase_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    termsim::Ledger ledger_;
    std::string ledgerError_;  // why the ledger file could not be written, once said
    Simulator sim_;            // last: its thread is gone before the rest
};

}  // namespace termsim
