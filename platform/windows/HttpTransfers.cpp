/*
 * Runs HTTP POSTs through WinHTTP, each on a thread of its own, and hands the finished results to
 * a caller that polls. Begin starts a thread running State::Run. Run calls Post, then adds an
 * HttpEnded to the shared list under the lock and signals the condition variable. Perform waits up
 * to waitMs for a result or a Wake, takes every waiting result and joins the threads that produced
 * them. One mutex guards all of State: the session, the waiting results, the running threads and
 * the open request handles. The destructor and Post settle, through the requests map, which of
 * them closes a request handle.
 */
#include "platform/HttpTransfers.h"

#include "platform/windows/Win32Files.h"

#include <winhttp.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// Reads GetLastError when called, so it must come straight after the failing call, before any
// other call can change the thread's last error.
std::string LastErrorText(const char* step) { return std::string(step) + " failed, error " + std::to_string(GetLastError()); }

// An address without a scheme is an http one, as libcurl guesses.
std::string WithScheme(const std::string& url) {
    return url.find("://") == std::string::npos ? "http://" + url : url;
}

// Owns one WinHTTP handle and closes it on scope exit; setting value to nullptr first leaves the
// close to someone else, as Post does for an abandoned request.
struct Handle {
    HINTERNET value = nullptr;
    ~Handle() {
        if (value) WinHttpCloseHandle(value);
    }
};

}  // namespace

struct HttpTransfers::State {
    std::mutex lock;
    std::condition_variable changed;
    bool woken = false;
    // Opened by the constructor; it stays null if WinHttpOpen failed, and Usable and Begin check
    // for that.
    Handle session;
    std::vector<HttpEnded> ended;
    // Threads by transfer id. Perform joins and removes those whose result has arrived, and the
    // destructor joins whatever is left.
    std::map<std::uint64_t, std::thread> running;
    std::map<std::uint64_t, HINTERNET> requests;  // open request handles, closed to abandon

    // One POST, on a thread of its own.
    void Run(std::uint64_t id, HttpRequest request) {
        HttpEnded end;
        end.id = id;
        // status is written only when a response arrived; otherwise end keeps its default status.
        end.error = Post(id, request, end.status);
        std::lock_guard<std::mutex> guard(lock);
        ended.push_back(std::move(end));
        changed.notify_all();
    }

    // Returns an empty string on success, otherwise the error text; status is set only when the
    // server answered.
    std::string Post(std::uint64_t id, const HttpRequest& request, long& status) {
        const std::wstring url = win32::Utf16(WithScheme(request.url));
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof(parts);
        // Lengths of -1 make WinHttpCrackUrl return pointers into url rather than copies, so host
        // and path are built from url's own characters.
        parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
        if (!WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &parts)) return "malformed address";
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
            return "unsupported protocol";
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        // Extra info holds the query and fragment, e.g. path "/a" plus "?b=1" gives "/a?b=1".
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty()) path = L"/";

        Handle connection{WinHttpConnect(session.value, host.c_str(), parts.nPort, 0)};
        if (!connection.value) return LastErrorText("connect");
        Handle handle{WinHttpOpenRequest(connection.value, L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)};
        if (!handle.value) return LastErrorText("request");
        const int timeout = int(request.timeoutMs);
        // The same timeoutMs applies to resolving, connecting, sending and receiving.
        WinHttpSetTimeouts(handle.value, timeout, timeout, timeout, timeout);
        {
            std::lock_guard<std::mutex> guard(lock);
            // Registered before the send, so the destructor can close this handle while the send
            // or receive below is blocked.
            requests[id] = handle.value;
        }
        const std::wstring headers = win32::Utf16("Content-Type: " + request.contentType + "\r\n");
        // A header length of -1 lets WinHTTP find the end of the null-terminated string; the whole
        // body goes as both the optional data and the total length.
        const bool answered =
            WinHttpSendRequest(handle.value, headers.c_str(), DWORD(-1), const_cast<char*>(request.body.data()),
                               DWORD(request.body.size()), DWORD(request.body.size()), 0) &&
            WinHttpReceiveResponse(handle.value, nullptr);
        // Built at once, before any other call, so that GetLastError still holds the failing
        // call's error.
        const std::string error = answered ? std::string() : LastErrorText("send");
        if (answered) {
            DWORD code = 0;
            DWORD size = sizeof(code);
            // The result is not checked: if the query fails, code stays 0 and status becomes 0.
            WinHttpQueryHeaders(handle.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
            status = long(code);
        }
        std::lock_guard<std::mutex> guard(lock);
        // Abandoned: the handle was closed already.
        if (requests.erase(id) == 0) handle.value = nullptr;
        return error;
    }
};

HttpTransfers::HttpTransfers() : state_(std::make_unique<State>()) {
    // Uses the default proxy settings; if this fails, session stays null and every later Begin
    // fails.
    state_->session.value =
        WinHttpOpen(L"orvan", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

HttpTransfers::~HttpTransfers() {
    {
        // Closing a request handle ends the call that waits on it.
        std::lock_guard<std::mutex> guard(state_->lock);
        // Closed under the lock, so for each handle either Post still finds its id and closes it,
        // or finds the id gone and leaves it alone.
        for (auto& [id, request] : state_->requests) WinHttpCloseHandle(request);
        state_->requests.clear();
    }
    // Joined without holding the lock, since each Run takes the lock to post its result.
    for (auto& [id, worker] : state_->running) worker.join();
}

bool HttpTransfers::Usable() const { return state_->session.value != nullptr; }

bool HttpTransfers::Begin(std::uint64_t id, const HttpRequest& request, std::string& error) {
    if (!state_->session.value) {
        error = "no HTTP client";
        return false;
    }
    std::lock_guard<std::mutex> guard(state_->lock);
    // Ids must be unique among running transfers: for a duplicate, emplace keeps the old entry,
    // and destroying the new, still joinable std::thread calls std::terminate.
    state_->running.emplace(id, std::thread(&State::Run, state_.get(), id, request));
    return true;
}

std::vector<HttpEnded> HttpTransfers::Perform(int waitMs) {
    std::unique_lock<std::mutex> guard(state_->lock);
    // Returns early on a Wake or a posted result; after waitMs it returns whatever is there, which
    // may be nothing. Resetting woken below makes one Wake end one wait.
    state_->changed.wait_for(guard, std::chrono::milliseconds(waitMs),
                             [this] { return state_->woken || !state_->ended.empty(); });
    state_->woken = false;
    std::vector<HttpEnded> ended;
    ended.swap(state_->ended);
    // Each thread listed here has already posted its result and is leaving Run. The lock is
    // released during join so that other threads can post.
    for (const HttpEnded& end : ended) {
        const auto found = state_->running.find(end.id);
        if (found == state_->running.end()) continue;
        std::thread worker = std::move(found->second);
        state_->running.erase(found);
        guard.unlock();
        worker.join();
        guard.lock();
    }
    return ended;
}

void HttpTransfers::Wake() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->woken = true;
    state_->changed.notify_all();
}

// Lists every transfer whose thread has not been joined yet, including those whose result is still
// waiting in ended.
std::vector<std::uint64_t> HttpTransfers::InFlight() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, worker] : state_->running) ids.push_back(id);
    return ids;
}

std::string UrlForLog(const std::string& url) {
    const std::string full = WithScheme(url);
    const std::size_t authority = full.find("://") + 3;
    std::size_t end = full.find_first_of("/?#", authority);
    if (end == std::string::npos) end = full.size();
    const std::size_t at = full.rfind('@', end - 1);
    // An '@' found before the authority starts belongs to the scheme part, so it is ignored and
    // the host starts at the authority.
    const std::size_t hostStart = at != std::string::npos && at >= authority ? at + 1 : authority;
    std::string rest = full.substr(end);
    if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
    return full.substr(0, authority) + full.substr(hostStart, end - hostStart) + rest;
}

}  // namespace platform
