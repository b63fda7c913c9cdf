// A program under test run as a child process: its standard output and
// error collected, its exit awaited with a limit, killed when the object
// goes away. Options: extra environment, working folder, and running it as
// the unprivileged user "nobody" (when the test runs as root).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class Program {
public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> env;
        std::string cwd;
        bool unprivileged = false;
    };

    Program(const std::string& exe, const std::vector<std::string>& args) : Program(exe, args, Options()) {}
    Program(const std::string& exe, const std::vector<std::string>& args, const Options& options) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork");
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (const auto& [name, value] : options.env)
                setenv(name.c_str(), value.c_str(), 1);
            if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
                _exit(126);
            if (options.unprivileged && geteuid() == 0) {
                const gid_t nogroup = 65534;
                if (setgroups(1, &nogroup) != 0 || setgid(nogroup) != 0 || setuid(65534) != 0)
                    _exit(125);
            }
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(exe.c_str()));
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid_; }

    // Waits for the exit (at most timeoutMs) and collects the output;
    // the exit code, 128 + signal, or -1 when it is still running.
    int Wait(int timeoutMs = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!exited_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end)
                return -1;
            Pump(20);
        }
        while (Pump(0)) {
        }
        return code_;
    }

    void Signal(int sig) {
        if (!exited_)
            kill(pid_, sig);
    }

    // Waits (at most timeoutMs) until standard error holds text after
    // position from; true when it does.
    bool WaitForErr(const std::string& text, int timeoutMs = 20000, std::size_t from = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (err_text_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pump(20);
        }
        return true;
    }

    // The next line of standard output (without its end); empty when none
    // came within timeoutMs.
    std::string Line(int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto nl = out_text_.find('\n', line_pos_);
            if (nl != std::string::npos) {
                std::string line = out_text_.substr(line_pos_, nl - line_pos_);
                line_pos_ = nl + 1;
                return line;
            }
            if (std::chrono::steady_clock::now() > end)
                return {};
            Pump(20);
        }
    }

    const std::string& Out() {
        Pump(0);
        return out_text_;
    }
    const std::string& Err() {
        Pump(0);
        return err_text_;
    }

private:
    // Reads what waits on both pipes; true when anything was read.
    bool Pump(int timeoutMs) {
        pollfd fds[2] = {{out_eof_ ? -1 : out_, POLLIN, 0}, {err_eof_ ? -1 : err_, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0)
            return false;
        bool any = false;
        char buffer[4096];
        struct Stream {
            int fd;
            std::string* text;
            bool* eof;
        };
        for (const Stream& s : {Stream{out_, &out_text_, &out_eof_}, Stream{err_, &err_text_, &err_eof_}}) {
            if (*s.eof)
                continue;
            for (;;) {
                const ssize_t n = read(s.fd, buffer, sizeof buffer);
                if (n > 0) {
                    s.text->append(buffer, static_cast<std::size_t>(n));
                    any = true;
                    continue;
                }
                if (n == 0)
                    *s.eof = true;
                break;
            }
        }
        return any;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool exited_ = false;
    int code_ = -1;
    bool out_eof_ = false, err_eof_ = false;
    std::size_t line_pos_ = 0;
    std::string out_text_, err_text_;
};

}  // namespace testsupport
