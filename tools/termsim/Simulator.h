// The simulated terminal: plays a scenario against whoever connects (TCP)
// or opens the serial device (pseudo-terminal), on a thread of its own.
//
//   termsim::Simulator sim(termsim::Scenario::Load(path), options);
//   sim.Start();                       // bound: sim.endpoint().port
//   ... run the cash-register side against it ...
//   termsim::Result r = sim.Wait();    // r.ok, r.message
//   sim.record().Print();              // every frame both ways
//
// Every wait is bounded by the scenario's time-outs and the accept time-out,
// and Stop() (also called by the destructor) ends any of them at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "BankHost.h"
#include "Io.h"
#include "NameLink.h"
#include "Record.h"
#include "Scenario.h"

namespace termsim {

struct Options {
    std::string listen = "127.0.0.1:0";  // TCP address, used when pty is empty
    std::string pty;       // pseudo-terminal mode: name to link to it, "-" for none
    std::string greeting;  // identifier to require (overrides the scenario's)
    std::string bank;      // bank host address; empty: 127.0.0.1:0 when needed
    int loop = 1;          // connections (or runs on the pseudo-terminal); 0: until stopped
    int timeoutMs = 10000;        // default time limit of each expect
    int acceptTimeoutMs = -1;     // wait for the other side to show up; negative: no limit
    Record::Listener onRecord;    // sees every record entry as it happens
};

class Session;

// Serves one line for the terminal mode (Terminal.h): reads the start
// messages itself and plays the steps it chooses for each on the session,
// until the line ends or the simulator is stopped; failures are its own.
// connection counts the connections from 1 (always 1 on the
// pseudo-terminal).
using LineServer = std::function<void(Session& session, int connection)>;

struct Result {
    bool ok = false;
    std::string message;  // why the scenario did not run as written (the terminal: why it ended)
    int runs = 0;         // scenario runs completed as written (the terminal: lines served)
    int ExitCode() const { return ok ? 0 : 1; }
};

class Simulator {
public:
    Simulator(Scenario scenario, Options options);
    // The terminal mode: every connection (or the pseudo-terminal) is given
    // to serve, one after the other, until Stop() or until nobody connects
    // within options.acceptTimeoutMs; options.loop is not used. Ends ok.
    Simulator(Options options, LineServer serve);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the listening socket or the pseudo-terminal (and the bank host)
    // and starts serving. Raises std::runtime_error when that fails.
    void Start();
    // Waits for the end of all runs.
    Result Wait();
    void Stop();

    const Endpoint& endpoint() const { return endpoint_; }        // TCP mode
    const std::string& ptyPath() const { return ptyPath_; }      // pseudo-terminal mode
    std::optional<Endpoint> bankEndpoint() const;
    const Record& record() const { return record_; }
    Record& record() { return record_; }

private:
    Result Serve();
    Result ServeTcp();
    Result ServePty();
    // One scenario run on a connected link; empty text when it ran as written.
    // firstWaitMs limits the wait for the first bytes (negative: no limit);
    // started tells whether anything arrived.
    std::string Play(Link& link, std::optional<int> firstWaitMs, bool& started, int connection);
    std::string Greet(Link& link);

    Scenario scenario_;
    Options options_;
    Record record_;
    platform::WakeEvent stop_;
    std::unique_ptr<BankHost> bank_;
    std::unique_ptr<Listener> listener_;
    std::unique_ptr<platform::PseudoTerminal> pty_;
    std::unique_ptr<NameLink> ptyName_;
    std::unique_ptr<Link> ptyLink_;
    Endpoint endpoint_;
    std::string ptyPath_;
    std::thread thread_;
    Result result_;
    LineServer serveLine_;  // the terminal mode's, or none for a scenario
};

}  // namespace termsim
