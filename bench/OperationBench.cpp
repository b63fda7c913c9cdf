// Whole operations and the engine's own costs.
//
// Status1000/*: an operation of 1,000 "STATUS:" commands, each answered "OK"
// (the bench-status scenario), against the terminal simulator over loopback.
// "engine" runs it through libzelvan.so loaded with dlopen, with the
// operation log on and no trace; "raw" is the least a client can do for the
// same exchange: a plain socket that sends the same start message and
// answers every frame with "OK". Both talk to the same simulator, so both pay
// the same for the terminal's side. EngineOverRaw runs the two in turn and
// reports the ratio of their times, with the threads placed freely and kept
// on one processor.
//
// Cost_*: pieces of a command's cost, each beside the plain way: reading one
// frame, writing one operation-log line (default and millisecond time
// stamps).
//
// EngineBuild: building and destroying one engine (PPAD) in a typical
// installation: the settings, the operation and code tables, the operation
// log, the result and receipt files; in the temporary folder (tmpfs:0) and
// in memory (tmpfs:1), which shows what the file system adds.
//
// Memory10000: 10,000 short operations in one process; the resident size
// after the first 1,000 and after all of them. The installation lives in
// memory when it can: on a disk file system the small files the engine
// truncates and rewrites on every operation wait for their write-back, which
// makes 10,000 operations last minutes and tells nothing about memory.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Installation.h"
#include "Placement.h"
#include "ZelvanLibrary.h"
#include "orvan/Zelvan.h"
#include "protocol/Frame.h"
#include "protocol/LogMask.h"
#include "engine/Ppad.h"
#include "engine/TransportSocket.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "platform/TcpClient.h"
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

// The folder for installations in memory (tmpfs), or empty when there is none.
std::string MemoryFolder() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "";
}

// A throw-away installation that is also the current folder, with the
// search root moved into it, so no "zelvan.ini" is found and the trace
// stays off, as on a register where nobody asked for one. It is made in the
// system's temporary folder, or in the given one.
class Site {
public:
    explicit Site(const std::string& folder = "")
        : tmp_(folder.empty() ? nullptr : std::make_unique<ScopedEnv>("TMPDIR", folder)),
          root_("ORVAN_ROOT", install_.Root().path().string()) {
        tmp_.reset();
        cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(install_.Root().path());
        install_.Ini("ops.ini", "1=1,1,Purchase\n2=2,2,Cancel\n3=3,3,Refund\n4=4,4,Totals\n");
        install_.Ini("rc_conv.ini", "3=0\n51=5\n");
        install_.Ini("rc_res.ini", "0=Approved\n5=Declined\n51=Insufficient funds\n999=No answer\n");
    }
    ~Site() {
        std::error_code ec;
        std::filesystem::current_path(cwd_, ec);
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // A typical "zudorur.ini" of about twenty keys, the terminal on TCP.
    void Configure(int port) const {
        install_.Ini("zudorur.ini",
                     "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(port) +
                         "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\n"
                         "RC_CONVERT_FILE=rc_conv.ini\nRC_RESOLVE_FILE=rc_res.ini\n"
                         "USEAPPLOG=1\nLOG_FOLDER_NAME=Logs\nLOG_FOLDER_MODE=0\nNDAYS=30\nNFILES=100\nNSIZE=10\n"
                         "SPEED=115200\nNODIALOGS\n"
                         "RESULT_FILE=rc.txt\nCHEQ_FILE=cheq.txt\nOUTPUT_FILE=output.dat\n"
                         "DEFAULT_RC_STRING=No answer\nNO_CHECK_LAST_OP=1\n");
    }

private:
    std::unique_ptr<ScopedEnv> tmp_;  // only while the installation is made
    Installation install_;
    ScopedEnv root_;
    std::filesystem::path cwd_;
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
    std::unique_ptr<Zelvan> api(testsupport::ZelvanFactory()());
    api->Set("amount", "1000", -1, -1);
    api->Set("currency", "643", -1, -1);
    return api->Run(1);
}

// The same exchange over a plain socket: the start message, then "OK" to
// every frame until "ENDTR" has been answered. False when the line failed.
bool RawOperation(int port) {
    platform::TcpClient line;
    bool ok = line.Connect({platform::kIpv4Loopback, static_cast<std::uint16_t>(port)}, 10000);
    const std::string okFrame = frame::Make("OK");
    auto sendAll = [&line](const std::string& bytes) { return line.SendAll(bytes.data(), bytes.size(), 10000); };
    ok = ok && sendAll(frame::Make(kStartMessage));
    frame::Reader reader;
    char buffer[4096];
    bool ended = false;
    while (ok && !ended) {
        const long n = line.Receive(buffer, sizeof buffer, 10000);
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

// Time and processor time of one call: the wall time, and the processor
// time of the whole process, so the simulator's thread counts too.
struct Cost {
    double wallMs = 0;
    double processCpuMs = 0;
    double threadCpuMs = 0;  // the calling thread alone
};

double CpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <typename F>
Cost Measure(F&& f) {
    const double p0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID), t0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const auto w0 = Clock::now();
    f();
    const auto w1 = Clock::now();
    return {std::chrono::duration<double, std::milli>(w1 - w0).count(), CpuMs(CLOCK_PROCESS_CPUTIME_ID) - p0,
            CpuMs(CLOCK_THREAD_CPUTIME_ID) - t0};
}

using bench::Median;
using bench::OneProcessor;

// The two in turn, each iteration one of each, so that both see the same
// machine load. The ratio is that of the median times; cpu_ratio compares
// the processor time of the whole process (client and simulator), which a
// busy machine disturbs much less than the wall time of a ping-pong.
//
// one_cpu:0 lets the scheduler place the client and the simulator as it
// likes: on an idle machine they run on two processors and every frame
// waits for the other one to wake up, which weighs the same on both sides.
// one_cpu:1 keeps both threads on one processor, so a frame costs only the
// work done for it: the engine's own cost shows most plainly there.
void BM_Status1000_EngineOverRaw(benchmark::State& state) {
    std::optional<OneProcessor> pinned;
    if (state.range(0)) pinned.emplace();
    Site site;
    auto sim = Simulate(StatusScenario(), 0);
    site.Configure(sim->endpoint().port);
    std::vector<double> rawWall, engineWall;
    Cost raw, engine;
    for (auto _ : state) {
        const Cost r = Measure([&] {
            if (!RawOperation(sim->endpoint().port)) state.SkipWithError("raw exchange failed");
        });
        const Cost e = Measure([&] {
            if (EngineOperation() != 0) state.SkipWithError("operation did not end with 0");
        });
        rawWall.push_back(r.wallMs);
        engineWall.push_back(e.wallMs);
        raw.processCpuMs += r.processCpuMs;
        raw.threadCpuMs += r.threadCpuMs;
        engine.processCpuMs += e.processCpuMs;
        engine.threadCpuMs += e.threadCpuMs;
    }
    Finish(*sim, state);
    const double n = double(state.iterations());
    const double rawMs = Median(rawWall), engineMs = Median(engineWall);
    state.counters["raw_ms"] = rawMs;
    state.counters["engine_ms"] = engineMs;
    state.counters["ratio"] = engineMs / rawMs;
    state.counters["cpu_ratio"] = engine.processCpuMs / raw.processCpuMs;
    // Processor time of the calling thread alone per command, in microseconds.
    state.counters["engine_thread_us_cmd"] = engine.threadCpuMs * 1000 / n / kStatusCommands;
    state.counters["raw_thread_us_cmd"] = raw.threadCpuMs * 1000 / n / kStatusCommands;
}

// Where an engine command's time goes, piece by piece, each against the
// plain way of doing the same. A connected loopback pair; the terminal's
// side writes one "STATUS:" frame per iteration and the reading side takes
// it out.
class LoopbackPair {
public:
    // The reading side is the engine's socket link, or a plain socket.
    explicit LoopbackPair(bool engineLink) {
        platform::TcpListener listener;
        if (!listener.Listen({platform::kIpv4Loopback, 0})) throw std::runtime_error("listen failed");
        if (engineLink) {
            link_ = TransportFactory::getTransportSocket();
            link_->SetAddress("127.0.0.1", listener.Bound().port);
            link_->SetTimeouts(300, 300);
            if (link_->Connect() != 0) throw std::runtime_error("connect failed");
        } else if (!plain_.Connect(listener.Bound(), 5000)) {
            throw std::runtime_error("connect failed");
        }
        if (!listener.Accept(&terminal_, 5000)) throw std::runtime_error("accept failed");
    }
    void SendFrame() {
        if (!terminal_.SendAll(frame_.data(), frame_.size(), 5000)) throw std::runtime_error("send failed");
    }
    WinTransportSocket& link() { return *link_; }
    platform::TcpClient& plain() { return plain_; }

private:
    std::unique_ptr<WinTransportSocket> link_;
    platform::TcpClient plain_;
    platform::TcpClient terminal_;
    std::string frame_ = frame::Make("STATUS:Working");
};

// The engine's way: start byte, length, payload, each read after a poll.
void BM_Cost_FrameReadEngine(benchmark::State& state) {
    LoopbackPair pair(true);
    for (auto _ : state) {
        pair.SendFrame();
        const std::string start = pair.link().Recive(1);
        const std::string length = pair.link().Recive(2);
        const std::size_t n = (std::size_t(static_cast<unsigned char>(length[0])) << 8) |
                              static_cast<unsigned char>(length[1]);
        std::string payload = pair.link().Recive(int(n));
        if (start.size() != 1 || payload.size() != n) state.SkipWithError("short frame");
        benchmark::DoNotOptimize(payload);
    }
}

// The plain way: one read into a buffer and the frame reader.
void BM_Cost_FrameReadRaw(benchmark::State& state) {
    LoopbackPair pair(false);
    platform::TcpClient& plain = pair.plain();
    frame::Reader reader;
    char buffer[4096];
    for (auto _ : state) {
        pair.SendFrame();
        std::optional<std::string> payload;
        while (!(payload = reader.Next())) {
            const long n = plain.Receive(buffer, sizeof buffer, 5000);
            if (n <= 0) {
                state.SkipWithError("recv failed");
                break;
            }
            reader.Feed(std::string_view(buffer, std::size_t(n)));
        }
        benchmark::DoNotOptimize(payload);
    }
}

// One operation-log line as the engine writes it for every frame: masked
// payload, time stamp, written and flushed at once.
void BM_Cost_LogLine(benchmark::State& state) {
    testsupport::TempDir dir;
    Logger log(nullptr);
    log.SetPath(dir.dir() + "Logs/", 0, int(state.range(0)));
    const std::string payload = "STATUS:Working";
    for (auto _ : state) log.Write("RECV <- %s", LogMask::Payload(payload).c_str());
}

void BM_EngineBuild(benchmark::State& state) {
    // What the API object registers when no "zelvan.ini" is found: the trace off.
    ri::Trace::Get("zelvan.log", -1, -1);
    const std::string folder = state.range(0) ? MemoryFolder() : "";
    if (state.range(0) && folder.empty()) {
        state.SkipWithError("no tmpfs folder");
        return;
    }
    Site site(folder);
    site.Configure(9);  // never connected
    for (auto _ : state) {
        PPAD engine;
        benchmark::DoNotOptimize(&engine);
    }
}

void BM_Memory10000(benchmark::State& state) {
    constexpr int kBatch = 1000, kBatches = 10;
    for (auto _ : state) {
        Site site(MemoryFolder());
        const auto start = Clock::now();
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
        state.counters["ms_per_op"] =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count() / (kBatch * kBatches);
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
BENCHMARK(BM_Status1000_EngineOverRaw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->UseRealTime()
    ->ArgName("one_cpu")
    ->Arg(0)
    ->Arg(1);
BENCHMARK(BM_Cost_FrameReadEngine)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Cost_FrameReadRaw)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Cost_LogLine)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->ArgName("format")->Arg(0)->Arg(1);
BENCHMARK(BM_EngineBuild)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->ArgName("tmpfs")->Arg(0)->Arg(1);
BENCHMARK(BM_Memory10000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
