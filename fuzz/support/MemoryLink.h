// A terminal link held in memory: what the terminal "sends" is a fixed byte
// string handed out as the engine reads it, what the engine sends is counted
// and dropped. Once every byte has been read the terminal counts as having
// hung up, so no wait of the engine outlasts the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/Transport.h"

namespace fuzzing {

class MemoryLink : public ITransport {
public:
    explicit MemoryLink(std::string_view input) : input_(input) {}

    int Connect() override { return 0; }
    int Close() override { return 0; }
    int Send(const std::string& bytes) override {
        sent_ += bytes.size();
        return 0;
    }
    std::string Recive(int count) override {
        std::string bytes;
        ReceiveAvailable(bytes, std::size_t(std::max(count, 0)), 0);
        return bytes;
    }
    void SetTimeouts(unsigned, unsigned) override {}
    // The input is what arrives in order; nothing of it is pending yet.
    int Purge() override { return 0; }
    std::size_t ReceiveAvailable(std::string& bytes, std::size_t count, unsigned) override {
        const std::size_t n = std::min(count, input_.size() - read_);
        bytes.append(input_.substr(read_, n));
        read_ += n;
        return n;
    }
    bool PeerClosed() const override { return read_ >= input_.size(); }

    std::size_t Sent() const { return sent_; }

private:
    std::string_view input_;
    std::size_t read_ = 0;
    std::size_t sent_ = 0;
};

}  // namespace fuzzing
