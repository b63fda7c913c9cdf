// A gateway for one test: a throw-away installation whose terminal is the
// simulator on loopback TCP, the real orvan-gateway program on a free
// loopback port with its own configuration, token and journal, and an HTTP
// client that speaks to it with the token.
#pragma once

#include <httplib.h>
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <utility>

#include "Installation.h"
#include "Program.h"
#include "ScriptedTerminal.h"
#include "ZelvanLibrary.h"

namespace gatewaytest {

using Json = nlohmann::json;
using testsupport::WaitUntil;

inline const std::string kToken = "test-token-0123456789abcdef";

// A start message of any operation, amount and currency.
inline const std::string kStart = "match *\\e*\\e*\\e*\\e\\e*\n";

class GatewayTest : public ::testing::Test {
protected:
    GatewayTest() {
        install_.Ini("ops.ini", "1=1,1,Purchase\n2=2,2,Cancel\n");
        install_.Ini("rc_conv.ini", "");
        install_.Ini("rc_res.ini", "0=Approved\n");
        install_.Root().write("zelvan.ini", "[Settings]\nConsole=0\n");
        install_.Root().write("token", kToken + "\n");
    }
    ~GatewayTest() override { StopGateway(); }

    // The installation's zudorur.ini for a terminal on this loopback port;
    // the engine waits idleMs for each dialog and for the terminal's next
    // command.
    static std::string Settings(int port, int idleMs, const std::string& extra = "") {
        return "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(port) + "\nTIMEOUT=300\nPPAD_IDLE_TO=" +
               std::to_string(idleMs) + "\nOPERATION_INI_FILE=ops.ini\n" + extra;
    }

    // The terminal plays scenario (loop times; 0: until stopped); the engine
    // waits dialogTimeoutMs for each dialog.
    void Terminal(const std::string& scenario, int dialogTimeoutMs = 30000, int loop = 1) {
        termsim::Options options;
        options.loop = loop;
        options.acceptTimeoutMs = 30000;
        options.timeoutMs = 30000;
        sim_.Play(scenario, options);
        install_.Ini("zudorur.ini", Settings(sim_->endpoint().port, dialogTimeoutMs));
    }

    // The terminal plays first for the operation and then, on a line of its
    // own, next for what the gateway runs after it (the cancellation that
    // settles it). The engine reads zudorur.ini when an operation starts:
    // once the first has the start message, the installation names the
    // second (a scenario cannot branch on which operation it serves).
    void Terminals(const std::string& first, const std::string& next, int idleMs) {
        termsim::Options options;
        options.acceptTimeoutMs = 30000;
        options.timeoutMs = 30000;
        next_.Play(next, options);
        const std::string switched = Settings(next_->endpoint().port, idleMs);
        options.onRecord = [this, switched, done = false](const termsim::RecordEntry& entry) mutable {
            if (entry.kind != termsim::RecordEntry::Kind::Received || std::exchange(done, true)) return;
            install_.Ini("zudorur.ini", switched);
        };
        sim_.Play(first, options);
        install_.Ini("zudorur.ini", Settings(sim_->endpoint().port, idleMs));
    }

    std::string Config(const std::string& extra = "") const {
        return "registry = " + install_.Root().dir() + "registry.ini\n" + "root = " + install_.Root().dir() + "\n" +
               "library = " + testsupport::ZelvanLibraryPath() + "\n" + "listen = 127.0.0.1:0\n" +
               "token_file = " + install_.Root().dir() + "token\n" + "journal = " + install_.Root().dir() +
               "journal.sqlite\n" + "status_interval = 0\n" + extra;
    }

    // Starts the gateway and waits until it listens.
    void StartGateway(const std::string& extra = "") {
        const std::string file = install_.Root().write("gateway.conf", Config(extra));
        gateway_ = std::make_unique<testsupport::Program>(std::vector<std::string>{GATEWAY_EXE, "--config", file});
        const std::string line = gateway_->Line(20000);
        ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line << gateway_->Err();
        port_ = std::stoi(line.substr(line.rfind(':') + 1));
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(60, 0);
        client_->set_bearer_token_auth(kToken.c_str());
    }
    void StopGateway(int sig = SIGTERM) {
        if (!gateway_) return;
        gateway_->Signal(sig);
        const int code = gateway_->Wait(20000);
        // Stopped, it ends cleanly (and, in a sanitizer build, without a report).
        if (sig == SIGTERM) {
            EXPECT_EQ(code, 0) << gateway_->Err();
        }
        gateway_.reset();
        client_.reset();
    }

    struct Reply {
        int status = 0;
        Json body;
    };
    Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
               const std::string& key = "") {
        httplib::Headers headers;
        if (!key.empty()) headers.emplace("Idempotency-Key", key);
        const auto result = method == "GET" ? client_->Get(path.c_str(), headers)
                                            : client_->Post(path.c_str(), headers, body, "application/json");
        if (!result) return {};
        return {result->status, Json::parse(result->body, nullptr, false)};
    }
    // Starts an operation; the new (or repeated) operation's id.
    std::string StartOperation(const std::string& key, const std::string& body = R"({"operation":1,"amount":1000,"currency":"643"})") {
        const Reply reply = Call("POST", "/v1/operations", body, key);
        EXPECT_TRUE(reply.status == 201 || reply.status == 200) << reply.status << " " << reply.body.dump();
        return reply.body.value("id", "");
    }
    Json Read(const std::string& id) { return Call("GET", "/v1/operations/" + id).body; }
    // Waits for the operation's pending dialog of that kind and returns it.
    Json WaitDialog(const std::string& id, const std::string& kind, int timeoutMs = 30000) {
        Json dialog;
        WaitUntil([&] {
            const Json view = Read(id);
            if (view.contains("dialog") && view["dialog"]["kind"] == kind) dialog = view["dialog"];
            return !dialog.is_null();
        }, timeoutMs);
        return dialog;
    }
    // The operation once it has ended: done, failed or unknown.
    Json WaitDone(const std::string& id, int timeoutMs = 60000) {
        Json view;
        WaitUntil([&] {
            view = Read(id);
            const std::string state = view.value("state", "");
            return state == "done" || state == "failed" || state == "unknown";
        }, timeoutMs);
        return view;
    }
    // The metrics text.
    std::string Metrics() {
        httplib::Client plain("127.0.0.1", port_);
        const auto result = plain.Get("/metrics");
        return result ? result->body : std::string();
    }
    // The event stream of an operation from after the given id to its end:
    // (id, type, data) of each event.
    struct StreamEvent {
        long id;
        std::string type;
        Json data;
    };
    std::vector<StreamEvent> Events(const std::string& id, long after = 0) {
        httplib::Headers headers;
        if (after > 0) headers.emplace("Last-Event-ID", std::to_string(after));
        std::string text;
        client_->Get(("/v1/operations/" + id + "/events").c_str(), headers, [&](const char* data, size_t n) {
            text.append(data, n);
            return true;
        });
        std::vector<StreamEvent> events;
        std::size_t at = 0;
        for (std::size_t end; (end = text.find("\n\n", at)) != std::string::npos; at = end + 2) {
            StreamEvent event{0, "", nullptr};
            for (const auto& line : testsupport::Lines(text.substr(at, end - at))) {
                if (line.rfind("id: ", 0) == 0) event.id = std::stol(line.substr(4));
                if (line.rfind("event: ", 0) == 0) event.type = line.substr(7);
                if (line.rfind("data: ", 0) == 0) event.data = Json::parse(line.substr(6));
            }
            if (!event.type.empty()) events.push_back(event);
        }
        return events;
    }
    // Start messages the terminal received.
    int StartsSeen() const {
        int starts = 0;
        for (const auto& entry : sim_->record().Entries())
            if (entry.kind == termsim::RecordEntry::Kind::Received && std::count(entry.bytes.begin(), entry.bytes.end(), '\x1b') >= 4)
                ++starts;
        return starts;
    }

    testsupport::Installation install_;
    testsupport::ScriptedTerminal sim_;
    testsupport::ScriptedTerminal next_;  // the terminal's next line (Terminals)
    std::unique_ptr<testsupport::Program> gateway_;
    std::unique_ptr<httplib::Client> client_;
    int port_ = 0;
};

}  // namespace gatewaytest
