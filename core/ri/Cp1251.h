// Compile-time conversion of UTF-8 literals to Windows-1251 bytes, so the
// system's Russian texts stay readable in the source while the binary holds
// the exact bytes the terminal, the logs and the operator's screen expect.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ri {

template <std::size_t N>
struct Cp1251Text {
    char data[N]{};
    std::size_t size = 0;

    constexpr std::string_view view() const { return {data, size}; }
    std::string str() const { return std::string(data, size); }
    operator std::string() const { return str(); }
    const char* c_str() const { return data; }  // zero-terminated
};

namespace detail {

// Unicode code point to its Windows-1251 byte; a code point outside the
// table is a compile error (consteval cannot return it).
consteval unsigned char ToCp1251(char32_t c) {
    if (c < 0x80) return static_cast<unsigned char>(c);
    if (c >= 0x0410 && c <= 0x044F) return static_cast<unsigned char>(0xC0 + (c - 0x0410));
    switch (c) {
        case 0x0401: return 0xA8;  // Ё
        case 0x0451: return 0xB8;  // ё
        case 0x2116: return 0xB9;  // №
        case 0x00A0: return 0xA0;  // no-break space
        case 0x00AB: return 0xAB;  // «
        case 0x00BB: return 0xBB;  // »
        case 0x00B0: return 0xB0;  // °
        case 0x2013: return 0x96;  // –
        case 0x2014: return 0x97;  // —
        case 0x2026: return 0x85;  // …
        default: break;
    }
    throw "character has no Windows-1251 byte";
}

}  // namespace detail

// cp1251("Код ответа") -> the Windows-1251 bytes, zero-terminated.
template <std::size_t N>
consteval Cp1251Text<N> cp1251(const char (&utf8)[N]) {
    Cp1251Text<N> out{};
    std::size_t i = 0;
    while (i + 1 < N) {  // the last element is the literal's terminator
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        char32_t c = 0;
        if (b0 < 0x80) {
            c = b0;
            i += 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            c = (char32_t(b0 & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            i += 2;
        } else if ((b0 & 0xF0) == 0xE0) {
            c = (char32_t(b0 & 0x0F) << 12) |
                (char32_t(static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
                (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
            i += 3;
        } else {
            throw "unsupported UTF-8 sequence";
        }
        out.data[out.size++] = static_cast<char>(detail::ToCp1251(c));
    }
    out.data[out.size] = '\0';
    return out;
}

}  // namespace ri
