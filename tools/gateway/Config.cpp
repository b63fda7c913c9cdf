/*
 * Configuration text becomes a Config line by line: each key finds its setter in a table, and each
 * setter checks its value and throws std::invalid_argument, which Parse rewraps as
 * std::runtime_error prefixed with origin and line number. Checks that span keys (a required
 * registry, and a loopback listen address unless allow_remote is set) run once after the last
 * line, so the order of keys does not matter. Load reads the file whole and hands it to Parse.
 */
#include "gateway/Config.h"

#include <arpa/inet.h>

#include <charconv>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace gateway {
namespace {

std::string Trim(const std::string& text) {
    // Spaces, tabs and carriage returns go, so files with CRLF line ends parse; an all-blank text
    // yields empty.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

long Number(const std::string& value, long lowest, long highest) {
    long number = 0;
    // The whole value must be digits, so "12x", "" and "+5" fail, as do values outside the
    // inclusive range, for example 70000 for a port (0 to 65535).
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size() || number < lowest || number > highest)
        throw std::invalid_argument("expected a whole number from " + std::to_string(lowest) + " to " +
                                    std::to_string(highest));
    return number;
}

bool Flag(const std::string& value) {
    // Only these exact lowercase spellings count; "Yes" is an error.
    if (value == "yes" || value == "true" || value == "1") return true;
    if (value == "no" || value == "false" || value == "0") return false;
    throw std::invalid_argument("expected yes or no");
}

std::string Path(const std::string& value) {
    // Only the leading slash is checked; the path need not exist.
    if (value.empty() || value.front() != '/') throw std::invalid_argument("expected an absolute path");
    return value;
}

// One row per key: what it sets.
struct KeyRow {
    const char* key;
    std::function<void(Config&, const std::string&)> set;
};

// A key repeated in the file is applied each time, so its last line wins.
const KeyRow kKeys[] = {
    {"name", [](Config& c, const std::string& v) { c.name = v; }},
    {"registry", [](Config& c, const std::string& v) { c.registry = Path(v); }},
    {"root", [](Config& c, const std::string& v) { c.root = Path(v); }},
    {"library", [](Config& c, const std::string& v) { c.library = Path(v); }},
    {"listen", [](Config& c, const std::string& v) { c.listen = ListenAddress::Parse(v); }},
    {"allow_remote", [](Config& c, const std::string& v) { c.allowRemote = Flag(v); }},
    {"token_file", [](Config& c, const std::string& v) { c.tokenFile = Path(v); }},
    {"journal", [](Config& c, const std::string& v) { c.journal = Path(v); }},
    {"charset", [](Config& c, const std::string& v) { c.charset = v; }},
    {"max_body", [](Config& c, const std::string& v) { c.maxBody = std::size_t(Number(v, 256, 1 << 20)); }},
    {"status_interval", [](Config& c, const std::string& v) { c.statusInterval = int(Number(v, 0, 86400)); }},
    {"recent", [](Config& c, const std::string& v) { c.recent = int(Number(v, 1, 1000)); }},
};

}  // namespace

ListenAddress ListenAddress::Parse(const std::string& text) {
    ListenAddress address;
    // This is a prefix test, and the rest after "unix:" must itself be absolute.
    if (text.rfind("unix:", 0) == 0) {
        address.socketPath = text.substr(5);
        if (address.socketPath.empty() || address.socketPath.front() != '/')
            throw std::invalid_argument("a Unix socket needs an absolute path");
        return address;
    }
    // The last colon splits, so "[::1]:8080" gives host "[::1]" and port 8080; a leading colon
    // means an empty host and is refused.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) throw std::invalid_argument("expected HOST:PORT or unix:PATH");
    address.host = text.substr(0, colon);
    // Brackets are stripped only around something, so "[::1]" becomes "::1" for inet_pton while
    // "[]" stays as it is.
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    address.port = int(Number(text.substr(colon + 1), 0, 65535));
    return address;
}

bool ListenAddress::IsLocal() const {
    if (IsUnix()) return true;
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

Config Config::Parse(const std::string& text, const std::string& origin) {
    Config config;
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are counted too, so numbers in errors match the file.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        const auto where = origin + ":" + std::to_string(number) + ": ";
        // Only the first '=' splits, so a value may itself contain '='.
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos) throw std::runtime_error(where + "expected key = value");
        const std::string key = Trim(trimmed.substr(0, equals));
        const std::string value = Trim(trimmed.substr(equals + 1));
        const KeyRow* row = nullptr;
        for (const auto& candidate : kKeys)
            if (key == candidate.key) row = &candidate;
        if (!row) throw std::runtime_error(where + "unknown key \"" + key + "\"");
        // Only invalid_argument gets the place added; other exceptions pass through unchanged.
        try {
            row->set(config, value);
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(where + key + ": " + e.what());
        }
    }
    // An empty file reaches this point with the defaults only and fails here.
    if (config.registry.empty()) throw std::runtime_error(origin + ": registry is required (the terminal's registry store)");
    if (!config.listen.IsLocal() && !config.allowRemote)
        throw std::runtime_error(origin + ": listen address " + config.listen.host +
                                 " is not loopback; set allow_remote = yes to listen there on purpose");
    return config;
}

Config Config::Load(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), file);
}

}  // namespace gateway
