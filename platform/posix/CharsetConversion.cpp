/*
 * Converts text between two character sets with iconv. The constructor opens a conversion
 * descriptor held in State, and the destructor closes it. Run resets the shift state, converts
 * into a buffer that grows as needed, skips bytes iconv cannot take and ends with a flush for any
 * closing shift sequence. ConsoleCharset gives the codeset of the environment's LC_CTYPE locale.
 */
#include "platform/CharsetConversion.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace {

// iconv_open reports failure as (iconv_t)-1, so that value marks a descriptor that is not open.
const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);

}  // namespace

struct CharsetConversion::State {
    iconv_t cd = kClosed;
};

CharsetConversion::CharsetConversion(const std::string& from, const std::string& to)
    : state_(std::make_unique<State>()) {
    state_->cd = iconv_open(to.c_str(), from.c_str());
}

CharsetConversion::~CharsetConversion() {
    if (state_->cd != kClosed) iconv_close(state_->cd);
}

bool CharsetConversion::Usable() const { return state_->cd != kClosed; }

std::string CharsetConversion::Run(std::string_view text) {
    const iconv_t cd = state_->cd;
    if (cd == kClosed) return {};
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state

    std::vector<char> input(text.begin(), text.end());
    // Twice the input is enough for most pairs; the buffer grows for the rest
    // (three-byte UTF-8 sequences) rather than lose the tail of the text.
    std::vector<char> output(input.size() * 2 + 2);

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
            if (flushing) break;
            flushing = true;  // write any closing shift sequence
            continue;
        }
        // The output is full: it grows to twice its size plus 4 and the loop resumes at used; a
        // 12-byte buffer becomes 28.
        if (errno == E2BIG) {
            output.resize(output.size() * 2 + 4);
        } else if ((errno == EILSEQ || errno == EINVAL) && !flushing && inLeft > 0) {
            ++in;
            --inLeft;
        } else {
            break;
        }
    }
    return std::string(output.data(), used);
}

std::string ConsoleCharset() {
    // An empty name takes LC_CTYPE from the environment without touching the process's own locale;
    // the result is empty when that fails.
    const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (!locale) return "";
    const std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return codeset;
}

}  // namespace platform
