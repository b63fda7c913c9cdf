/*
 * Converts text between character sets through platform::CharsetConversion, either with a fresh
 * conversion per call (Convert and its two CP1251/UTF-8 shorthands) or with one kept by
 * CharsetEncoder from open until close. Both paths go through Run, so input and output are cut at
 * their first zero byte.
 */
#include "ri/Encoding.h"

#include <cstring>

#include "platform/CharsetConversion.h"

namespace ri::Encoding {
namespace {

// Input and output stop at their first zero byte.
std::string Run(platform::CharsetConversion& conversion, const std::string& text) {
    const std::string converted = conversion.Run(std::string_view(text.c_str(), strnlen(text.c_str(), text.size())));
    return std::string(converted.c_str(), strnlen(converted.c_str(), converted.size()));
}

}  // namespace

std::string Convert(const std::string& from, const std::string& to, const std::string& text) {
    // Each call builds and drops its own conversion; an unknown pair gives an empty text.
    platform::CharsetConversion conversion(from, to);
    if (!conversion.Usable())
        return {};
    return Run(conversion, text);
}

std::string win1251_utf(const std::string& text) { return Convert("CP1251", "UTF-8", text); }

std::string utf_win1251(const std::string& text) { return Convert("UTF-8", "CP1251", text); }

CharsetEncoder::CharsetEncoder(const std::string& target, const std::string& source)
    : target_(target), source_(source) {}

CharsetEncoder::~CharsetEncoder() { close(); }

int CharsetEncoder::open() {
    // Closing first means a failed reopen leaves the encoder closed, so encode then returns empty.
    close();
    // The constructor stored target before source, but the conversion takes from, then to.
    auto conversion = std::make_unique<platform::CharsetConversion>(source_, target_);
    if (!conversion->Usable())
        return -1;
    conversion_ = std::move(conversion);
    return 0;
}

std::string CharsetEncoder::encode(const std::string& text) {
    if (!conversion_)
        return {};
    return Run(*conversion_, text);
}

void CharsetEncoder::close() {
    conversion_.reset();
}

}  // namespace ri::Encoding
