// The terminal link: one message round trip through the engine against a raw
// client exchanging the same frames in the same run.
//
// RoundTrip/<line>/<size>: the engine sends a frame (SendMsg) and waits for
// the terminal's answer (WaitMessage); the terminal echoes every frame it
// gets. "raw" is the least a client can do for the same exchange: write the
// frame, read the answer with the frame reader. Each side talks to a
// terminal of its own (an echo thread on the other end of its line), the two
// in turn in every iteration so both see the same machine load. The ratio is
// that of the median round-trip times.
//
// Lines: loopback TCP, and a pseudo-terminal standing for the serial line.
// Sizes: a small frame ("STATUS:Working") and the largest one (65,535 bytes).
//
// TerminalFrame/<size>/<log>: the terminal's side grows instead: the cash
// register sends a short request and the terminal answers with a frame of
// the given size (1,000 to 65,535 bytes), over loopback TCP. log:1 runs the
// engine with its operation log on and has the raw client append every
// frame it gets to a file of the same folder (kept open), so both write the
// frame to the same disk; log:0 runs the engine with the log off beside the
// plain raw client.
//
// one_cpu:0 runs the client on one processor and both terminals on the
// other, as a terminal on its own device would be; one_cpu:1 keeps the
// client and its terminals on one processor, so a round trip costs the work
// done for it and no wake-up of another processor: the engine's own cost
// shows most plainly there (see bench/Placement.h).
//
// The engine runs with the trace off, TIMEOUT=1000, and the operation log
// on unless said otherwise.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Installation.h"
#include "Placement.h"
#include "protocol/Frame.h"
#include "engine/Ppad.h"
#include "log/Trace.h"
#include "platform/PseudoTerminal.h"
#include "platform/SerialDevice.h"
#include "platform/TcpClient.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

enum Line { kTcp = 0, kSerial = 1 };
constexpr unsigned kWaitMs = 5000;

std::string Payload(std::size_t size) {
    if (size == 0) return "STATUS:Working";
    std::string payload(size, '\0');
    for (std::size_t i = 0; i < size; ++i) payload[i] = char('A' + i % 23);
    return payload;
}

// Reads one frame from a line (anything with Receive(buffer, count, waitMs)).
template <typename LineEnd>
bool ReadFrame(LineEnd& line, frame::Reader& reader, std::vector<char>& buffer, std::string* payload) {
    for (;;) {
        if (auto next = reader.Next()) {
            *payload = std::move(*next);
            return true;
        }
        const long n = line.Receive(buffer.data(), buffer.size(), kWaitMs);
        if (n <= 0) return false;
        reader.Feed(std::string_view(buffer.data(), std::size_t(n)));
    }
}

// The terminal: answers every frame that arrives on its end of the line, on a
// thread of its own, until the object goes away: "SIZE:n" with a frame of n
// bytes, anything else with the same frame.
template <typename LineEnd>
class Echo {
public:
    explicit Echo(LineEnd& line) : line_(line), thread_([this] { Serve(); }) {}
    ~Echo() {
        stop_ = true;
        thread_.join();
    }

private:
    // The answer is built in buffers that stay, so the terminal's own cost
    // is small and the same for every frame.
    void Serve() {
        frame::Reader reader;
        std::vector<char> buffer(1 << 17);
        std::string sized, answer;
        while (!stop_) {
            if (auto payload = reader.Next()) {
                if (payload->rfind("SIZE:", 0) == 0) {
                    const std::size_t size = std::stoul(payload->substr(5));
                    if (sized.size() != size) sized = Payload(size);
                    frame::Make(sized, answer);
                } else {
                    frame::Make(*payload, answer);
                }
                line_.SendAll(answer.data(), answer.size(), kWaitMs);
                continue;
            }
            const long n = line_.Receive(buffer.data(), buffer.size(), 50);
            if (n < 0) return;
            if (n > 0) reader.Feed(std::string_view(buffer.data(), std::size_t(n)));
        }
    }

    LineEnd& line_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The serial device as a plain client opens it: raw line, reads that wait
// for the first byte and take what has arrived.
class RawSerial {
public:
    explicit RawSerial(const std::string& path) {
        platform::SerialLine line;
        line.baud = 115200;
        platform::SerialTimeouts t;
        t.ReadIntervalTimeout = platform::kSerialMaxTimeout;
        t.ReadTotalTimeoutMultiplier = platform::kSerialMaxTimeout;
        t.ReadTotalTimeoutConstant = kWaitMs;
        if (!device_.Open(path) || !device_.SetLine(line) || !device_.SetTimeouts(t))
            throw std::runtime_error("cannot open " + path);
    }
    long Receive(char* buffer, std::size_t count, unsigned) { return device_.Read(buffer, count); }
    bool SendAll(const char* data, std::size_t count, unsigned) {
        return device_.Write(data, count) == long(count);
    }

private:
    platform::SerialDevice device_;
};

// The raw client's round trip: the frame out, the answer's payload back.
template <typename LineEnd>
class RawClient {
public:
    // With a log, every frame received is appended to that open file.
    explicit RawClient(LineEnd& line, int log = -1) : line_(line), buffer_(1 << 17), log_(log) {}
    bool RoundTrip(const std::string& payload, std::size_t answerSize) {
        frame::Make(payload, out_);
        std::string answer;
        return line_.SendAll(out_.data(), out_.size(), kWaitMs) && ReadFrame(line_, reader_, buffer_, &answer) &&
               answer.size() == answerSize &&
               (log_ < 0 || ::write(log_, answer.data(), answer.size()) == ssize_t(answer.size()));
    }

private:
    LineEnd& line_;
    frame::Reader reader_;
    std::vector<char> buffer_;
    std::string out_;  // the frame, in a buffer that stays as the engine's does
    int log_;
};

// An engine in a throw-away installation, operation log on, trace off.
class EngineSite {
public:
    explicit EngineSite(bool log = true) {
        ri::Trace::Get(install_.Root() / "trace.log", -1, -1);
        install_.Ini("zudorur.ini", std::string("USEAPPLOG=") + (log ? "1" : "0") +
                                        "\nTIMEOUT=1000\nSPEED=115200\nNODIALOGS\n");
        engine_ = std::make_unique<PPAD>();
    }
    ~EngineSite() {
        if (rawLog_ >= 0) ::close(rawLog_);
    }
    // The raw client's log file, beside the engine's.
    int RawLog() {
        if (rawLog_ < 0)
            rawLog_ = ::open((install_.Root() / "raw.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        return rawLog_;
    }
    PPAD& engine() { return *engine_; }
    bool RoundTrip(const std::string& payload, std::size_t answerSize) {
        return engine_->Link().SendMsg(payload) == 0 && engine_->Link().WaitMessage(10, 5).size() == answerSize;
    }

private:
    testsupport::Installation install_;
    std::unique_ptr<PPAD> engine_;
    int rawLog_ = -1;
};

template <typename F>
double MicrosecondsOf(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Runs both round trips in turn and reports the medians and their ratio.
template <typename Engine, typename Raw>
void Compare(benchmark::State& state, Engine&& engineTrip, Raw&& rawTrip) {
    std::vector<double> engine, raw;
    for (auto _ : state) {
        raw.push_back(MicrosecondsOf([&] {
            if (!rawTrip()) state.SkipWithError("raw round trip failed");
        }));
        engine.push_back(MicrosecondsOf([&] {
            if (!engineTrip()) state.SkipWithError("engine round trip failed");
        }));
    }
    const double e = bench::Median(engine), r = bench::Median(raw);
    state.counters["engine_us"] = e;
    state.counters["raw_us"] = r;
    state.counters["ratio"] = r > 0 ? e / r : 0;
}

// Both sides on the given line, the request and the size of the answer;
// with onOneCpu the client and its terminals share one processor, else the
// client runs on one and both terminals on another.
void RunLine(benchmark::State& state, Line line, const std::string& request, std::size_t answerSize,
             bool onOneCpu, bool log = true) {
    const bench::Placement placement = bench::Placement::Choose(onOneCpu);
    bench::PinnedTo client(placement.client);
    EngineSite site(log);
    auto engineTrip = [&] { return site.RoundTrip(request, answerSize); };
    if (line == kTcp) {
        platform::TcpListener listener;
        if (!listener.Listen({platform::kIpv4Loopback, 0})) throw std::runtime_error("listen");
        site.engine().Settings()["ADDR_IP"] = "127.0.0.1";
        site.engine().Settings()["PORT_IP"] = std::to_string(listener.Bound().port);
        platform::TcpClient engineTerminal, rawTerminal, raw;
        site.engine().Link().Attach(site.engine().Connector().EthConnect());
        if (!site.engine().Link().IsConnected() || !listener.Accept(&engineTerminal, kWaitMs) ||
            !raw.Connect(listener.Bound(), kWaitMs) || !listener.Accept(&rawTerminal, kWaitMs)) {
            state.SkipWithError("cannot connect");
            return;
        }
        std::optional<Echo<platform::TcpClient>> engineEcho, rawEcho;
        {
            bench::PinnedTo terminals(placement.peers);
            engineEcho.emplace(engineTerminal);
            rawEcho.emplace(rawTerminal);
        }
        RawClient<platform::TcpClient> client(raw, log ? site.RawLog() : -1);
        Compare(state, engineTrip, [&] { return client.RoundTrip(request, answerSize); });
    } else {
        platform::PseudoTerminal enginePty, rawPty;
        if (!enginePty.Open() || !rawPty.Open()) throw std::runtime_error("openpty");
        site.engine().Settings()["PORT"] = enginePty.SlavePath();
        site.engine().Link().Attach(site.engine().Connector().ComConnect(-1));
        if (!site.engine().Link().IsConnected()) {
            state.SkipWithError("cannot open the serial line");
            return;
        }
        RawSerial raw(rawPty.SlavePath());
        std::optional<Echo<platform::PseudoTerminal>> engineEcho, rawEcho;
        {
            bench::PinnedTo terminals(placement.peers);
            engineEcho.emplace(enginePty);
            rawEcho.emplace(rawPty);
        }
        RawClient<RawSerial> client(raw);
        Compare(state, engineTrip, [&] { return client.RoundTrip(request, answerSize); });
    }
}

void BM_RoundTrip(benchmark::State& state) {
    const std::string payload = Payload(std::size_t(state.range(1)));
    RunLine(state, Line(state.range(0)), payload, payload.size(), state.range(2) != 0);
}

void BM_TerminalFrame(benchmark::State& state) {
    RunLine(state, kTcp, "SIZE:" + std::to_string(state.range(0)), std::size_t(state.range(0)), state.range(1) != 0,
            state.range(2) != 0);
}

}  // namespace

BENCHMARK(BM_TerminalFrame)
    ->ArgNames({"size", "one_cpu", "log"})
    ->ArgsProduct({{1000, 5000, 20000, 65535}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300)
    ->UseRealTime();

BENCHMARK(BM_RoundTrip)
    ->ArgNames({"line", "size", "one_cpu"})
    ->ArgsProduct({{kTcp, kSerial}, {0, 65535}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300)
    ->UseRealTime();

BENCHMARK_MAIN();
