/*
 * Runs HTTP requests through one libcurl multi handle without blocking the caller on any one of
 * them. Begin builds an easy handle per request and keys it in State::active with the caller's id
 * and header list. Perform advances every transfer and reports finished ones as HttpEnded,
 * carrying the id and either an error text or the status code. It frees those transfers and waits
 * up to waitMs only when none ended; Wake can cut that wait short, and response bodies are
 * discarded.
 */
#include "platform/HttpTransfers.h"

#include <curl/curl.h>

#include <map>
#include <mutex>

namespace platform {
namespace {

// libcurl's global setup runs once per process, before the first multi handle is made.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The server's answer body is of no interest.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// Owns a parsed-URL handle. curl_url can return null, which UrlForLog checks before use.
struct UrlHandle {
    CURLU* handle = curl_url();
    ~UrlHandle() { curl_url_cleanup(handle); }
};

// CURLOPT_HTTPHEADER keeps only the list pointer, so the list lives here until the entry leaves
// active.
struct Transfer {
    std::uint64_t id;
    curl_slist* headers = nullptr;
    ~Transfer() { curl_slist_free_all(headers); }
};

}  // namespace

struct HttpTransfers::State {
    CURLM* multi = nullptr;
    std::map<CURL*, std::unique_ptr<Transfer>> active;

    // The handle is detached from the multi handle before cleanup, then its Transfer and header
    // list are dropped.
    void Remove(CURL* easy) {
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        active.erase(easy);
    }
};

HttpTransfers::HttpTransfers() : state_(std::make_unique<State>()) {
    GlobalInit();
    state_->multi = curl_multi_init();
}

HttpTransfers::~HttpTransfers() {
    if (!state_->multi) return;
    while (!state_->active.empty()) state_->Remove(state_->active.begin()->first);
    curl_multi_cleanup(state_->multi);
}

bool HttpTransfers::Usable() const { return state_->multi != nullptr; }

bool HttpTransfers::Begin(std::uint64_t id, const HttpRequest& request, std::string& error) {
    // With no multi handle, every Begin fails with the same text.
    CURL* easy = state_->multi ? curl_easy_init() : nullptr;
    if (!easy) {
        error = "no HTTP client";
        return false;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->id = id;
    transfer->headers = curl_slist_append(transfer->headers, ("Content-Type: " + request.contentType).c_str());
    // No "100 Continue" round trip that a simple server would never answer.
    transfer->headers = curl_slist_append(transfer->headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Transfers are limited to http and https.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which is not thread-safe.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    // COPYPOSTFIELDS copies the body, so the request need not outlive Begin. The size is set first
    // so exactly that many bytes are copied, NUL bytes included.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
    curl_multi_add_handle(state_->multi, easy);
    state_->active.emplace(easy, std::move(transfer));
    return true;
}

std::vector<HttpEnded> HttpTransfers::Perform(int waitMs) {
    std::vector<HttpEnded> ended;
    if (!state_->multi) return ended;
    int running = 0;
    // Takes one non-blocking step for all transfers, after which finished ones are read off the
    // message queue.
    curl_multi_perform(state_->multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(state_->multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        HttpEnded end;
        const auto found = state_->active.find(easy);
        // A handle missing from active is still reported and removed, with the id HttpEnded starts
        // with.
        if (found != state_->active.end()) end.id = found->second->id;
        // A transport failure gives an error text and no status. Otherwise status is the HTTP
        // code, and a 4xx or 5xx code leaves error unset.
        if (message->data.result != CURLE_OK)
            end.error = curl_easy_strerror(message->data.result);
        else
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &end.status);
        state_->Remove(easy);
        ended.push_back(std::move(end));
    }
    // Waits only when nothing ended, so finished transfers are handed back at once. The wait also
    // ends on socket activity or Wake.
    if (ended.empty()) curl_multi_poll(state_->multi, nullptr, 0, waitMs, nullptr);
    return ended;
}

void HttpTransfers::Wake() {
    if (state_->multi) curl_multi_wakeup(state_->multi);
}

std::vector<std::uint64_t> HttpTransfers::InFlight() const {
    std::vector<std::uint64_t> ids;
    for (const auto& [easy, transfer] : state_->active) ids.push_back(transfer->id);
    return ids;
}

// Drops user and password from a URL before it is logged. A URL that cannot be parsed is shown as
// is, unless it holds "@", which could carry credentials.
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

}  // namespace platform
