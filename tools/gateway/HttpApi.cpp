/*
 * An HTTP front for the till is built on cpp-httplib. The route table gives each route's method,
 * documented pattern and server regex, and Install looks up each route's handler by "METHOD
 * pattern" and wraps it with fixed security headers. A pre-routing hook demands the bearer token
 * for every /v1 path before any handler runs, and the error and exception hooks give failures the
 * same {"error": {code, field, message}} shape that handlers send through Error. Handlers check
 * input and translate Till results into statuses. Bind must precede Serve, which blocks until
 * Stop.
 */
#include "gateway/HttpApi.h"

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <openssl/crypto.h>
#include <stdexcept>

#include "gateway/WebFiles.h"
#include "platform/TcpClient.h"

namespace gateway {
namespace {

using httplib::Request;
using httplib::Response;

// The replace handler turns invalid UTF-8 in strings into replacement characters instead of
// throwing while dumping.
void Send(Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void Error(Response& response, int status, const std::string& code, const std::string& field,
           const std::string& message, Json extra = Json::object()) {
    // An empty field becomes JSON null; keys in extra are merged in and overwrite code, field or
    // message of the same name.
    Json error = {{"code", code}, {"field", field.empty() ? Json(nullptr) : Json(field)}, {"message", message}};
    error.update(extra);
    Send(response, status, {{"error", error}});
}

// The JSON text parsed (discarded when it is not JSON), and the first key
// that appears twice in one of its objects as a dotted path from the top
// ("tags.rrn"). The parser keeps the last of twin keys, so a body could
// carry one value for a check that read it first and another for what runs.
Json ParseKeepingTwins(const std::string& text, std::optional<std::string>& twin) {
    // One level per object being read, kept as a stack; arrays push none, so an object inside an
    // array takes the path of the key holding the array.
    struct Level {
        std::set<std::string> keys;
        std::string path;  // of this object
        std::string key;   // the last key read in it
    };
    std::vector<Level> levels;
    const auto join = [](const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    };
    // For {"a":[{"x":1,"x":2}]} the top object pushes path "", its key is a, the inner object
    // pushes path "a", and the second x finds x already in its set, giving "a.x".
    const Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                levels.push_back({{}, levels.empty() ? "" : join(levels.back().path, levels.back().key), {}});
                break;
            case Json::parse_event_t::key:
                if (levels.empty()) break;
                levels.back().key = parsed.get<std::string>();
                // insert fails on a key already seen in this object; only the first such path is
                // kept.
                if (!levels.back().keys.insert(levels.back().key).second && !twin)
                    twin = join(levels.back().path, levels.back().key);
                break;
            case Json::parse_event_t::object_end:
                if (!levels.empty()) levels.pop_back();
                break;
            default:
                break;
        }
        // Returning true keeps every value, so the callback only observes and the parsed document
        // is whole.
        return true;
    };
    return Json::parse(text, check, false);
}

// The JSON object of a request body; none (the answer sent) when it is not one.
std::optional<Json> Body(const Request& request, Response& response) {
    std::optional<std::string> twin;
    // The checks go in this order: not JSON, not an object, then a twin key, whose dotted path
    // becomes the error's field.
    Json body = ParseKeepingTwins(request.body, twin);
    if (body.is_discarded()) {
        Error(response, 400, "malformed_json", "", "the request body is not valid JSON");
        return std::nullopt;
    }
    if (!body.is_object()) {
        Error(response, 400, "invalid_field", "", "the request body must be a JSON object");
        return std::nullopt;
    }
    if (twin) {
        Error(response, 400, "invalid_field", *twin, *twin + ": given more than once");
        return std::nullopt;
    }
    return body;
}

// Thrown by StartRequest and turned into a 400 invalid_field answer by the POST handler.
struct Invalid {
    std::string field, message;
};

// A JSON number that is a whole number from lowest to highest, read as the
// parser holds it (a negative one, one past 64 bits or a fraction is not).
bool WholeNumberIn(const Json& value, std::uint64_t lowest, std::uint64_t highest) {
    // 5.0 counts as a fraction here: the parser stores it as floating point, not as an unsigned
    // integer.
    if (!value.is_number_unsigned()) return false;
    const auto number = value.get<std::uint64_t>();
    return number >= lowest && number <= highest;
}

// The client's start request, checked field by field.
OperationRequest StartRequest(const Json& body, Terminal& terminal) {
    // Any top-level field beyond these four is refused before the others are read.
    static const char* known[] = {"operation", "amount", "currency", "tags"};
    for (const auto& [name, value] : body.items()) {
        bool ok = false;
        for (const char* k : known) ok = ok || name == k;
        if (!ok) throw Invalid{name, "unknown field"};
    }
    OperationRequest request;
    if (!body.contains("operation")) throw Invalid{"operation", "required"};
    const Json& operation = body["operation"];
    if (!WholeNumberIn(operation, 1, 9999)) throw Invalid{"operation", "must be a whole number from 1 to 9999"};
    request.operation = int(operation.get<std::uint64_t>());
    // The operation code must also be one the terminal lists.
    if (terminal.KnowsOperation(request.operation) == false)
        throw Invalid{"operation", "unknown operation: not in the terminal's operations table"};
    if (body.contains("amount")) {
        const Json& amount = body["amount"];
        // The three tests give distinct messages: 12.5 fails the first, -5 the second, and
        // 1000000000000 the limit of 999999999999.
        if (!amount.is_number_integer()) throw Invalid{"amount", "must be a whole number of minor units"};
        if (!amount.is_number_unsigned()) throw Invalid{"amount", "must not be negative"};
        if (!WholeNumberIn(amount, 0, 999999999999ULL)) throw Invalid{"amount", "too large (at most 12 digits)"};
        request.amount = std::to_string(amount.get<std::uint64_t>());
    }
    if (body.contains("currency")) {
        // A number read whole (never cut to an int: 4294967939 is no 643).
        const Json& currency = body["currency"];
        // A string is taken as given and a whole number from 1 to 999 as its digits; anything else
        // becomes "x", which the next test refuses.
        const std::string text = currency.is_string()            ? currency.get<std::string>()
                                 : WholeNumberIn(currency, 1, 999) ? std::to_string(currency.get<std::uint64_t>())
                                                                   : std::string("x");
        // At most three digits and not zero, so "0643", "0" and "" fail; stoi cannot overflow on
        // three digits.
        if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) < 1)
            throw Invalid{"currency", "must be a numeric currency code from 1 to 999 (for example \"643\")"};
        // Left padding to three digits: "43" becomes "043".
        request.currency = std::string(3 - text.size(), '0') + text;
    }
    if (body.contains("tags")) {
        const Json& tags = body["tags"];
        if (!tags.is_object()) throw Invalid{"tags", "must be an object of names and text values"};
        for (const auto& [name, value] : tags.items()) {
            // Every tag name must pass Terminal::AllowedRequestTag, and every value must be a
            // string of at most 127 bytes.
            if (!Terminal::AllowedRequestTag(name))
                throw Invalid{"tags." + name, "not a request tag of the terminal (or card data)"};
            if (!value.is_string() || value.get<std::string>().size() > 127)
                throw Invalid{"tags." + name, "must be a text of at most 127 bytes"};
            request.tags[name] = value.get<std::string>();
        }
    }
    return request;
}

bool GoodKey(const std::string& key) {
    // 1 to 200 printable ASCII characters with no space or control character; a missing header
    // reads as empty and fails.
    if (key.empty() || key.size() > 200) return false;
    for (unsigned char c : key)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

// The event as a Server-Sent Events record.
std::string SseRecord(const Event& event) {
    // The data is JSON dumped on one line, so no newline breaks the SSE framing; the id lets a
    // reconnecting client send it back as Last-Event-ID.
    return "id: " + std::to_string(event.id) + "\nevent: " + event.type +
           "\ndata: " + event.data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

// pattern is both the handler map's key and what Routes lists; the regex limits ids to letters,
// digits and underscore.
struct Route {
    const char* method;
    const char* pattern;  // as documented, {name} for a variable part
    const char* regex;    // as the server matches it
};

// Every row needs a handler under "METHOD pattern" in Install, or handlers.at throws
// std::out_of_range while the object is being built.
constexpr Route kRoutes[] = {
    {"POST", "/v1/operations", "/v1/operations"},
    {"GET", "/v1/operations", "/v1/operations"},
    {"GET", "/v1/operations/{id}", R"(/v1/operations/([A-Za-z0-9_]+))"},
    {"GET", "/v1/operations/{id}/events", R"(/v1/operations/([A-Za-z0-9_]+)/events)"},
    {"POST", "/v1/operations/{id}/dialogs/{dialog}", R"(/v1/operations/([A-Za-z0-9_]+)/dialogs/([A-Za-z0-9_]+))"},
    {"POST", "/v1/operations/{id}/cancel", R"(/v1/operations/([A-Za-z0-9_]+)/cancel)"},
    {"GET", "/v1/terminal", "/v1/terminal"},
    {"GET", "/metrics", "/metrics"},
    {"GET", "/", "/"},
    {"GET", "/{file}", R"(/([a-z]+\.(?:js|css)))"},
};

}  // namespace

const std::vector<std::string>& HttpApi::Routes() {
    // Built once on the first call from kRoutes, in table order.
    static const std::vector<std::string> routes = [] {
        std::vector<std::string> list;
        for (const auto& r : kRoutes) list.push_back(std::string(r.method) + " " + r.pattern);
        return list;
    }();
    return routes;
}

HttpApi::HttpApi(Till& till, Metrics& metrics, const Config& config, std::string token, Terminal& terminal,
                 const TerminalWatch& watch)
    : till_(till), metrics_(metrics), config_(config), token_(std::move(token)), terminal_(terminal), watch_(watch) {
    // Routes and hooks are installed here, so they are in place before Bind.
    Install();
}

bool HttpApi::Authorised(const Request& request) const {
    const std::string header = request.get_header_value("Authorization");
    const std::string expected = "Bearer " + token_;
    // Lengths are compared first; equal-length texts then go through CRYPTO_memcmp, whose running
    // time does not depend on where the bytes differ.
    return header.size() == expected.size() && CRYPTO_memcmp(header.data(), expected.data(), expected.size()) == 0;
}

void HttpApi::Install() {
    // A larger body makes the library answer 413, which the error hook turns into a too_large JSON
    // error.
    server_.set_payload_max_length(config_.maxBody);
    // cpp-httplib would also set SO_REUSEPORT, with which a second gateway
    // could bind the same port and take half of the tills' connections.
    server_.set_socket_options([](socket_t sock) { platform::SetListeningSocketOptions(sock); });
    // Small answers and events go out at once, not after the peer's delayed ACK.
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_timeout(30);
    // Event streams hold a worker each while they wait.
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };

    server_.set_pre_routing_handler([this](const Request& request, Response& response) {
        // Only /v1 and paths under /v1/ need the token; the page, its files and /metrics are
        // served without it, and Unhandled lets routing go on.
        if (request.path.rfind("/v1/", 0) != 0 && request.path != "/v1") return httplib::Server::HandlerResponse::Unhandled;
        if (Authorised(request)) return httplib::Server::HandlerResponse::Unhandled;
        // A refused request is answered here and never reaches a handler, so it also gets none of
        // the headers the wrapper adds.
        response.set_header("WWW-Authenticate", "Bearer");
        Error(response, 401, "unauthorized", "Authorization", "a bearer token is required");
        return httplib::Server::HandlerResponse::Handled;
    });
    server_.set_error_handler([](const Request&, Response& response) {
        // A body already set, such as a handler's own JSON 404, is left alone; only the library's
        // bare errors are filled in.
        if (!response.body.empty()) return;
        if (response.status == 413)
            Error(response, 413, "too_large", "", "the request body is too large");
        else if (response.status == 404)
            Error(response, 404, "not_found", "", "no such resource");
        else
            Error(response, response.status, "http_error", "", "the request could not be served");
    });
    server_.set_exception_handler([](const Request&, Response& response, std::exception_ptr failure) {
        // The exception's own text goes to the client; an exception not derived from
        // std::exception leaves "internal error".
        std::string what = "internal error";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        Error(response, 500, "internal", "", what);
    });

    using Handler = std::function<void(const Request&, Response&)>;
    const std::map<std::string, Handler> handlers = {
        {"POST /v1/operations",
         [this](const Request& request, Response& response) {
             // Checks run in order (key, body, fields), and only then does the till see the
             // request.
             const std::string key = request.get_header_value("Idempotency-Key");
             if (!GoodKey(key))
                 return Error(response, 400, "invalid_field", "Idempotency-Key",
                              "an Idempotency-Key header of 1 to 200 visible characters is required");
             const auto body = Body(request, response);
             if (!body) return;
             OperationRequest operation;
             try {
                 operation = StartRequest(*body, terminal_);
             } catch (const Invalid& invalid) {
                 return Error(response, 400, "invalid_field", invalid.field, invalid.field + ": " + invalid.message);
             }
             // Start receives the key, the raw body and the parsed request, and its outcome
             // decides the status.
             const auto outcome = till_.Start(key, *body, operation);
             switch (outcome.kind) {
                 case Till::Started::Busy:
                     return Error(response, 409, "busy", "", "another operation is running", {{"running", outcome.id}});
                 case Till::Started::MarkOff:
                     return Error(response, 503, "mark_off", "",
                                  outcome.why + " switches the last-operation mark off: without it nothing proves "
                                  "what the terminal did with an operation, so none is started");
                 case Till::Started::KeyReused:
                     return Error(response, 422, "key_reused", "Idempotency-Key",
                                  "this key was used for a different request", {{"operation", outcome.id}});
                 case Till::Started::Created:
                 case Till::Started::Repeated:
                     // A new operation answers 201 and a repeat of the same key and request
                     // answers 200, both with Location and the operation's view, or an empty
                     // object when Read finds none.
                     response.set_header("Location", "/v1/operations/" + outcome.id);
                     return Send(response, outcome.kind == Till::Started::Created ? 201 : 200,
                                 till_.Read(outcome.id).value_or(Json::object()));
             }
         }},
        {"GET /v1/operations", [this](const Request&, Response& response) { Send(response, 200, till_.Recent()); }},
        {"GET /v1/operations/{id}",
         [this](const Request& request, Response& response) {
             const auto view = till_.Read(request.matches[1]);
             if (!view) return Error(response, 404, "not_found", "id", "no such operation");
             Send(response, 200, *view);
         }},
        {"GET /v1/operations/{id}/events",
         [this](const Request& request, Response& response) {
             const std::string id = request.matches[1];
             long after = 0;
             const std::string last = request.get_header_value("Last-Event-ID");
             // atol gives 0 for text that is no number, so such a header replays every event.
             if (!last.empty()) after = std::atol(last.c_str());
             std::vector<Event> probe;
             bool finished = false;
             // With no wait, this call serves as a test that the operation exists before any
             // stream starts.
             if (!till_.Events(id, std::numeric_limits<long>::max(), std::chrono::milliseconds(0), probe, finished))
                 return Error(response, 404, "not_found", "id", "no such operation");
             response.set_header("Cache-Control", "no-store");
             // The library calls the provider again after each return of true; mutable keeps after
             // across calls, so each call waits up to 15 seconds for events past the last one
             // sent.
             response.set_chunked_content_provider(
                 "text/event-stream", [this, id, after](std::size_t, httplib::DataSink& sink) mutable {
                     std::vector<Event> events;
                     bool done = false;
                     till_.Events(id, after, std::chrono::seconds(15), events, done);
                     std::string out;
                     for (const auto& event : events) {
                         out += SseRecord(event);
                         after = event.id;
                     }
                     // An SSE comment line goes out when nothing arrived, keeping the connection
                     // active through quiet spells.
                     if (out.empty()) out = ": keep-alive\n\n";
                     // A failed write means the client is gone, and returning false ends the
                     // stream.
                     if (!sink.write(out.data(), out.size())) return false;
                     if (done) {
                         // The last events are written before done closes the stream.
                         sink.done();
                         return true;
                     }
                     return true;
                 });
         }},
        {"POST /v1/operations/{id}/dialogs/{dialog}",
         [this](const Request& request, Response& response) {
             const auto body = Body(request, response);
             if (!body) return;
             std::string why;
             switch (till_.Answer(request.matches[1], request.matches[2], *body, why)) {
                 case Till::Answered::Ok: return Send(response, 200, {{"accepted", true}});
                 case Till::Answered::NoOperation: return Error(response, 404, "not_found", "id", "no such operation");
                 case Till::Answered::NoDialog: return Error(response, 409, "no_dialog", "dialog", why);
                 case Till::Answered::Invalid:
                     // The text before the first ':' of why names the field; without a colon the
                     // whole text does.
                     return Error(response, 400, "invalid_field", why.substr(0, why.find(':')), why);
             }
         }},
        {"POST /v1/operations/{id}/cancel",
         [this](const Request& request, Response& response) {
             switch (till_.Cancel(request.matches[1])) {
                 case Till::Cancelled::Requested: return Send(response, 202, {{"cancel_requested", true}});
                 case Till::Cancelled::NoOperation: return Error(response, 404, "not_found", "id", "no such operation");
                 case Till::Cancelled::NotRunning:
                     return Error(response, 409, "not_running", "id", "the operation has already ended");
                 case Till::Cancelled::Settling:
                     return Error(response, 409, "settling", "id",
                                  "the terminal is cancelling the operation it did not end; its answer decides");
             }
         }},
        {"GET /v1/terminal",
         [this](const Request&, Response& response) {
             // Later keys win: the configured name replaces any name from the till, and the
             // watch's status overwrites keys of both.
             Json status = till_.Status();
             status["name"] = config_.name;
             status.update(watch_.Status());
             Send(response, 200, status);
         }},
        {"GET /metrics",
         [this](const Request&, Response& response) {
             response.set_content(metrics_.Text(), "text/plain; version=0.0.4");
         }},
        {"GET /",
         [](const Request&, Response& response) {
             const WebFile* file = FindWebFile("index.html");
             response.set_content(file->content.data(), file->content.size(), file->type);
         }},
        {"GET /{file}",
         [](const Request& request, Response& response) {
             // The regex admits only lowercase names ending in .js or .css, so index.html is
             // reached only through "/".
             const WebFile* file = FindWebFile(request.matches[1]);
             if (!file) return Error(response, 404, "not_found", "", "no such file");
             response.set_content(file->content.data(), file->content.size(), file->type);
         }},
    };
    for (const auto& route : kRoutes) {
        const Handler& handler = handlers.at(std::string(route.method) + " " + route.pattern);
        // Headers are set before the handler runs, so the handler still decides status and body.
        auto secured = [handler](const Request& request, Response& response) {
            // The page and the API answer only their own origin: no CORS,
            // no framing, no guessing of types.
            response.set_header("X-Content-Type-Options", "nosniff");
            response.set_header("X-Frame-Options", "DENY");
            response.set_header("Content-Security-Policy", "default-src 'self'");
            handler(request, response);
        };
        // Only GET and POST occur in the table; any other method would register as POST.
        if (std::string(route.method) == "GET")
            server_.Get(route.regex, secured);
        else
            server_.Post(route.regex, secured);
    }
}

int HttpApi::Bind() {
    const ListenAddress& listen = config_.listen;
    if (listen.IsUnix()) {
        // A socket file already at the path would make binding fail, so it is unlinked first.
        server_.set_address_family(AF_UNIX);
        ::unlink(listen.socketPath.c_str());
        // For a Unix socket the path goes in the host argument and the port is not used; Bind then
        // returns 0.
        if (!server_.bind_to_port(listen.socketPath.c_str(), 80))
            throw std::runtime_error("cannot listen on unix:" + listen.socketPath);
        return 0;
    }
    // Port 0 lets the system choose and returns the chosen port; a fixed port returns itself, or
    // -1 when binding fails.
    const int port = listen.port == 0 ? server_.bind_to_any_port(listen.host.c_str())
                                      : (server_.bind_to_port(listen.host.c_str(), listen.port) ? listen.port : -1);
    if (port <= 0) throw std::runtime_error("cannot listen on " + listen.host + ":" + std::to_string(listen.port));
    return port;
}

// Blocks serving requests until Stop, which may come from another thread; Bind must have succeeded
// first.
bool HttpApi::Serve() { return server_.listen_after_bind(); }

void HttpApi::Stop() { server_.stop(); }

}  // namespace gateway
