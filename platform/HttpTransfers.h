// HTTP POSTs in flight, several at a time, driven by the one thread that
// owns them: libcurl's multi interface on Linux, WinHTTP on Windows.
//
// Begin starts a transfer; Perform moves them on, waits at most the given
// time for one to end (or for Wake, which any thread may call) and returns
// those that ended. Every transfer is bounded by its own timeout, the
// connection included. Destruction abandons the transfers still in flight.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct HttpRequest {
    std::string url;
    std::string contentType;
    std::string body;
    long timeoutMs = 10000;
};

struct HttpEnded {
    std::uint64_t id = 0;
    long status = 0;    // the server's status; 0 without an answer
    std::string error;  // empty when the server answered
};

class HttpTransfers {
public:
    HttpTransfers();
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // False when the system's HTTP client could not be set up.
    bool Usable() const;

    // Starts one POST; false (with the reason) when it could not start.
    bool Begin(std::uint64_t id, const HttpRequest& request, std::string& error);

    std::vector<HttpEnded> Perform(int waitMs);

    // Ends the current or the next wait of Perform early.
    void Wake();

    // The transfers begun and not yet returned by Perform.
    std::vector<std::uint64_t> InFlight() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A server address as it may be written to a log: any user name and
// password in it are left out.
std::string UrlForLog(const std::string& url);

}  // namespace platform
