// Hands reports to a monitoring server by HTTP POST, on one worker
// thread of its own, so that whoever hands a report over returns at once and
// never waits for a server.
//
// Every transfer is bounded by the timeout (connection included); a server
// that cannot be reached, refuses, answers with an error status or does not
// answer in time costs one line at Warning in the trace and nothing else.
// At most kMaxPending reports wait or travel at a time; more are dropped,
// again with a trace line, so a dead server cannot pile up memory.
//
// The worker starts with the first report. Destruction abandons the
// transfers still in flight and joins the worker before anything it uses
// goes away. Post may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <memory>
#include <thread>

#include "platform/HttpTransfers.h"

namespace ri {
class Trace;
}

class ReportDelivery {
public:
    static constexpr long kDefaultTimeout = 10;  // seconds
    static constexpr std::size_t kMaxPending = 32;

    explicit ReportDelivery(ri::Trace* trace);
    ~ReportDelivery();
    ReportDelivery(const ReportDelivery&) = delete;
    ReportDelivery& operator=(const ReportDelivery&) = delete;

    // Seconds a transfer may take in all; 0 or less restores the default.
    // Applies to the reports handed over afterwards.
    void SetTimeout(long seconds);

    // Queues one POST of body to url and returns at once.
    void Post(const std::string& url, const std::string& body, const std::string& contentType);

    // Blocks until every report handed over so far was delivered, failed or
    // dropped. For callers that must know the outcome has been traced.
    void Flush();

private:
    void Work();
    void Done();

    ri::Trace* trace_;
    std::mutex lock_;
    std::condition_variable idle_;
    std::deque<platform::HttpRequest> queue_;
    std::size_t pending_ = 0;  // queued or in flight
    long timeoutMs_ = kDefaultTimeout * 1000;
    bool quit_ = false;
    std::unique_ptr<platform::HttpTransfers> transfers_;  // made with the worker
    std::thread worker_;
};

using platform::UrlForLog;
