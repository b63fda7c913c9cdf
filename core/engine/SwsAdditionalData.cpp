/*
 * Set points at the caller's bytes; each DLSDATAGET takes the next piece of at most kChunk under
 * the lock, and SendNextChunk sends it, or ER once none is left.
 */
#include "engine/SwsAdditionalData.h"

#include <algorithm>

#include "engine/Terminal.h"

void SwsAdditionalData::Set(const char* data, int length) {
    const std::lock_guard<std::mutex> hold(lock_);
    next_ = data;
    left_ = data ? std::max(length, 0) : 0;
}

std::optional<std::string> SwsAdditionalData::NextChunk() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!next_ || left_ <= 0) return std::nullopt;
    // 3000 bytes go out as 1024, 1024 and 952.
    const int chunk = std::min(left_, kChunk);
    std::string bytes(next_, std::size_t(chunk));
    next_ += chunk;
    left_ -= chunk;
    return bytes;
}

int SwsAdditionalData::SendNextChunk(Terminal& terminal) {
    if (const std::optional<std::string> chunk = NextChunk())
        terminal.SendMsg(*chunk, true);
    else
        terminal.SendError();
    return 0;
}
