// The terminal link's frame: 0x01, payload length (big-endian, 16 bits),
// payload. No trailer, checksum or escaping. Shared by the engine and the
// terminal simulator so both sides speak exactly the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frame {

inline constexpr unsigned char kStart = 0x01;
inline constexpr std::size_t kMaxPayload = 0xFFFF;
inline constexpr char kFieldSeparator = 0x1B;  // ESC between message fields

// Whether a received payload is a command to serve: one of three bytes or
// fewer is none and is passed over without an answer.
inline bool CarriesCommand(std::string_view payload) { return payload.size() > 3; }

// Payloads longer than 65535 bytes do not fit the length field; callers keep
// within it (the length is taken modulo 65536 like the terminal does).

// What goes before a payload: the start byte and the length.
class Header {
public:
    explicit Header(std::size_t payloadSize)
        : bytes_{static_cast<char>(kStart), static_cast<char>((payloadSize >> 8) & 0xFF),
                 static_cast<char>(payloadSize & 0xFF)} {}
    std::string_view View() const { return {bytes_, sizeof bytes_}; }

private:
    char bytes_[3];
};

// The frame into out, whose memory is reused.
inline void Make(std::string_view payload, std::string& out) {
    out.clear();
    out.reserve(payload.size() + 3);
    out.append(Header(payload.size()).View());
    out.append(payload);
}

inline std::string Make(std::string_view payload) {
    std::string out;
    Make(payload, out);
    return out;
}

// Incremental reader for a byte stream: feed what arrived, take whole
// payloads out. Bytes before a start marker are counted as garbage and dropped.
class Reader {
public:
    void Feed(std::string_view bytes) { buffer_.append(bytes); }

    std::optional<std::string> Next() {
        while (!buffer_.empty() && static_cast<unsigned char>(buffer_[0]) != kStart) {
            buffer_.erase(0, 1);
            ++garbage_;
        }
        if (buffer_.size() < 3) return std::nullopt;
        const std::size_t len = (static_cast<unsigned char>(buffer_[1]) << 8) |
                                static_cast<unsigned char>(buffer_[2]);
        if (buffer_.size() < 3 + len) return std::nullopt;
        std::string payload = buffer_.substr(3, len);
        buffer_.erase(0, 3 + len);
        return payload;
    }

    // How many more bytes complete the frame being gathered (its header
    // first), so that a reader of a line can take one frame and no byte of
    // the next; 0 while a whole frame waits to be taken.
    std::size_t Wanted() const {
        const std::size_t start = buffer_.find(static_cast<char>(kStart));
        if (start == std::string::npos) return 3;
        const std::size_t have = buffer_.size() - start;
        if (have < 3) return 3 - have;
        const std::size_t len = (static_cast<unsigned char>(buffer_[start + 1]) << 8) |
                                static_cast<unsigned char>(buffer_[start + 2]);
        return have < 3 + len ? 3 + len - have : 0;
    }

    std::size_t Pending() const { return buffer_.size(); }
    std::size_t Garbage() const { return garbage_; }

private:
    std::string buffer_;
    std::size_t garbage_ = 0;
};

}  // namespace frame
