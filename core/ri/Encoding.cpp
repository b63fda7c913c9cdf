#include "ri/Encoding.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace ri::Encoding {
namespace {

const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);

// Converts text up to its first zero byte; a byte the conversion stops on is
// skipped and the rest goes on. The result is cut at its first zero byte.
std::string Run(iconv_t cd, const std::string& text) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state

    const size_t inputLength = strnlen(text.c_str(), text.size());
    std::vector<char> input(text.c_str(), text.c_str() + inputLength);
    // Twice the input is enough for most pairs; the buffer grows for the rest
    // (three-byte UTF-8 sequences) rather than lose the tail of the text.
    std::vector<char> output(inputLength * 2 + 2);

    char* in = input.data();
    size_t inLeft = input.size();
    size_t used = 0;
    bool flushing = false;
    for (;;) {
        char* out = output.data() + used;
        size_t outLeft = output.size() - used;
        const size_t rc = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                                   : iconv(cd, &in, &inLeft, &out, &outLeft);
        used = static_cast<size_t>(out - output.data());
        if (rc != static_cast<size_t>(-1)) {
            if (flushing)
                break;
            flushing = true;  // write any closing shift sequence
            continue;
        }
        if (errno == E2BIG) {
            output.resize(output.size() * 2 + 4);
        } else if ((errno == EILSEQ || errno == EINVAL) && !flushing && inLeft > 0) {
            ++in;
            --inLeft;
        } else {
            break;
        }
    }
    const size_t length = strnlen(output.data(), used);
    return std::string(output.data(), length);
}

}  // namespace

std::string Convert(const std::string& from, const std::string& to, const std::string& text) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == kClosed)
        return {};
    std::string result = Run(cd, text);
    iconv_close(cd);
    return result;
}

std::string win1251_utf(const std::string& text) { return Convert("CP1251", "UTF-8", text); }

std::string utf_win1251(const std::string& text) { return Convert("UTF-8", "CP1251", text); }

CharsetEncoder::CharsetEncoder(const std::string& target, const std::string& source)
    : target_(target), source_(source) {}

CharsetEncoder::~CharsetEncoder() { close(); }

int CharsetEncoder::open() {
    close();
    iconv_t cd = iconv_open(target_.c_str(), source_.c_str());
    if (cd == kClosed)
        return -1;
    handle_ = cd;
    return 0;
}

std::string CharsetEncoder::encode(const std::string& text) {
    if (!handle_)
        return {};
    return Run(static_cast<iconv_t>(handle_), text);
}

void CharsetEncoder::close() {
    if (handle_) {
        iconv_close(static_cast<iconv_t>(handle_));
        handle_ = nullptr;
    }
}

}  // namespace ri::Encoding
