// Other processes of a test: a program under test started as a child (its
// output kept on pipes or sent to a file, its exit awaited with a limit,
// killed and reaped when the object goes away), a program run to its end for
// its output, the test's own code run in several forked children at once,
// and waiting for a condition with an upper bound instead of sleeping blindly.
//
// Everything the child needs is prepared before the fork: a test may have
// threads of its own (the simulated terminal), and between fork and exec the
// child only makes the calls that are safe there.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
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
    std::vector<std::string> env;    // NAME=VALUE added to (or replacing in) the test's environment
    std::vector<std::string> unset;  // names left out of the environment
    std::string directory;           // working folder; empty: the test's
    bool newSession = false;         // setsid: no controlling terminal
    int terminal = -1;               // a terminal's descriptor: the controlling terminal and standard input
    bool unprivileged = false;       // as the user "nobody" when the test runs as root
    // As this user, group and supplementary groups (numbers need no entry
    // in the user database); the test must run as root.
    struct Identity {
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
    };
    std::optional<Identity> as;
    std::string output;              // file for standard output and error; empty: both kept on pipes;
                                     // "-": the test's own
};

// Options of a program run in a folder (empty: the test's) with variables
// set (NAME=VALUE) and others left out.
inline ProgramOptions InFolder(std::string directory, std::vector<std::string> env = {},
                               std::vector<std::string> unset = {}) {
    ProgramOptions options;
    options.env = std::move(env);
    options.unset = std::move(unset);
    options.directory = std::move(directory);
    return options;
}

class Program {
public:
    using Options = ProgramOptions;

    // argv[0] names the program; without a slash it is looked up in PATH.
    explicit Program(const std::vector<std::string>& argv, const ProgramOptions& options = {}) {
        Start(argv, options);
    }
    Program(const std::string& exe, const std::vector<std::string>& args, const ProgramOptions& options = {}) {
        std::vector<std::string> argv{exe};
        argv.insert(argv.end(), args.begin(), args.end());
        Start(argv, options);
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_})
            if (fd >= 0) close(fd);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid_; }

    // Waits for the end (at most timeoutMs; 0 looks once) and collects the
    // output: the exit code, 128 + the signal that ended it, or -1 while
    // it still runs.
    int Wait(int timeoutMs = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!exited_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= end) return -1;
            Pump(20);
        }
        while (Pump(0)) {
        }
        return code_;
    }

    void Signal(int sig) {
        if (!exited_) kill(pid_, sig);
    }

    // Waits (at most timeoutMs) until standard output or error holds text
    // after position from; true when it does.
    bool WaitForOut(const std::string& text, int timeoutMs = 20000, std::size_t from = 0) {
        return WaitForText(outText_, text, timeoutMs, from);
    }
    bool WaitForErr(const std::string& text, int timeoutMs = 20000, std::size_t from = 0) {
        return WaitForText(errText_, text, timeoutMs, from);
    }

    // The next line of standard output (without its end); empty when none
    // came within timeoutMs.
    std::string Line(int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto nl = outText_.find('\n', linePos_);
            if (nl != std::string::npos) {
                std::string line = outText_.substr(linePos_, nl - linePos_);
                linePos_ = nl + 1;
                return line;
            }
            if (std::chrono::steady_clock::now() > end) return {};
            Pump(20);
        }
    }

    const std::string& Out() {
        Pump(0);
        return outText_;
    }
    const std::string& Err() {
        Pump(0);
        return errText_;
    }

private:
    void Start(const std::vector<std::string>& argv, const ProgramOptions& options) {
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

        const int in = options.terminal >= 0 ? options.terminal : open("/dev/null", O_RDONLY | O_CLOEXEC);
        int out[2] = {-1, -1}, err[2] = {-1, -1};
        if (options.output.empty()) {
            if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        } else if (options.output == "-") {
            out[1] = 1;
            err[1] = 2;
        } else {
            out[1] = err[1] = open(options.output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (out[1] < 0) throw std::runtime_error("cannot open " + options.output);
        }
        const char* directory = options.directory.empty() ? nullptr : options.directory.c_str();

        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            if (options.newSession || options.terminal >= 0) setsid();
            if (options.terminal >= 0) ioctl(options.terminal, TIOCSCTTY, 0);
            if (directory && chdir(directory) != 0) _exit(126);
            if (options.unprivileged && geteuid() == 0) {
                const gid_t nogroup = 65534;
                if (setgroups(1, &nogroup) != 0 || setgid(nogroup) != 0 || setuid(65534) != 0) _exit(125);
            }
            if (options.as) {
                const auto& who = *options.as;
                if (setgroups(who.groups.size(), who.groups.data()) != 0 || setgid(who.gid) != 0 ||
                    setuid(who.uid) != 0)
                    _exit(125);
            }
            dup2(in, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        if (options.terminal < 0 && in >= 0) close(in);
        if (options.output.empty()) {
            close(out[1]);
            close(err[1]);
            out_ = out[0];
            err_ = err[0];
            fcntl(out_, F_SETFL, O_NONBLOCK);
            fcntl(err_, F_SETFL, O_NONBLOCK);
        } else if (out[1] > 2) {
            close(out[1]);
        }
    }

    bool WaitForText(std::string& where, const std::string& text, int timeoutMs, std::size_t from) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (where.find(text, from) == std::string::npos) {
            // Nothing more can come once both pipes have ended.
            if (std::chrono::steady_clock::now() > end || (out_ >= 0 && outEof_ && errEof_)) return false;
            Pump(20);
        }
        return true;
    }

    // Reads what waits on the pipes, waiting up to timeoutMs for the first
    // bytes; true when anything was read.
    bool Pump(int timeoutMs) {
        if (out_ < 0 || (outEof_ && errEof_)) {
            if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return false;
        }
        pollfd fds[2] = {{outEof_ ? -1 : out_, POLLIN, 0}, {errEof_ ? -1 : err_, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0) return false;
        bool any = false;
        char buffer[4096];
        struct Stream {
            int fd;
            std::string* text;
            bool* eof;
        };
        for (const Stream& s : {Stream{out_, &outText_, &outEof_}, Stream{err_, &errText_, &errEof_}}) {
            while (!*s.eof) {
                const ssize_t n = read(s.fd, buffer, sizeof buffer);
                if (n > 0) {
                    s.text->append(buffer, static_cast<std::size_t>(n));
                    any = true;
                    continue;
                }
                if (n == 0) *s.eof = true;
                break;
            }
        }
        return any;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool outEof_ = false, errEof_ = false;
    bool exited_ = false;
    int code_ = -1;
    std::size_t linePos_ = 0;
    std::string outText_, errText_;
};

// Runs argv to its end and returns its standard output; after timeoutMs it
// is killed. *code receives what Program::Wait gives.
inline std::string Output(const std::vector<std::string>& argv, int* code = nullptr, int timeoutMs = 60000) {
    Program program(argv);
    int result = program.Wait(timeoutMs);
    if (result == -1) {
        program.Signal(SIGKILL);
        result = program.Wait();
    }
    if (code) *code = result;
    return program.Out();
}

// Runs body(i) in count forked child processes at once and waits for all of
// them: true when every child's body returned true. For tests of what
// several processes sharing a file do.
inline bool InChildProcesses(int count, const std::function<bool(int)>& body) {
    std::vector<pid_t> children;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) _exit(body(i) ? 0 : 1);
        if (pid < 0)
            ok = false;
        else
            children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    return ok;
}

}  // namespace testsupport
