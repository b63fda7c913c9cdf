// termprobe started as a real process, as an installer starts it at a till:
// a pseudo-terminal is its controlling terminal and keyboard (so Ctrl-C and
// key presses come from the test), its standard output and error go to
// pipes the test reads.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace probetest {

class Probe {
public:
    Probe(const std::vector<std::string>& arguments, const std::string& folder) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        tcgetattr(slave_, &before_);
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> args = arguments;
        std::vector<char*> argv{const_cast<char*>(TERMPROBE_EXE)};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            if (chdir(folder.c_str()) != 0) _exit(126);
            execv(TERMPROBE_EXE, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Probe() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
        close(master_);
        close(slave_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The terminal's settings as the program found them, and as they are.
    const termios& Before() const { return before_; }
    termios Now() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    bool TerminalAsBefore() const {
        const termios now = Now();
        return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
               now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
               std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
    }

    // Keys pressed on the terminal.
    void Type(const std::string& bytes) const {
        if (write(master_, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            throw std::runtime_error("typing failed");
    }
    void Signal(int sig) const { kill(pid_, sig); }

    // Waits until standard output shows text after what earlier waits
    // found; false when it does not come (or the program ends first).
    bool WaitFor(const std::string& text, int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const auto at = outText_.find(text, seen_);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (ended_) {
                if (!Pump(0)) return false;
                continue;
            }
            Pump(50);
            Reap();
        }
    }

    // Waits for the end (two minutes at most): the exit code, 128 + the
    // signal that ended it, or -1 when it does not end.
    int Exit() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!ended_ && std::chrono::steady_clock::now() < deadline) {
            Pump(20);
            Reap();
        }
        while (Pump(0)) {}
        return ended_ ? code_ : -1;
    }

    const std::string& out() const { return outText_; }
    const std::string& err() const { return errText_; }
    // What appeared on the terminal itself (the echo of what was typed).
    const std::string& screen() const { return screenText_; }

private:
    // Reads whatever is there; true when anything was read.
    bool Pump(int timeoutMs) {
        pollfd fds[] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {master_, POLLIN, 0}};
        if (poll(fds, 3, timeoutMs) <= 0) return false;
        std::string* texts[] = {&outText_, &errText_, &screenText_};
        bool any = false;
        for (int i = 0; i < 3; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, std::size_t(n));
                any = true;
            }
        }
        return any;
    }
    void Reap() {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return;
        ended_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int master_ = -1, slave_ = -1, out_ = -1, err_ = -1;
    pid_t pid_ = -1;
    termios before_{};
    bool ended_ = false;
    int code_ = -1;
    std::string outText_, errText_, screenText_;
    std::size_t seen_ = 0;
};

}  // namespace probetest
