// The terminal's side of the engine's line, played by a test: raw bytes both
// ways with timeouts, and whole frames read back. LoopbackPeer plays it on
// loopback TCP, SerialPeer on a pseudo-terminal.
#pragma once

#include <chrono>
#include <string>

#include "protocol/Frame.h"

namespace testsupport {

class TerminalPeer {
public:
    virtual ~TerminalPeer() = default;

    // Puts the bytes on the line.
    virtual void Write(const std::string& bytes) = 0;
    // Reads exactly count bytes, or what came before the timeout.
    std::string Read(std::size_t count, int timeoutMs = 5000) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            const std::string piece = ReadSome(count - out.size(), unsigned(left));
            if (piece.empty()) break;
            out += piece;
        }
        return out;
    }
    // Reads one frame's payload (0x01, length, payload); empty on timeout.
    std::string ReadFrame(int timeoutMs = 5000) {
        const std::string head = Read(3, timeoutMs);
        if (head.size() < 3 || static_cast<unsigned char>(head[0]) != frame::kStart)
            return head.empty() ? std::string() : "<bad:" + head + ">";
        const std::size_t len = (std::size_t(static_cast<unsigned char>(head[1])) << 8) |
                                static_cast<unsigned char>(head[2]);
        return Read(len, timeoutMs);
    }
    // Sends one frame with the payload.
    void WriteFrame(const std::string& payload) { Write(frame::Make(payload)); }

protected:
    // Waits up to waitMs for bytes and returns what arrived, at most count.
    virtual std::string ReadSome(std::size_t count, unsigned waitMs) = 0;
    // ReadSome of a line end with Receive(buffer, count, waitMs).
    template <typename LineEnd>
    static std::string ReceiveFrom(LineEnd& line, std::size_t count, unsigned waitMs) {
        std::string out(count, '\0');
        const long n = line.Receive(out.data(), count, waitMs);
        out.resize(n > 0 ? std::size_t(n) : 0);
        return out;
    }
};

}  // namespace testsupport
