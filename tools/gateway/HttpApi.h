// The gateway's HTTP/1.1 interface: the JSON API under /v1 (bearer token on
// every request), the metrics at /metrics and the till page at /.
//
// Errors are one JSON shape: {"error": {"code", "field", "message"}}.
// Thread model: handlers run on the server's worker threads and call the
// Till, which keeps its own locking.
#pragma once

#include <httplib.h>

#include <string>

#include "gateway/Config.h"
#include "gateway/Metrics.h"
#include "gateway/TerminalWatch.h"
#include "gateway/Till.h"

namespace gateway {

class HttpApi {
public:
    HttpApi(Till& till, Metrics& metrics, const Config& config, std::string token, Terminal& terminal,
            const TerminalWatch& watch);

    // Binds the configured address; returns the TCP port bound (0 for a Unix
    // socket). Raises std::runtime_error when it cannot.
    int Bind();
    // Serves until Stop.
    bool Serve();
    void Stop();

    // The routes, as "METHOD PATH" with {name} for the variable parts.
    static const std::vector<std::string>& Routes();

private:
    void Install();
    bool Authorised(const httplib::Request& request) const;

    httplib::Server server_;
    Till& till_;
    Metrics& metrics_;
    const Config& config_;
    std::string token_;
    Terminal& terminal_;
    const TerminalWatch& watch_;
};

}  // namespace gateway
