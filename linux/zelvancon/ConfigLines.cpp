/*
 * Splits a text file into lines for a callback. The whole file is read at once in binary and cut
 * at each LF and at most every 2,047 bytes. Each piece loses its LF and a CR before it, and every
 * piece not starting with "#" is handed on in file order.
 */
#include "ConfigLines.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zelvancon {

namespace {

// What one read of the line buffer takes at most.
constexpr std::size_t kLineMax = 2047;

}  // namespace

bool ReadConfigLines(const std::string& path, const std::function<void(const std::string& line)>& line) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // A long line becomes several lines: a 3,000-byte line with its LF gives 2,047 bytes, then
        // 954 bytes whose LF is dropped, and that second piece is tested for "#" on its own.
        const std::size_t length = std::min((end == std::string::npos ? text.size() : end + 1) - at, kLineMax);
        std::string piece = text.substr(at, length);
        at += length;
        if (!piece.empty() && piece.back() == '\n') piece.pop_back();
        if (!piece.empty() && piece.back() == '\r') piece.pop_back();
        if (!piece.empty() && piece.front() == '#') continue;
        line(piece);
    }
    return true;
}

}  // namespace zelvancon
