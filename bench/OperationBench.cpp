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
// ShortOperation/tmpfs:N: one short operation (BEGINTR, STORERC:0, ENDTR)
// through the library with the last-operation guard on, beside the least a
// program does to keep one small file safe: a synced replace (write, fsync,
// rename, fsync of the folder) in the same folder, so both meet the same
// disk. tmpfs:0 is a folder on the disk (/var/tmp), tmpfs:1 in memory.
// replaces = operation / synced replace; over_3_replaces_ms is what the
// operation costs beyond three synced replaces; raw_ms is the same exchange
// through a plain socket, with no file at all; op_cpu_ms and raw_cpu_ms the
// processor time of the calling thread for each (the terminal's excluded).
//
// Threads16/engine:N: 16 threads, each with an API object of its own (or a
// raw client) and a terminal of its own, run short operations at once for a
// while, in memory (tmpfs), the last-operation guard off as 16 objects on
// one installation need; operations per second of all of them and the 99th
// percentile of one operation's time.
//
// Memory20000: 20,000 short operations in one process; the resident size
// after the first 1,000 and after all of them, in memory (tmpfs), so the
// run stays short. The terminal is a termsim process serving all of them:
// a simulator in this process records every frame and its threads get
// allocator arenas of their own, which would be counted as the library's.
// growth_kb compares what the process holds (free heap pages given back
// first); untrimmed_growth_kb the resident size as it stands.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Installation.h"
#include "Placement.h"
#include "Program.h"
#include "ZelvanLibrary.h"
#include "orvan/Zelvan.h"
#include "platform/FileSnapshots.h"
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

// The short operation of a payment: begun, its code stored, ended.
const char kShortScenario[] =
    "match *\nsend BEGINTR:\nexpect OK\nsend STORERC:0\nexpect OK\nsend ENDTR\nexpect OK\n";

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

// The resident size as it stands, and after the allocator has given back
// the free pages inside its heap (malloc_trim): glibc keeps freed heap pages
// resident, and later small allocations, landing in free chunks of the heap
// that were never touched, make it look as if the process grew while what
// it holds stays the same.
struct Resident {
    long touched = 0;
    long held = 0;

    static Resident Now() {
        Resident r;
        r.touched = ResidentKb();
        malloc_trim(0);
        r.held = ResidentKb();
        return r;
    }
};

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

    // The headless dialogs library: the last-operation guard needs one.
    void UseDialogs() const { install_.SetDialogsPath(DIALOGS_LIBRARY); }

    // A typical "zudorur.ini" of about twenty keys, the terminal on TCP;
    // with guard, the last-operation guard on as shipped.
    void Configure(int port, bool guard = false) const {
        install_.Ini("zudorur.ini",
                     "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(port) +
                         "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\n"
                         "RC_CONVERT_FILE=rc_conv.ini\nRC_RESOLVE_FILE=rc_res.ini\n"
                         "USEAPPLOG=1\nLOG_FOLDER_NAME=Logs\nLOG_FOLDER_MODE=0\nNDAYS=30\nNFILES=100\nNSIZE=10\n"
                         "SPEED=115200\nRESULT_FILE=rc.txt\nCHEQ_FILE=cheq.txt\nOUTPUT_FILE=output.dat\n"
                         "DEFAULT_RC_STRING=No answer\n" +
                         std::string(guard ? "CANCEL_LAST_OP_AUTO=1\n" : "NODIALOGS\nNO_CHECK_LAST_OP=1\n"));
    }

    // Waits until the files just written are as old as a till's own
    // configuration: the library keeps a configuration file's bytes only
    // once its time stamps have settled (platform/FileSnapshots.h).
    static void Settle() {
        std::this_thread::sleep_for(std::chrono::seconds(platform::FileSnapshots::kSettled + 1));
    }

private:
    std::unique_ptr<ScopedEnv> tmp_;  // only while the installation is made
    mutable Installation install_;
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

// The least a program does to keep one small file safe: the bytes to a
// temporary file, fsync, rename over the file, fsync of the folder.
bool SyncedReplace(const std::string& folder, const std::string& bytes) {
    const std::string temp = folder + "/.probe.tmp", path = folder + "/probe";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok && ::rename(temp.c_str(), path.c_str()) == 0;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && ::fsync(dir) == 0 && ok;
    if (dir >= 0) ::close(dir);
    return ok;
}

// A folder on the disk for installations: /var/tmp, which outlives a reboot
// and so is never a tmpfs.
std::string DiskFolder() {
    std::error_code ec;
    return std::filesystem::is_directory("/var/tmp", ec) ? "/var/tmp" : "";
}

void BM_ShortOperation(benchmark::State& state) {
    const std::string folder = state.range(0) ? MemoryFolder() : DiskFolder();
    if (folder.empty()) {
        state.SkipWithError("no such folder");
        return;
    }
    Site site(folder);
    site.UseDialogs();
    const std::string here = std::filesystem::current_path().string();
    auto sim = Simulate(kShortScenario, 0);
    site.Configure(sim->endpoint().port, true);
    Site::Settle();
    std::vector<double> operation, replace, raw, opCpu, rawCpu;
    for (auto _ : state) {
        const Cost e = Measure([&] {
            if (EngineOperation() != 0) state.SkipWithError("operation did not end with 0");
        });
        const Cost r = Measure([&] {
            if (!SyncedReplace(here, "0\n")) state.SkipWithError("synced replace failed");
        });
        const Cost c = Measure([&] {
            if (!RawOperation(sim->endpoint().port)) state.SkipWithError("raw exchange failed");
        });
        operation.push_back(e.wallMs);
        replace.push_back(r.wallMs);
        raw.push_back(c.wallMs);
        opCpu.push_back(e.threadCpuMs);
        rawCpu.push_back(c.threadCpuMs);
    }
    Finish(*sim, state);
    const double op = Median(operation), rep = Median(replace);
    state.counters["op_ms"] = op;
    state.counters["replace_ms"] = rep;
    state.counters["replaces"] = op / rep;
    state.counters["over_3_replaces_ms"] = op - 3 * rep;
    state.counters["raw_ms"] = Median(raw);
    state.counters["op_cpu_ms"] = Median(opCpu);
    state.counters["raw_cpu_ms"] = Median(rawCpu);
}

void BM_Threads16(benchmark::State& state) {
    constexpr int kThreads = 16, kOperations = 60;
    const bool engine = state.range(0) != 0;
    Site site(MemoryFolder());
    std::vector<std::unique_ptr<termsim::Simulator>> terminals;
    for (int i = 0; i < kThreads; ++i) terminals.push_back(Simulate(kShortScenario, 0));
    site.Configure(terminals[0]->endpoint().port);
    std::vector<std::unique_ptr<Zelvan>> objects;
    for (int i = 0; engine && i < kThreads; ++i) {
        objects.emplace_back(testsupport::ZelvanFactory()());
        // Each object its terminal.
        objects.back()->Set("PORT_IP", std::to_string(terminals[i]->endpoint().port).c_str(), -1, -1);
        objects.back()->Set("amount", "1000", -1, -1);
        objects.back()->Set("currency", "643", -1, -1);
    }
    Site::Settle();
    std::vector<double> times;
    double seconds = 0;
    int failed = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> each(kThreads);
        std::atomic<int> failures{0};
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                for (int n = 0; n < kOperations; ++n) {
                    const Cost c = Measure([&] {
                        const bool ok = engine ? objects[i]->Run(1) == 0 : RawOperation(terminals[i]->endpoint().port);
                        if (!ok) ++failures;
                    });
                    each[i].push_back(c.wallMs);
                }
            });
        for (auto& thread : threads) thread.join();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        for (const auto& some : each) times.insert(times.end(), some.begin(), some.end());
        failed += failures;
    }
    std::sort(times.begin(), times.end());
    state.counters["ops_per_s"] = double(times.size()) / seconds;
    state.counters["p99_ms"] = times.empty() ? 0 : times[times.size() * 99 / 100];
    state.counters["failed"] = failed;
    for (auto& terminal : terminals) Finish(*terminal, state);
}

void BM_Memory20000(benchmark::State& state) {
    constexpr int kFirst = 1000, kAll = 20000;
    for (auto _ : state) {
        Site site(MemoryFolder());
        site.UseDialogs();
        // The terminal is a termsim process of its own, which serves every
        // operation: its threads, buffers and record stay out of the
        // resident size measured here, which is then the library's and this
        // loop's alone.
        const std::string scenario = std::filesystem::current_path().string() + "/short.sim";
        std::ofstream(scenario) << kShortScenario;
        testsupport::Program terminal(
            {TERMSIM_PROGRAM, "--quiet", "--loop", std::to_string(kAll), "--timeout", "20s", scenario});
        const std::string line = terminal.Line(20000);
        if (line.rfind("listening on ", 0) != 0) {
            state.SkipWithError(("termsim: " + line).c_str());
            return;
        }
        site.Configure(std::stoi(line.substr(line.rfind(':') + 1)), true);
        Site::Settle();
        const auto start = Clock::now();
        Resident afterFirst, afterAll;
        int failed = 0;
        for (int i = 0; i < kAll; ++i) {
            if (EngineOperation() != 0) ++failed;
            if (i + 1 == kFirst) afterFirst = Resident::Now();
        }
        afterAll = Resident::Now();
        if (terminal.Wait(20000) != 0) state.SkipWithError(("termsim: " + terminal.Out()).c_str());
        state.counters["ms_per_op"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kAll;
        state.counters["rss_1000_kb"] = double(afterFirst.held);
        state.counters["rss_20000_kb"] = double(afterAll.held);
        state.counters["growth_kb"] = double(afterAll.held - afterFirst.held);
        state.counters["untrimmed_growth_kb"] = double(afterAll.touched - afterFirst.touched);
        state.counters["failed"] = failed;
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
BENCHMARK(BM_ShortOperation)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime()->ArgName("tmpfs")->Arg(0)->Arg(1);
BENCHMARK(BM_Threads16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->ArgName("engine")->Arg(0)->Arg(1);
BENCHMARK(BM_Memory20000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
