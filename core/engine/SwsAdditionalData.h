// Caller bytes the terminal fetches piece by piece with "DLSDATAGET:" during
// an operation (SWS additional data). The bytes stay the caller's: only a
// pointer to what is not yet sent and the count left are kept. Each API
// object keeps its own and hands it to the engines it builds, so that
// objects running on several threads each stream their own caller's data;
// the lock keeps a SetSwsAdditionalData from another thread from tearing a
// piece in two.
#pragma once

#include <mutex>
#include <optional>
#include <string>

class Terminal;

class SwsAdditionalData {
public:
    // The pieces are at most this long.
    static constexpr int kChunk = 1024;

    // Replaces what is left by the length bytes at data (none for a null data).
    void Set(const char* data, int length);
    // The next piece, taken off what is left; nothing once all was sent.
    std::optional<std::string> NextChunk();
    // "DLSDATAGET:": the next piece to the terminal, or "ER" once all was
    // sent. Always 0.
    int SendNextChunk(Terminal& terminal);

private:
    std::mutex lock_;
    const char* next_ = nullptr;
    int left_ = 0;
};
