// The settings of one gateway, read from its configuration file
// (/etc/orvan/gateway/NAME.conf for the unit orvan-gateway@NAME).
//
// The file is "key = value" lines; blank lines and lines whose first
// non-blank character is '#' are ignored. Unknown keys and bad values are
// errors: a gateway that guards payments does not start on a guess.
// Error model: Load raises std::runtime_error naming the file, the line and
// the fault.
#pragma once

#include <string>

namespace gateway {

// Where the HTTP server listens: TCP on an address and port, or a Unix
// socket (listen = unix:/run/orvan-gateway/NAME.sock).
struct ListenAddress {
    std::string host;  // empty for a Unix socket
    int port = 0;      // 0: a free port, printed at start
    std::string socketPath;

    bool IsUnix() const { return !socketPath.empty(); }
    // Parses "HOST:PORT", "[V6]:PORT" or "unix:PATH"; raises on anything else.
    static ListenAddress Parse(const std::string& text);
    // A loopback address (127.0.0.0/8, ::1, "localhost") or a Unix socket.
    bool IsLocal() const;
};

struct Config {
    std::string name = "default";  // the terminal's name, as in the unit's instance
    std::string registry;          // the terminal's registry store (its own zudorur.ini, work folder)
    std::string root;              // ORVAN_ROOT for the library's own files ("zelvan.ini"); empty: unset
    std::string library;           // libzelvan.so to load; empty: the one installed beside the program
    ListenAddress listen = ListenAddress::Parse("127.0.0.1:8780");
    bool allowRemote = false;      // a non-loopback listen address needs this said explicitly
    std::string tokenFile = "/etc/orvan/gateway/token";
    std::string journal = "/var/lib/orvan-gateway/default.sqlite";
    std::string charset = "CP1251";  // the operator texts' character set
    std::size_t maxBody = 16384;     // bytes of a request body
    int statusInterval = 60;         // seconds between terminal checks while idle; 0: none
    int recent = 50;                 // operations a listing returns at most

    static Config Load(const std::string& file);
    // The same rules for text already read (origin names it in errors).
    static Config Parse(const std::string& text, const std::string& origin);
};

}  // namespace gateway
