// The gateway's cost per operation, and eight gateways side by side.
//
// OperationCost: one purchase (start, "BEGINTR:", "STORERC:0", "ENDTR")
// against the terminal simulator on loopback, three ways in turn in the same
// run: through libzelvan.so called directly (dlopen, as a C++ till does),
// through orvan-gateway over HTTP (the start request to the "done" event of
// the operation's event stream), and the journal's own synced writes for one
// operation (the start journalled, the result journalled: two commits with
// synchronous=FULL). Counters: the medians of the three in milliseconds and
// overhead_above_journal_ms = median(gateway) - median(direct) -
// median(journal), the part of the gateway's cost that is neither the
// terminal's exchange nor the journal's disk writes (HTTP, JSON, events,
// threads). The journal lives where the system's temporary folder is; on a
// disk, synced writes cost what the disk makes them cost.
//
// EightGateways: eight installations, eight simulated terminals and eight
// orvan-gateway processes; each iteration runs one purchase on each of them
// at once. Counters: operations per second over all eight, and the median
// time of one operation.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Program.h"
#include "TempDir.h"
#include "ZelvanLibrary.h"
#include "config/INI.h"
#include "config/Registry.h"
#include "gateway/Journal.h"
#include "orvan/DialogsApi.h"
#include "platform/RegistryStore.h"
#include "termsim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::TempDir;

const char kPurchase[] =
    "match *\nsend BEGINTR:\nexpect OK\nsend STORERC:0\nexpect OK\nsend ENDTR\nexpect OK\n";
const std::string kToken = "bench-token-0123456789abcdef";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One terminal: its installation in a folder of its own and the simulator
// that plays it, serving one connection after the other.
class Seat {
public:
    Seat() {
        termsim::Options options;
        options.loop = 0;
        options.acceptTimeoutMs = 60000;
        sim_ = std::make_unique<termsim::Simulator>(termsim::Scenario::Parse(kPurchase, "bench.sim", {}), options);
        sim_->Start();
        const std::string registry = dir_ / "registry.ini";
        platform::RegistryStore store(registry);
        store.CreateKey(Registry::Key);
        store.SetString(Registry::Key, "IniPath", dir_.dir() + "ini/");
        store.SetString(Registry::Key, "WorkPath", dir_.dir() + "work/");
        store.SetString(Registry::Key, "ExchangePath", dir_.dir() + "exchange/");
        store.SetString(Registry::Key, "DialogsPath", dir_ / "no-dialogs.so");
        dir_.write("work/.keep", "");
        dir_.write("exchange/.keep", "");
        dir_.write("ini/ops.ini", "1=1,1,Purchase\n2=2,2,Cancel\n");
        dir_.write("ini/rc_conv.ini", "");
        dir_.write("ini/rc_res.ini", "0=Approved\n");
        dir_.write("ini/zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim_->endpoint().port) +
                                          "\nTIMEOUT=300\nOPERATION_INI_FILE=ops.ini\n");
        dir_.write("zelvan.ini", "[Settings]\nConsole=0\n");
        dir_.write("token", kToken + "\n");
    }
    ~Seat() {
        gateway_.reset();
        sim_->Stop();
    }

    const TempDir& Dir() const { return dir_; }

    // Starts this terminal's gateway; its HTTP client.
    httplib::Client& Gateway() {
        if (!gateway_) {
            const std::string config = dir_.write(
                "gateway.conf", "registry = " + dir_ / "registry.ini" + "\nroot = " + dir_.dir() + "\nlibrary = " +
                                    testsupport::ZelvanLibraryPath() + "\nlisten = 127.0.0.1:0\ntoken_file = " +
                                    dir_ / "token" + "\njournal = " + dir_ / "journal.sqlite" +
                                    "\nstatus_interval = 0\nrecent = 1\n");
            gateway_ = std::make_unique<testsupport::Program>(std::vector<std::string>{GATEWAY_EXE, "--config", config});
            const std::string line = gateway_->Line(20000);
            if (line.rfind("listening on 127.0.0.1:", 0) != 0) throw std::runtime_error("gateway: " + gateway_->Err());
            client_ = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(line.substr(line.rfind(':') + 1)));
            client_->set_bearer_token_auth(kToken.c_str());
            client_->set_read_timeout(60, 0);
            client_->set_keep_alive(true);
            client_->set_tcp_nodelay(true);
        }
        return *client_;
    }

    // One purchase through the gateway: the start request to the "done" event.
    bool PayThroughGateway() {
        httplib::Client& client = Gateway();
        const std::string key = "bench-" + std::to_string(++operations_);
        const auto started = client.Post("/v1/operations", {{"Idempotency-Key", key}},
                                         R"({"operation":1,"amount":1000,"currency":"643"})", "application/json");
        if (!started || started->status != 201) return false;
        const auto at = started->body.find("\"id\":\"");
        const std::string id = started->body.substr(at + 6, started->body.find('"', at + 6) - at - 6);
        std::string stream;
        bool done = false;
        client.Get(("/v1/operations/" + id + "/events").c_str(), [&](const char* data, size_t n) {
            stream.append(data, n);
            done = stream.find("event: done") != std::string::npos;
            return !done;
        });
        return done;
    }

private:
    TempDir dir_;
    std::unique_ptr<termsim::Simulator> sim_;
    std::unique_ptr<testsupport::Program> gateway_;
    std::unique_ptr<httplib::Client> client_;
    long operations_ = 0;
};

void OperationCost(benchmark::State& state) {
    Seat seat;
    testsupport::ScopedEnv registry("ORVAN_REGISTRY", seat.Dir() / "registry.ini");
    testsupport::ScopedEnv root("ORVAN_ROOT", seat.Dir().dir());
    std::unique_ptr<Zelvan> api(testsupport::ZelvanFactory()());
    // A callback record, as the gateway hands over (no dialogs library).
    static DialogsCBs callbacks{sizeof(DialogsCBs), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(&callbacks));
    gateway::Journal journal(seat.Dir() / "bench-journal.sqlite");
    seat.Gateway();

    std::vector<double> direct, through, journalled;
    long n = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        api->Clear();
        api->Set("amount", "1000", -1, -1);
        api->Set("currency", "643", -1, -1);
        api->Set("DialogsCBs", address.c_str(), -1, -1);
        api->Set("CANCEL_LAST_OP_AUTO", "1", -1, -1);
        if (api->Run(1) != 0) state.SkipWithError("direct purchase failed");
        auto t1 = Clock::now();
        if (!seat.PayThroughGateway()) state.SkipWithError("purchase through the gateway failed");
        auto t2 = Clock::now();
        gateway::OperationRecord record;
        record.id = "op_" + std::to_string(++n);
        record.key = record.id;
        record.request = R"({"operation":1,"amount":1000,"currency":"643"})";
        record.createdMs = record.updatedMs = gateway::Journal::NowMs();
        journal.Insert(record);
        journal.Finish(record.id, gateway::state::Done, R"({"code":0,"approved":true})", "RECEIPT");
        auto t3 = Clock::now();
        direct.push_back(Ms(t1 - t0));
        through.push_back(Ms(t2 - t1));
        journalled.push_back(Ms(t3 - t2));
    }
    state.counters["direct_ms"] = Median(direct);
    state.counters["gateway_ms"] = Median(through);
    state.counters["journal_ms"] = Median(journalled);
    state.counters["overhead_above_journal_ms"] = Median(through) - Median(direct) - Median(journalled);
    state.counters["gateway_over_direct"] = Median(direct) > 0 ? Median(through) / Median(direct) : 0;
}
BENCHMARK(OperationCost)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void EightGateways(benchmark::State& state) {
    std::vector<std::unique_ptr<Seat>> seats;
    for (int i = 0; i < 8; ++i) {
        seats.push_back(std::make_unique<Seat>());
        seats.back()->Gateway();
    }
    std::vector<double> each;
    long operations = 0;
    const auto began = Clock::now();
    for (auto _ : state) {
        std::vector<std::thread> tills;
        std::vector<double> times(seats.size());
        std::vector<char> ok(seats.size());
        for (std::size_t i = 0; i < seats.size(); ++i)
            tills.emplace_back([&, i] {
                const auto t0 = Clock::now();
                ok[i] = seats[i]->PayThroughGateway();
                times[i] = Ms(Clock::now() - t0);
            });
        for (auto& t : tills) t.join();
        for (std::size_t i = 0; i < seats.size(); ++i) {
            if (!ok[i]) state.SkipWithError("a purchase failed");
            each.push_back(times[i]);
        }
        operations += long(seats.size());
    }
    state.counters["operations_per_second"] = double(operations) / std::chrono::duration<double>(Clock::now() - began).count();
    state.counters["median_operation_ms"] = Median(each);
}
BENCHMARK(EightGateways)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
