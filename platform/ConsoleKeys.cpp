// What the console's keys are on every system: the keys and lines made of
// the bytes read.
#include "platform/ConsoleKeys.h"

#include <climits>

namespace platform {

namespace {

// How long the rest of an escape sequence may take to come.
constexpr int kSequenceGraceMs = 50;

}  // namespace

ConsoleKeys::ConsoleKeys(int fd) : fd_(fd) {}

std::optional<std::string> ConsoleKeys::ReadLine() {
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos || Fill(-1) < 0) {
            if (end == std::string::npos && pending_.empty()) return std::nullopt;
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end == std::string::npos ? end : end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
    }
}

int ConsoleKeys::PollBytes(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    // The key among the bytes at hand; an escape sequence is given the
    // moment it needs to come whole.
    auto nextKey = [this] {
        while (!pending_.empty()) {
            std::size_t used = 0;
            int key = DecodeKey(pending_, &used);
            if (used == 0) {
                if (Fill(kSequenceGraceMs) > 0) continue;
                key = DecodeKey(pending_, &used, true);
            }
            pending_.erase(0, used);
            if (key) return key;
        }
        return 0;
    };
    for (bool first = true;; first = false) {
        if (const int key = nextKey()) return key;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int leftMs = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : int(left);
        if (!first && leftMs == 0) return 0;
        if (Fill(leftMs) < 0) return nextKey();
    }
}

}  // namespace platform
