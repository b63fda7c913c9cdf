// Watches a terminal on its serial port between operations: on the caller's
// thread, Start wakes up every interval, checks that the terminal answers
// (Ping), derives a status and sends a status report to the monitoring
// server; SendTransaction reports a finished transaction. No entry point of
// the library makes one: a program that wants monitoring builds it.
//
// Settings, read from "zudorur.ini" when the object is made and again by
// each Start: PORT, SPEED, PARITY, BYTE and STOP (the last three as numbers,
// their low byte taken) for the port, and
//   MONITORING_ID                  the cash register's identifier in reports
//   MONITORING_STATUS_SERVER       URL the status reports are POSTed to
//   MONITORING_TRANSACTION_SERVER  URL the transaction reports are POSTed to
//   MONITORING_TIMEOUT             seconds one delivery may take (default 10)
// Nothing is sent to a server whose key is absent or empty. Reports leave on
// a worker thread (ReportDelivery): a slow or dead server never holds up the
// monitor.
//
// Status: 255 never checked, 0 the terminal answered and its last response
// code was 0, 2 it answered with another code, 1 it did not answer (and after
// the loop has ended).
//
// Threads: Start runs on one thread at a time; Stop, Ping, GetStatus,
// SetTimeout, SendTransaction and ExchangeServer may be called from others.
// Every check holds the ping lock (the mutex given to Start, when given) for
// its whole exchange and leaves the port closed, so a caller that uses the
// same port under the same mutex never meets the monitor on the line; such a
// caller must not call Ping, GetStatus or Stop (nor destroy the object) while
// it holds that mutex, since a check may be waiting for it. The destructor
// waits for a loop still running, and for the report worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "aux/ReportDelivery.h"
#include "ri/ComPort.h"

namespace ri {
class Trace;
}

class Monitoring {
public:
    static constexpr int kMinInterval = 5;
    static constexpr int kMaxInterval = 1000;
    // The terminal has this long to end the exchange of one check.
    static constexpr int kPingSeconds = 3;

    Monitoring();
    virtual ~Monitoring();
    Monitoring(const Monitoring&) = delete;
    Monitoring& operator=(const Monitoring&) = delete;

    // Seconds between checks, held within 5..1000.
    void SetTimeout(int seconds);
    int GetTimeout() const { return interval_; }

    // Runs the monitoring loop on the calling thread until Stop; lock (may be
    // null) becomes the ping lock. Returns 0. With PORT empty it returns at
    // once. A Stop that came while no loop ran ends the next Start at once.
    int Start(std::mutex* lock);
    // Asks the loop to end and waits until it has ended; at once when no loop
    // runs. Returns 0.
    int Stop();
    // One check of the terminal: 0 when it ended the exchange properly, -1
    // otherwise (then the status is 1).
    int Ping();
    // The status; a check is made first when there has never been one.
    int GetStatus();
    // The status as it stands, without a check (255 before the first).
    int CurrentStatus() const { return status_; }

    // What a transaction report says of the transaction: the values of the
    // request and result tags of these names.
    struct Transaction {
        std::string amount;
        std::string currency;
        std::string pan;
        std::string rrn;
    };
    // Reports a finished transaction: amount, currency, the card number
    // masked (first six and last four digits), rrn, with the result and type
    // given.
    void SendTransaction(const Transaction& transaction, int result, int type);
    // Hands one report to a server and returns at once; nothing happens for
    // an empty server.
    void ExchangeServer(const std::string& server, const std::string& message);

    // The status report for this identifier and status.
    static std::string StatusReport(const std::string& identifier, int status);

private:
    struct Reports {
        std::string identifier;
        std::string statusServer;
        std::string transactionServer;
    };

    // Reads "zudorur.ini" into the port and report settings; false when PORT
    // is empty.
    bool LoadSettings();
    Reports CurrentReports();
    void Loop();
    // The end of a check that failed.
    int Fail();

    ri::Trace* trace_;
    std::atomic<int> status_{255};
    std::atomic<int> interval_{10};
    std::atomic<std::mutex*> pingLock_{nullptr};

    std::mutex portLock_;  // the port and its settings; inside the ping lock
    ri::COMPort port_;

    std::mutex reportsLock_;
    Reports reports_;

    std::mutex waitLock_;  // guards the two flags below
    std::condition_variable wakeUp_;
    std::condition_variable exited_;
    bool stopRequest_ = false;
    bool stopped_ = true;

    // Last member, so it goes first: its worker is joined before the rest.
    ReportDelivery delivery_;
};
