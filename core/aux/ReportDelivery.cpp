#include "aux/ReportDelivery.h"

#include <curl/curl.h>

#include <map>
#include <memory>

#include "log/Trace.h"

namespace {

// The worker's wait for network activity when nothing wakes it earlier.
constexpr int kPollMs = 1000;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The server's answer body is of no interest.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

struct UrlHandle {
    CURLU* handle = curl_url();
    ~UrlHandle() { curl_url_cleanup(handle); }
};

// One transfer in flight.
struct Transfer {
    std::string shownUrl;
    curl_slist* headers = nullptr;
    ~Transfer() { curl_slist_free_all(headers); }
};

}  // namespace

std::string UrlForLog(const std::string& url) {
    UrlHandle parsed;
    if (!parsed.handle ||
        curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK)
        return url.find('@') == std::string::npos ? url : "<unreadable address>";
    curl_url_set(parsed.handle, CURLUPART_USER, nullptr, 0);
    curl_url_set(parsed.handle, CURLUPART_PASSWORD, nullptr, 0);
    char* shown = nullptr;
    if (curl_url_get(parsed.handle, CURLUPART_URL, &shown, 0) != CURLUE_OK || !shown) return "<unreadable address>";
    std::string out = shown;
    curl_free(shown);
    return out;
}

ReportDelivery::ReportDelivery(ri::Trace* trace) : trace_(trace) {}

ReportDelivery::~ReportDelivery() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
        if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
    }
    if (worker_.joinable()) worker_.join();
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void ReportDelivery::SetTimeout(long seconds) {
    std::lock_guard<std::mutex> guard(lock_);
    timeoutMs_ = (seconds > 0 ? seconds : kDefaultTimeout) * 1000;
}

void ReportDelivery::Post(const std::string& url, const std::string& body, const std::string& contentType) {
    std::lock_guard<std::mutex> guard(lock_);
    if (quit_) return;
    if (pending_ >= kMaxPending) {
        trace_->Warning("Monitoring: report to [%s] dropped: %zu reports still pending", UrlForLog(url).c_str(),
                        pending_);
        return;
    }
    if (!worker_.joinable()) {
        GlobalInit();
        multi_ = curl_multi_init();
        if (!multi_) {
            trace_->Warning("Monitoring: report to [%s] dropped: no HTTP client", UrlForLog(url).c_str());
            return;
        }
        worker_ = std::thread(&ReportDelivery::Work, this);
    }
    queue_.push_back(Job{url, body, contentType, timeoutMs_});
    ++pending_;
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void ReportDelivery::Flush() {
    std::unique_lock<std::mutex> guard(lock_);
    idle_.wait(guard, [this] { return pending_ == 0 || quit_; });
}

void ReportDelivery::Done() {
    std::lock_guard<std::mutex> guard(lock_);
    --pending_;
    if (pending_ == 0) idle_.notify_all();
}

void ReportDelivery::Work() {
    CURLM* const multi = static_cast<CURLM*>(multi_);
    std::map<CURL*, std::unique_ptr<Transfer>> active;

    auto begin = [&](const Job& job) {
        auto transfer = std::make_unique<Transfer>();
        transfer->shownUrl = UrlForLog(job.url);
        CURL* easy = curl_easy_init();
        if (!easy) {
            trace_->Warning("Monitoring: report to [%s] not delivered: no HTTP client", transfer->shownUrl.c_str());
            Done();
            return;
        }
        transfer->headers = curl_slist_append(transfer->headers, ("Content-Type: " + job.contentType).c_str());
        // No "100 Continue" round trip that a simple server would never answer.
        transfer->headers = curl_slist_append(transfer->headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_URL, job.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, job.timeoutMs);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(job.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, job.body.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
        curl_multi_add_handle(multi, easy);
        active.emplace(easy, std::move(transfer));
    };

    auto finish = [&](CURL* easy, CURLcode result) {
        const auto found = active.find(easy);
        const char* url = found != active.end() ? found->second->shownUrl.c_str() : "";
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK)
            trace_->Warning("Monitoring: report to [%s] not delivered: %s", url, curl_easy_strerror(result));
        else if (status < 200 || status > 299)
            trace_->Warning("Monitoring: report to [%s] not delivered: HTTP %ld", url, status);
        else
            trace_->Debug("Monitoring: report to [%s] delivered: HTTP %ld", url, status);
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        if (found != active.end()) active.erase(found);
        Done();
    };

    for (;;) {
        std::deque<Job> jobs;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (quit_) break;
            jobs.swap(queue_);
        }
        for (const Job& job : jobs) begin(job);

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }

    for (auto& [easy, transfer] : active) {
        trace_->Warning("Monitoring: report to [%s] abandoned", transfer->shownUrl.c_str());
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
    }
}
