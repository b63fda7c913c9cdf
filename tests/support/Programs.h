// Other programs run by tests: run one to its end and take its output, or
// start one and keep it (killed and reaped when the object goes away), and
// wait for a condition with an upper bound instead of sleeping blindly.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// Polls condition every 20 ms until it holds or timeoutMs pass.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct ProgramOptions {
    std::vector<std::string> env;  // NAME=VALUE added to (or replacing in) the test's environment
    std::vector<std::string> unset;  // names left out of the environment
    bool newSession = false;       // setsid: no controlling terminal
    std::string directory;         // working folder; empty: the test's
    std::string output;            // file for standard output and error; empty: /dev/null
};

class Program {
public:
    Program(const std::vector<std::string>& argv, const ProgramOptions& options = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& u : options.unset) replaced = replaced || u == name;
            for (const auto& o : options.env) replaced = replaced || o.substr(0, o.find('=')) == name;
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), options.env.begin(), options.env.end());
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const std::string output = options.output.empty() ? "/dev/null" : options.output;
        pid_ = fork();
        if (pid_ == 0) {
            if (options.newSession) setsid();
            if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(127);
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end, at most timeoutMs; the wait status, or -1.
    int Wait(int timeoutMs = 60000) {
        if (pid_ <= 0) return -1;
        if (!reaped_)
            WaitUntil([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; }, timeoutMs) && (reaped_ = true);
        return reaped_ ? status_ : -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

// Runs argv (searched on PATH) to its end and returns its standard output;
// after timeoutMs it is killed. *status receives the wait status.
inline std::string Output(const std::vector<std::string>& argv, int* status = nullptr, int timeoutMs = 60000) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int st = -1;
    waitpid(pid, &st, 0);
    if (status) *status = st;
    return out;
}

}  // namespace testsupport
