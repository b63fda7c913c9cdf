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
// payloads out. Bytes before a start marker are strays; what becomes of them
// is the reader's mode. Drop: Next counts them as garbage and drops them
// silently. Report: each stays at the front until the caller takes it with
// TakeStray, so a reader of a line can answer every stray byte itself (the
// session answers each with its own NAK).
class Reader {
public:
    enum class Strays { Drop, Report };

    explicit Reader(Strays strays = Strays::Drop) : strays_(strays) {}

    void Feed(std::string_view bytes) { buffer_.append(bytes); }

    // The stray byte at the front, taken out and counted as garbage; none
    // while the front starts a frame or nothing has been fed.
    std::optional<unsigned char> TakeStray() {
        if (buffer_.empty() || static_cast<unsigned char>(buffer_[0]) == kStart) return std::nullopt;
        const auto stray = static_cast<unsigned char>(buffer_[0]);
        buffer_.erase(0, 1);
        ++garbage_;
        return stray;
    }

    // The next whole payload. In Report mode nothing comes while a stray
    // byte waits at the front.
    std::optional<std::string> Next() {
        if (strays_ == Strays::Drop)
            while (TakeStray()) {
            }
        if (buffer_.size() < 3 || static_cast<unsigned char>(buffer_[0]) != kStart) return std::nullopt;
        const std::size_t len = (static_cast<unsigned char>(buffer_[1]) << 8) |
                                static_cast<unsigned char>(buffer_[2]);
        if (buffer_.size() < 3 + len) return std::nullopt;
        std::string payload;
        if (buffer_.size() == 3 + len) {
            // The frame is all there is: its bytes are handed over, not
            // copied (a payload may be 64 KiB).
            buffer_.erase(0, 3);
            payload.swap(buffer_);
        } else {
            payload = buffer_.substr(3, len);
            buffer_.erase(0, 3 + len);
        }
        return payload;
    }

    // Forgets what was gathered and not taken: the line's unread input was
    // discarded, and a frame begun on it will not be completed.
    void Clear() { buffer_.clear(); }

    // How many more bytes complete the frame being gathered (its header
    // first), so that a reader of a line can take one frame and no byte of
    // the next; 0 while a whole frame (in Report mode also a stray byte)
    // waits to be taken.
    std::size_t Wanted() const {
        if (strays_ == Strays::Report && !buffer_.empty() && static_cast<unsigned char>(buffer_[0]) != kStart)
            return 0;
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
    Strays strays_;
    std::string buffer_;
    std::size_t garbage_ = 0;
};

}  // namespace frame
