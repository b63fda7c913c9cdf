/*
 * Queues HTTP POST reports under one mutex and lets a single worker thread start and drive them
 * through HttpTransfers. The first accepted Post starts that worker. pending_ counts reports
 * queued or in flight: Post raises it, and Done lowers it once for each report, however it ends.
 * Flush waits on idle_ until pending_ reaches zero. The destructor sets quit_, wakes the transfers
 * so the worker stops waiting, and joins it; the worker then traces every transfer still in flight
 * as abandoned.
 */
#include "aux/ReportDelivery.h"

#include <map>

#include "log/Trace.h"

namespace {

// The worker's wait for network activity when nothing wakes it earlier.
constexpr int kPollMs = 1000;

}  // namespace

ReportDelivery::ReportDelivery(ri::Trace* trace) : trace_(trace) {}

ReportDelivery::~ReportDelivery() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
        // transfers_ is null when no report was ever accepted, and then no worker runs either.
        if (transfers_) transfers_->Wake();
    }
    if (worker_.joinable()) worker_.join();
}

void ReportDelivery::SetTimeout(long seconds) {
    std::lock_guard<std::mutex> guard(lock_);
    // For example, 30 gives 30000 ms, while 0 or -5 give 10000 ms. Requests already queued keep
    // the timeout they were made with.
    timeoutMs_ = (seconds > 0 ? seconds : kDefaultTimeout) * 1000;
}

void ReportDelivery::Post(const std::string& url, const std::string& body, const std::string& contentType) {
    std::lock_guard<std::mutex> guard(lock_);
    if (quit_) return;
    // pending_ counts transfers in flight as well as queued ones, so with 32 pending the next
    // report is dropped.
    if (pending_ >= kMaxPending) {
        trace_->Warning("Monitoring: report to [%s] dropped: %zu reports still pending", UrlForLog(url).c_str(),
                        pending_);
        return;
    }
    // The engine and the worker are made together. If the engine is unusable, neither is kept, and
    // the next Post tries again.
    if (!worker_.joinable()) {
        transfers_ = std::make_unique<platform::HttpTransfers>();
        if (!transfers_->Usable()) {
            transfers_.reset();
            trace_->Warning("Monitoring: report to [%s] dropped: no HTTP client", UrlForLog(url).c_str());
            return;
        }
        worker_ = std::thread(&ReportDelivery::Work, this);
    }
    queue_.push_back(platform::HttpRequest{url, contentType, body, timeoutMs_});
    ++pending_;
    // Wakes the worker out of Perform so the new request begins without waiting out the poll.
    transfers_->Wake();
}

void ReportDelivery::Flush() {
    std::unique_lock<std::mutex> guard(lock_);
    // Returns at once when nothing is pending, and also when quit_ is seen on waking.
    idle_.wait(guard, [this] { return pending_ == 0 || quit_; });
}

void ReportDelivery::Done() {
    std::lock_guard<std::mutex> guard(lock_);
    --pending_;
    if (pending_ == 0) idle_.notify_all();
}

void ReportDelivery::Work() {
    // transfers_ is set before the thread starts and is not reset while the thread runs, so this
    // reference stays valid until the join.
    platform::HttpTransfers& transfers = *transfers_;
    std::map<std::uint64_t, std::string> shownUrls;
    // Ids rise by one from 1 for each request begun; shownUrls keeps each id's logged URL until
    // its transfer ends.
    std::uint64_t next = 0;

    for (;;) {
        std::deque<platform::HttpRequest> jobs;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (quit_) break;
            // Takes the whole queue under the lock, so requests are begun without holding it and
            // Post never waits on the network.
            jobs.swap(queue_);
        }
        for (const platform::HttpRequest& job : jobs) {
            std::string shown = UrlForLog(job.url);
            std::string error;
            // A request that cannot be begun is counted down at once and gets no id entry.
            if (!transfers.Begin(++next, job, error)) {
                trace_->Warning("Monitoring: report to [%s] not delivered: %s", shown.c_str(), error.c_str());
                Done();
                continue;
            }
            shownUrls.emplace(next, std::move(shown));
        }

        // Perform waits at most kPollMs for activity and returns the transfers that ended.
        for (const platform::HttpEnded& end : transfers.Perform(kPollMs)) {
            const auto found = shownUrls.find(end.id);
            const char* url = found != shownUrls.end() ? found->second.c_str() : "";
            if (!end.error.empty())
                trace_->Warning("Monitoring: report to [%s] not delivered: %s", url, end.error.c_str());
            else if (end.status < 200 || end.status > 299)
                trace_->Warning("Monitoring: report to [%s] not delivered: HTTP %ld", url, end.status);
            else
                trace_->Debug("Monitoring: report to [%s] delivered: HTTP %ld", url, end.status);
            if (found != shownUrls.end()) shownUrls.erase(found);
            Done();
        }
    }

    // Reached only after quit_. The abandoned transfers are traced but not counted down.
    for (const std::uint64_t id : transfers.InFlight())
        trace_->Warning("Monitoring: report to [%s] abandoned", shownUrls[id].c_str());
}
