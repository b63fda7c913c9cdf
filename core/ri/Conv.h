// Text and number conversions used by tags, settings and messages.
// All functions work on 8-bit byte strings and never report errors.
#pragma once

#include <cstdint>
#include <string>

namespace ri::Conv {

namespace String {
// Decimal integer as a stream reads it: leading blanks allowed, 0 when the
// text does not start with a number, the nearest limit when it overflows.
long ToInt(const std::string& text);
// At most 9 characters, all decimal digits; the empty text counts as true.
bool IsInt(const std::string& text);
// Replaces every occurrence of from, continuing after each inserted to.
std::string Replace(const std::string& text, const std::string& from, const std::string& to);
// Minor units as text ("221") to a decimal amount ("2.21").
std::string AmountPrint(const std::string& amount, bool keepCents);
}  // namespace String

// Per-byte case conversion with the C library's functions, in the host's
// locale as it stands: a library never changes its host's locale.
std::string Upper(const std::string& text);
std::string Lower(const std::string& text);

namespace Trim {
std::string BothSide(const std::string& text, const std::string& characters);
}  // namespace Trim

namespace HEX {
// Two upper-case hex digits a byte, separator between bytes only.
std::string ToString(const std::string& bytes, const std::string& separator = "");
}  // namespace HEX

namespace BCD {
// Digits (up to the first zero byte) packed two to a byte, right-aligned;
// a pair holding a non-digit is dropped.
std::string To(const std::string& digits);
// Each byte as two characters, nibble OR 0x30, high nibble first.
std::string From(const std::string& bytes);
// Decimal digits of a positive value, left-padded with zero bytes to width.
std::string To(long value, int width);
// The same without padding; empty for 0 and below.
std::string To(long value);
// High nibble * 10 + low nibble.
int From(unsigned char byte);
}  // namespace BCD

}  // namespace ri::Conv
