/*
 * Turns the core library's texts into characters and back and breaks them into lines for a box.
 * DetectCharset runs the strict UTF-8 decoder with no output purely as a check; Decode runs it
 * again to fill a string, first passing Windows-1251 bytes through ri::Encoding to get UTF-8.
 * Encode always builds UTF-8 first and converts that for Windows-1251, and Representable asks
 * Encode about one character. The width overload of Wrap only builds a character-count predicate,
 * so both overloads break lines by the same routine.
 */
#include "OperatorText.h"

#include <vector>

#include "ri/Encoding.h"

namespace dialogslib {
namespace {

// The length of the UTF-8 sequence that starts with lead, 0 when lead
// cannot start one.
int SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are refused here because they could only start overlong two-byte forms, so the
    // overlong check below needs no two-byte case; leads from 0xF5 up would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes well-formed UTF-8 into out; false at the first malformed sequence
// (overlong forms, surrogates and values above U+10FFFF included).
bool DecodeUtf8(std::string_view bytes, std::u32string* out) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int length = SequenceLength(lead);
        // A sequence cut off by the end of the text counts as malformed.
        if (length == 0 || i + static_cast<std::size_t>(length) > bytes.size()) return false;
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
        // C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = U+00E9.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
        if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        // A null out makes this a pure validity check, which is how DetectCharset uses it.
        if (out) out->push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return true;
}

bool HasNonAscii(std::string_view bytes) {
    for (char b : bytes)
        if (static_cast<unsigned char>(b) >= 0x80) return true;
    return false;
}

void AppendUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

Charset DetectCharset(std::string_view bytes) {
    // Pure ASCII counts as Windows-1251: its bytes mean the same in both sets, and an all-ASCII
    // entry then sends typed text back in Windows-1251.
    return HasNonAscii(bytes) && DecodeUtf8(bytes, nullptr) ? Charset::Utf8 : Charset::Cp1251;
}

std::u32string Decode(std::string_view bytes) {
    std::u32string text;
    if (DetectCharset(bytes) == Charset::Utf8) {
        // The result is not checked because DetectCharset has just found the whole text
        // well-formed.
        DecodeUtf8(bytes, &text);
        return text;
    }
    // Windows-1251 through iconv; its UTF-8 is well-formed.
    DecodeUtf8(ri::Encoding::win1251_utf(std::string(bytes)), &text);
    return text;
}

std::string Utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) AppendUtf8(c, &out);
    return out;
}

std::string Encode(std::u32string_view text, Charset charset) {
    const std::string utf8 = Utf8(text);
    return charset == Charset::Utf8 ? utf8 : ri::Encoding::utf_win1251(utf8);
}

bool Representable(char32_t c, Charset charset) {
    // NUL, surrogates and values above U+10FFFF are refused for either set. For Windows-1251 a
    // character counts as representable when encoding it alone gives a non-empty result.
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    return charset == Charset::Utf8 || !Encode(std::u32string(1, c), charset).empty();
}

std::vector<std::u32string> Wrap(std::u32string_view text, std::size_t width) {
    // A width of 0 is treated as 1, so every line can still hold one character.
    if (width == 0) width = 1;
    return Wrap(text, [width](std::u32string_view line) { return line.size() <= width; });
}

std::vector<std::u32string> Wrap(std::u32string_view text, const Fits& fits) {
    std::vector<std::u32string> lines;
    std::u32string line;
    auto flush = [&] {
        lines.push_back(line);
        line.clear();
    };
    for (char32_t c : text) {
        if (c == U'\r') continue;
        if (c == U'\n') {
            flush();
            continue;
        }
        // Control characters other than CR and LF become blanks, so each one still takes a place
        // on the line.
        if (c < 0x20 || c == 0x7F) c = U' ';
        line.push_back(c);
        // A one-character line is never broken. A character too wide for the box still gets a line
        // of its own, and each step keeps at least one character.
        if (line.size() > 1 && !fits(line)) {
            // Break at the last blank that leaves something on this line;
            // a blank that is the character just added goes.
            const std::size_t width = line.size() - 1;
            // The search starts at the character just added (index width). Width 5: "ab cde"
            // breaks at the blank at 2, leaving "ab" and carrying "cde". "hello " finds the blank
            // at 5, so "hello" is flushed and the blank goes.
            const auto blank = line.find_last_of(U' ', width);
            // A blank at index 0 would leave an empty line, so it is cut hard instead, and the new
            // character alone moves to the next line.
            const std::size_t cut = blank != std::u32string::npos && blank > 0 ? blank : width;
            std::u32string rest = line.substr(cut == blank ? cut + 1 : cut);
            line.resize(cut);
            flush();
            line = std::move(rest);
        }
    }
    // A text ending in a line feed gets no empty last line. An empty text still gives one empty
    // line.
    if (!line.empty() || lines.empty()) flush();
    return lines;
}

}  // namespace dialogslib
