// Whole operations and the engine's own costs.
//
// Status1000/*: an operation of 1,000 "STATUS:" commands, each answered "OK"
// (the bench-status scenario), against the terminal simulator over loopback.
// "engine" runs it through libzelvan.so loaded with dlopen, with the
// operation log on and no trace; "raw" is the least a client can do for the
// same exchange: a plain socket that sends the same start message and
// answers every frame with "OK". Both talk to the same simulator, so both pay
// the same for the terminal's side. "engine_over_raw" runs the two in turn
// and reports the ratio of their times.
//
// EngineBuild: building and destroying one engine (PPAD) in a typical
// installation: the settings, the operation and code tables, the operation
// log, the result and receipt files.
//
// Memory10000: 10,000 short operations in one process; the resident size
// after the first 1,000 and after all of them.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "Installation.h"
#include "api/Zelvan.h"
#include "engine/Frame.h"
#include "engine/Ppad.h"
#include "log/Trace.h"
#include "termsim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Installation;
using testsupport::ScopedEnv;

// What the engine sends for a purchase of 10.00 in currency 643 with the
// operations table below: type, code, currency, amount, an empty field and
// no card data.
const std::string kStartMessage = "1\x1b" "1\x1b" "643\x1b" "10.00\x1b\x1b";
// Frames the engine exchanges in the bench-status scenario after the start:
// "BEGINTR:", 1,000 "STATUS:", "STORERC:", "ENDTR".
constexpr int kStatusCommands = 1003;

const char kShortScenario[] = "match *\nsend STORERC:0\nexpect OK\nsend ENDTR\nexpect OK\n";

GetZelvan_t Factory() {
    static GetZelvan_t factory = [] {
        void* handle = dlopen(ZELVAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        auto symbol = reinterpret_cast<GetZelvan_t>(dlsym(handle, "GetZelvan"));
        if (!symbol) throw std::runtime_error("no GetZelvan");
        return symbol;
    }();
    return factory;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Resident size of this process in kilobytes.
long ResidentKb() {
    long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A throw-away installation that is also the current folder, with the
// search root moved into it, so no "zelvan.ini" is found and the trace
// stays off, as on a register where nobody asked for one.
class Site {
public:
    Site() : root_("ORVAN_ROOT", install_.Root().path().string()) {
        char cwd[4096] = {};
        if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd failed");
        cwd_ = cwd;
        if (chdir(install_.Root().path().c_str()) != 0) throw std::runtime_error("chdir failed");
        install_.Ini("ops.ini", "1=1,1,Purchase\n2=2,2,Cancel\n3=3,3,Refund\n4=4,4,Totals\n");
        install_.Ini("rc_conv.ini", "3=0\n51=5\n");
        install_.Ini("rc_res.ini", "0=Approved\n5=Declined\n51=Insufficient funds\n999=No answer\n");
    }
    ~Site() {
        if (chdir(cwd_.c_str()) != 0) std::perror("chdir");
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // A typical "zudorur.ini" of about twenty keys, the terminal on TCP.
    void Configure(int port) const {
        install_.Ini("zudorur.ini",
                     "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(port) +
                         "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\n"
                         "RC_CONVERT_FILE=rc_conv.ini\nRC_RESOLVE_FILE=rc_res.ini\n"
                         "USEAPPLOG=1\nLOG_FOLDER_NAME=Logs\nNDAYS=30\nNFILES=100\nNSIZE=10\n"
                         "DATETIME_FORMAT=1\nNODIALOGS\nOPCHARSET=UTF-8\n"
                         "RESULT_FILE=rc.txt\nCHEQ_FILE=cheq.txt\nOUTPUT_FILE=output.dat\n"
                         "DEFAULT_RC_STRING=No answer\nNO_CHECK_LAST_OP=1\n");
    }

private:
    Installation install_;
    ScopedEnv root_;
    std::string cwd_;
};

std::unique_ptr<termsim::Simulator> Simulate(const std::string& scenario, int runs) {
    termsim::Options options;
    options.loop = runs;
    options.acceptTimeoutMs = 20000;
    auto sim = std::make_unique<termsim::Simulator>(termsim::Scenario::Parse(scenario, "bench.sim", {}), options);
    sim->Start();
    return sim;
}

void Finish(termsim::Simulator& sim, benchmark::State& state) {
    sim.Stop();
    const termsim::Result result = sim.Wait();
    if (!result.ok && result.message.find("stop") == std::string::npos)
        state.SkipWithError(("simulator: " + result.message).c_str());
}

// One operation through the library: a new API object, amount, currency, run.
int EngineOperation() {
    std::unique_ptr<Zelvan> api(Factory()());
    api->Set("amount", "1000", -1, -1);
    api->Set("currency", "643", -1, -1);
    return api->Run(1);
}

// The same exchange over a plain socket: the start message, then "OK" to
// every frame until "ENDTR" has been answered. False when the line failed.
bool RawOperation(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;

    const std::string okFrame = frame::Make("OK");
    auto sendAll = [fd](const std::string& bytes) {
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    };
    ok = ok && sendAll(frame::Make(kStartMessage));
    frame::Reader reader;
    char buffer[4096];
    bool ended = false;
    while (ok && !ended) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ok = false;
            break;
        }
        reader.Feed(std::string_view(buffer, std::size_t(n)));
        while (auto payload = reader.Next()) {
            ok = sendAll(okFrame);
            if (*payload == "ENDTR" || !ok) {
                ended = true;
                break;
            }
        }
    }
    close(fd);
    return ok;
}

std::string StatusScenario() { return ReadFile(std::string(SCENARIO_DIR) + "/bench-status.sim"); }

void SetCommandRate(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kStatusCommands);
}

void BM_Status1000_Raw(benchmark::State& state) {
    auto sim = Simulate(StatusScenario(), 0);
    for (auto _ : state)
        if (!RawOperation(sim->endpoint().port)) state.SkipWithError("raw exchange failed");
    Finish(*sim, state);
    SetCommandRate(state);
}

void BM_Status1000_Engine(benchmark::State& state) {
    Site site;
    auto sim = Simulate(StatusScenario(), 0);
    site.Configure(sim->endpoint().port);
    for (auto _ : state)
        if (EngineOperation() != 0) state.SkipWithError("operation did not end with 0");
    Finish(*sim, state);
    SetCommandRate(state);
}

// The two in turn, each iteration one of each, so that both see the same
// machine load; reports the mean times and engine/raw.
void BM_Status1000_EngineOverRaw(benchmark::State& state) {
    Site site;
    auto sim = Simulate(StatusScenario(), 0);
    site.Configure(sim->endpoint().port);
    Clock::duration raw{}, engine{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!RawOperation(sim->endpoint().port)) state.SkipWithError("raw exchange failed");
        const auto t1 = Clock::now();
        if (EngineOperation() != 0) state.SkipWithError("operation did not end with 0");
        const auto t2 = Clock::now();
        raw += t1 - t0;
        engine += t2 - t1;
    }
    Finish(*sim, state);
    const double n = double(state.iterations());
    const double rawMs = std::chrono::duration<double, std::milli>(raw).count() / n;
    const double engineMs = std::chrono::duration<double, std::milli>(engine).count() / n;
    state.counters["raw_ms"] = rawMs;
    state.counters["engine_ms"] = engineMs;
    state.counters["ratio"] = engineMs / rawMs;
    state.counters["engine_us_per_cmd"] = engineMs * 1000 / kStatusCommands;
    state.counters["raw_us_per_cmd"] = rawMs * 1000 / kStatusCommands;
}

void BM_EngineBuild(benchmark::State& state) {
    // What the API object registers when no "zelvan.ini" is found: the trace off.
    ri::Trace::Get("zelvan.log", -1, -1);
    Site site;
    site.Configure(9);  // never connected
    for (auto _ : state) {
        PPAD engine;
        benchmark::DoNotOptimize(&engine);
    }
}

void BM_Memory10000(benchmark::State& state) {
    constexpr int kBatch = 1000, kBatches = 10;
    for (auto _ : state) {
        Site site;
        long after1000 = 0, afterAll = 0;
        int failed = 0;
        for (int batch = 0; batch < kBatches; ++batch) {
            auto sim = Simulate(kShortScenario, kBatch);
            site.Configure(sim->endpoint().port);
            for (int i = 0; i < kBatch; ++i)
                if (EngineOperation() != 0) ++failed;
            const termsim::Result result = sim->Wait();
            if (!result.ok) state.SkipWithError(("simulator: " + result.message).c_str());
            sim.reset();
            if (batch == 0) after1000 = ResidentKb();
        }
        afterAll = ResidentKb();
        state.counters["rss_1000_kb"] = double(after1000);
        state.counters["rss_10000_kb"] = double(afterAll);
        state.counters["growth_kb"] = double(afterAll - after1000);
        state.counters["failed"] = failed;
        std::printf("resident after 1,000 operations: %ld KB, after 10,000: %ld KB, growth %ld KB\n",
                    after1000, afterAll, afterAll - after1000);
    }
}

}  // namespace

BENCHMARK(BM_Status1000_Raw)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_Status1000_Engine)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_Status1000_EngineOverRaw)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_EngineBuild)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Memory10000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
