// A pseudo-terminal pair for serial tests: the code under test opens the
// slave by its path, the test plays the peer on the master.
#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace serialtest {

class Pty {
public:
    Pty() {
        char name[128] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        path_ = name;
    }
    ~Pty() {
        CloseMaster();
        if (slave_ >= 0) close(slave_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return path_; }
    // The peer's side, for a test that plays the peer on a thread of its own.
    int master() const { return master_; }
    // The test's own descriptor of the slave, for looking at its settings and
    // at what waits to be read, without taking anything away.
    int slave() const { return slave_; }

    termios SlaveSettings() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }

    void Write(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::runtime_error("pty write failed");
            done += static_cast<std::size_t>(n);
        }
    }

    // Waits (two seconds at most) until the slave side has input to read, so
    // a test knows that the peer's bytes have arrived.
    bool WaitSlaveInput() const {
        pollfd p{slave_, POLLIN, 0};
        return poll(&p, 1, 2000) == 1;
    }

    // Reads what the code under test sent: up to count bytes, waiting at most
    // two seconds in all.
    std::string Read(std::size_t count) const {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) != 1) break;
            char buf[4096];
            const ssize_t n = read(master_, buf, std::min(sizeof buf, count - out.size()));
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    // True when the master has nothing to read right now.
    bool MasterEmpty() const {
        pollfd p{master_, POLLIN, 0};
        return poll(&p, 1, 50) == 0;
    }

    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// Writes bytes from the peer after a short pause on a thread of its own;
// joins when it goes away.
class LateWriter {
public:
    LateWriter(const Pty& pty, std::string bytes, std::chrono::milliseconds delay)
        : thread_([&pty, bytes = std::move(bytes), delay] {
              std::this_thread::sleep_for(delay);
              pty.Write(bytes);
          }) {}
    ~LateWriter() { thread_.join(); }

private:
    std::thread thread_;
};

}  // namespace serialtest
