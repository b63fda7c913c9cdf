// orvan-gateway: one payment terminal behind a local HTTP/JSON service.
//
//   orvan-gateway [--config FILE] [--check-config]
//
// Reads its configuration (default /etc/orvan/gateway/default.conf; the unit
// orvan-gateway@NAME passes /etc/orvan/gateway/NAME.conf), settles what an
// earlier run left open, then serves until SIGTERM or SIGINT. The first line
// on standard output says where it listens.
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <libgen.h>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "gateway/Config.h"
#include "gateway/HttpApi.h"
#include "gateway/Journal.h"
#include "gateway/Metrics.h"
#include "config/Registry.h"
#include "platform/FileAccess.h"
#include "platform/FileReplace.h"
#include "platform/ProgramInfo.h"
#include "gateway/Terminal.h"
#include "gateway/TerminalWatch.h"
#include "gateway/Till.h"

namespace {

constexpr const char* kUsage =
    "usage: orvan-gateway [--config FILE] [--check-config]\n"
    "Serves one payment terminal over HTTP/JSON (see orvan-gateway(8), docs/gateway.md).\n"
    "  --config FILE    the configuration (default /etc/orvan/gateway/default.conf)\n"
    "  --check-config   read the configuration and the token, then exit\n"
    "  --help           show this text\n"
    "  --version        show the version\n";

void Usage(std::FILE* out) { std::fputs(kUsage, out); }

std::string ReadToken(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the token file " + file);
    std::string token;
    std::getline(in, token);
    while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
    if (token.size() < 16) throw std::runtime_error("the token in " + file + " is shorter than 16 characters");
    return token;
}

std::string LibraryBesideProgram() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ORVAN_CORE_LIBRARY;
    // Installed, the library folder relative to bin/; in the build tree, lib/.
    const std::string folder = dirname(self);
    for (const std::string& candidate :
         {folder + "/" GATEWAY_LIBRARY_DIR "/" ORVAN_CORE_LIBRARY, folder + "/../lib/" ORVAN_CORE_LIBRARY})
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    return folder + "/../lib/" ORVAN_CORE_LIBRARY;
}

// Waits for a stop signal or a timed wake-up.
class Stopper {
public:
    void Stop() {
        {
            const std::lock_guard guard(lock_);
            stopped_ = true;
        }
        wake_.notify_all();
    }
    // True when stopped; otherwise after the wait.
    bool WaitFor(std::chrono::milliseconds wait) {
        std::unique_lock guard(lock_);
        return wake_.wait_for(guard, wait, [&] { return stopped_; });
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::string configFile = "/etc/orvan/gateway/default.conf";
    bool checkOnly = false;
    if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, "orvan-gateway", kUsage))
        return *answered;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h") {
            Usage(stdout);
            return 0;
        } else if ((arg == "--config" || arg == "-c") && i + 1 < argc) {
            configFile = argv[++i];
        } else if (arg == "--check-config") {
            checkOnly = true;
        } else {
            Usage(stderr);
            return 2;
        }
    }

    // Signals are taken by one thread; every other thread keeps them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        const gateway::Config config = gateway::Config::Load(configFile);
        const std::string token = ReadToken(config.tokenFile);
        // The terminal's own installation: its registry store (and so its
        // zudorur.ini, work and exchange folders).
        setenv("ORVAN_REGISTRY", config.registry.c_str(), 1);
        if (!config.root.empty()) setenv("ORVAN_ROOT", config.root.c_str(), 1);
        // Settling rests on the last-operation mark: an installation that
        // switches it off is refused, not served on a guess.
        if (const Registry installation; !installation.IniPath.empty())
            if (const auto off = gateway::MarkSwitchedOffIn(installation.IniPath))
                throw std::runtime_error(*off + " in " + installation.IniPath +
                                         "zudorur.ini switches the last-operation mark off; without it nothing "
                                         "proves what the terminal did with an operation: remove it to run the gateway");
        if (checkOnly) {
            std::printf("%s: ok\n", configFile.c_str());
            return 0;
        }

        // The journal's folder (systemd makes it for the unit; by hand it may
        // be missing), and one gateway on it at a time.
        const std::string folder = std::filesystem::path(config.journal).parent_path();
        if (!platform::MakeFoldersExactly(folder, gateway::Journal::kFolderMode))
            throw std::runtime_error("cannot make the journal's folder " + folder + ": " + platform::ErrorText(errno));
        const std::string lockFile = config.journal + ".lock";
        const platform::FileWriteLock journalLock(lockFile, gateway::Journal::kFileMode, true,
                                                  platform::LockWait::DontWait);
        if (!journalLock.Locked())
            throw std::runtime_error(errno == EWOULDBLOCK ? "the journal " + config.journal +
                                                                " is in use by another gateway (" + lockFile +
                                                                " is locked)"
                                                          : "cannot lock " + lockFile + ": " +
                                                                platform::ErrorText(errno));
        gateway::Journal journal(config.journal);
        gateway::Terminal terminal(config.library.empty() ? LibraryBesideProgram() : config.library, config.charset);
        gateway::Metrics metrics;
        gateway::Till till(journal, terminal, metrics, config.recent);
        till.Recover();

        gateway::TerminalWatch watch(terminal, config.statusInterval);
        gateway::HttpApi api(till, metrics, config, token, terminal, watch);
        const int port = api.Bind();
        if (config.listen.IsUnix())
            std::printf("listening on unix:%s\n", config.listen.socketPath.c_str());
        else
            std::printf("listening on %s:%d\n", config.listen.host.c_str(), port);
        std::fflush(stdout);

        Stopper stopper;
        std::atomic<bool> served{false};
        std::thread signalWaiter([&] {
            int sig = 0;
            sigwait(&signals, &sig);
            if (served) return;  // woken by main to end
            std::fprintf(stderr, "orvan-gateway: stopping (%s)\n", strsignal(sig));
            sd_notify(0, "STOPPING=1");
            stopper.Stop();
            api.Stop();
        });

        // The watchdog is fed while the server thread runs; terminal checks
        // run while idle.
        uint64_t watchdogUs = 0;
        const bool watchdog = sd_watchdog_enabled(0, &watchdogUs) > 0 && watchdogUs > 0;
        std::thread keeper([&] {
            // The first check after one interval: a terminal that just
            // came up gets its first operation undisturbed.
            auto nextCheck = std::chrono::steady_clock::now() + std::chrono::seconds(config.statusInterval);
            const auto step = watchdog ? std::chrono::milliseconds(watchdogUs / 2000) : std::chrono::milliseconds(1000);
            do {
                if (watchdog) sd_notify(0, "WATCHDOG=1");
                if (config.statusInterval > 0 && std::chrono::steady_clock::now() >= nextCheck) {
                    if (!till.Status()["busy"].get<bool>() && watch.Check()) metrics.TerminalUp(watch.Up() == 1);
                    nextCheck = std::chrono::steady_clock::now() + std::chrono::seconds(config.statusInterval);
                }
            } while (!stopper.WaitFor(step));
        });

        sd_notify(0, "READY=1");
        const bool ok = api.Serve();
        served = true;
        pthread_kill(signalWaiter.native_handle(), SIGTERM);
        signalWaiter.join();
        stopper.Stop();
        keeper.join();
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvan-gateway: %s\n", e.what());
        return 1;
    }
}
