// Character-set conversion (platform::CharsetConversion). Bytes that cannot be converted are
// skipped; input and output stop at the first zero byte.
#pragma once

#include <memory>
#include <string>

#include "platform/CharsetConversion.h"

namespace ri::Encoding {

std::string Convert(const std::string& from, const std::string& to, const std::string& text);
std::string win1251_utf(const std::string& text);
std::string utf_win1251(const std::string& text);

// A conversion kept open for many lines (receipt and log writers).
class CharsetEncoder {
public:
    CharsetEncoder(const std::string& target, const std::string& source);
    ~CharsetEncoder();
    CharsetEncoder(const CharsetEncoder&) = delete;
    CharsetEncoder& operator=(const CharsetEncoder&) = delete;

    int open();   // 0, or -1 when the pair is unknown
    std::string encode(const std::string& text);  // empty while not open
    void close();

private:
    std::string target_;
    std::string source_;
    std::unique_ptr<platform::CharsetConversion> conversion_;
};

}  // namespace ri::Encoding
