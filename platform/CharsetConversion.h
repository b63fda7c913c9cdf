// A conversion between two character sets named as iconv names them
// ("CP1251", "UTF-8", "CP866", "KOI8-R"): iconv on Linux, the system's code
// pages on Windows. Bytes that cannot be converted are skipped.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class CharsetConversion {
public:
    CharsetConversion(const std::string& from, const std::string& to);
    ~CharsetConversion();
    CharsetConversion(const CharsetConversion&) = delete;
    CharsetConversion& operator=(const CharsetConversion&) = delete;

    // False when either character set is unknown.
    bool Usable() const;
    // The converted text; empty when not usable.
    std::string Run(std::string_view text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The character set the console shows text in: the environment's locale
// (asked without making it the process's), the console's code page on
// Windows; empty when unknown.
std::string ConsoleCharset();

}  // namespace platform
