// Texts between the core library and the operator's screen.
//
// The core library hands every text over in the operator's character set
// (OPCHARSET): Windows-1251 unless that setting is "UTF-8", and the display
// lines of the terminal come in the terminal's own bytes. A dialogs library
// is not told which, so it recognises it: a text that is well-formed UTF-8
// with at least one character beyond ASCII is UTF-8, any other text is
// Windows-1251. Russian text in Windows-1251 is not well-formed UTF-8 (its
// letters are lead bytes that would need continuation bytes, which are
// punctuation in Windows-1251), so the two never meet in practice.
//
// What the operator types goes back in the character set of the dialog's
// own texts, so that the core library hands the terminal the same kind of
// bytes it sent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dialogslib {

enum class Charset { Cp1251, Utf8 };

// The character set of a text handed over by the core library.
Charset DetectCharset(std::string_view bytes);
// The characters of such a text.
std::u32string Decode(std::string_view bytes);
// The characters in UTF-8.
std::string Utf8(std::u32string_view text);
// The characters in charset; those it cannot hold are left out.
std::string Encode(std::u32string_view text, Charset charset);
// Whether charset can hold the character.
bool Representable(char32_t c, Charset charset);

// A text shown in a box width characters wide: broken into lines at line
// feeds and, where a line is longer, at the last blank before the width
// (hard cut when a word is longer); carriage returns dropped, other control
// characters shown as blanks.
std::vector<std::u32string> Wrap(std::u32string_view text, std::size_t width);

// Whether a line of text fits in its box (a screen that measures in pixels
// says so for its font).
using Fits = std::function<bool(std::u32string_view line)>;
// The same, breaking where a line stops fitting.
std::vector<std::u32string> Wrap(std::u32string_view text, const Fits& fits);

}  // namespace dialogslib
