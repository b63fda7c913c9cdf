/*
 * Stateless text and byte conversions: decimal parsing, replacing, amount formatting, case,
 * trimming, hex and BCD. ToInt mirrors a stream read without building a stream, and the BCD
 * functions pack decimal digits two to a byte and unpack them again.
 */
#include "ri/Conv.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstring>
#include <limits>

#include "platform/TextCase.h"

namespace ri::Conv {

namespace String {

long ToInt(const std::string& text) {
    // What reading a long from a stream gives, without making a stream (its
    // locale set-up costs far more than the number): leading blanks of the
    // classic locale, one sign, decimal digits up to the first other byte;
    // no number gives 0, an overflow the nearest limit.
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end && (*at == ' ' || (*at >= '\t' && *at <= '\r')))
        ++at;
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-'))
        negative = *at++ == '-';
    unsigned long magnitude = 0;
    // from_chars on an unsigned type takes no sign, so "+-5" gives invalid_argument and a result
    // of 0.
    const auto read = std::from_chars(at, end, magnitude);
    constexpr unsigned long kMax = std::numeric_limits<long>::max();
    if (read.ec == std::errc::invalid_argument)
        return 0;
    // A negative value may reach kMax + 1, so "-9223372036854775808" parses exactly on a 64-bit
    // long.
    if (read.ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0))
        return negative ? std::numeric_limits<long>::min() : std::numeric_limits<long>::max();
    // The subtraction is unsigned, which avoids signed overflow when the result is the minimum
    // long.
    return negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
}

bool IsInt(const std::string& text) {
    // Nine digits at most keeps the value within a 32-bit int, at most 999999999.
    return text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string Replace(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty())
        return text;
    std::string result = text;
    // The search resumes after the inserted text, so Replace("aa", "a", "aa") gives "aaaa" and
    // stops.
    for (size_t at = result.find(from); at != std::string::npos; at = result.find(from, at + to.size()))
        result.replace(at, from.size(), to);
    return result;
}

// Works on minor units: "12345" gives "123.45" and "5" gives "0.05". Without keepCents, "1000"
// gives "10", but "100" stays "1.00" because that result is shorter than five characters.
std::string AmountPrint(const std::string& amount, bool keepCents) {
    std::string text = "000" + amount;
    size_t zeros = 0;
    while (text.size() - zeros >= 4 && text[zeros] == '0')
        ++zeros;
    text.erase(0, zeros);
    // The "000" prefix and the stripping, which stops at three characters, leave at least three,
    // so size - 2 is in range.
    text.insert(text.size() - 2, ".");
    if (!keepCents && text.size() >= 5 && text.compare(text.size() - 3, 3, ".00") == 0)
        text.erase(text.size() - 3);
    return text;
}

}  // namespace String

std::string Upper(const std::string& text) { return platform::UpperCase(text); }

std::string Lower(const std::string& text) { return platform::LowerCase(text); }

namespace Trim {

// Empty text, or text made only of the given characters, returns empty.
std::string BothSide(const std::string& text, const std::string& characters) {
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

}  // namespace Trim

namespace HEX {

std::string ToString(const std::string& bytes, const std::string& separator) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * (2 + separator.size()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += separator;
        const auto b = static_cast<unsigned char>(bytes[i]);
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

}  // namespace HEX

namespace BCD {

std::string To(const std::string& digits) {
    // Text stops at the first zero byte, and an odd count gets a leading "0": "123" becomes bytes
    // 01 23. Pairs with a non-digit are skipped without notice.
    std::string text(digits.c_str(), strnlen(digits.c_str(), digits.size()));
    if (text.size() % 2)
        text.insert(0, "0");
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const auto high = static_cast<unsigned char>(text[i]);
        const auto low = static_cast<unsigned char>(text[i + 1]);
        if (!std::isdigit(high) || !std::isdigit(low))
            continue;
        bytes += static_cast<char>(((high - '0') << 4) | (low - '0'));
    }
    return bytes;
}

std::string From(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Each nibble is ORed with 0x30, so 0x1A gives "1:".
        text += static_cast<char>((b >> 4) | 0x30);
        text += static_cast<char>((b & 0x0F) | 0x30);
    }
    return text;
}

std::string To(long value, int width) {
    std::string bytes = To(value);
    // The bytes are padded on the left with zero bytes up to width; a longer result is not cut.
    if (width > 0 && bytes.size() < static_cast<size_t>(width))
        bytes.insert(0, static_cast<size_t>(width) - bytes.size(), '\0');
    return bytes;
}

std::string To(long value) {
    // Zero and negative values give no bytes, so To(0, 3) is three zero bytes.
    if (value <= 0)
        return {};
    return To(std::to_string(value));
}

// One BCD byte as a number: 0x59 gives 59.
int From(unsigned char byte) { return (byte >> 4) * 10 + (byte & 0x0F); }

}  // namespace BCD

}  // namespace ri::Conv
