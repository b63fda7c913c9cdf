/*
 * Checks the string, case, trim, hex and BCD helpers of Conv against tables of inputs and expected
 * outputs. Each table-driven test loops over its cases and adds the offending input to any failure
 * message, so one failing row does not hide the rest. The cases pin down edge behaviour: empty
 * input, embedded zero bytes, clamping on overflow, and round trips from digit text to packed BCD
 * and back.
 */
#include "ri/Conv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include <sstream>
#include <string>

using namespace std::string_literals;
namespace Conv = ri::Conv;

// ToInt skips leading whitespace, takes one optional sign, reads digits until the first non-digit
// and clamps out-of-range values to LONG_MIN or LONG_MAX. For example, "12abc" gives 12, "+-5"
// gives 0, and "0x1F" stops at the x and gives 0.
TEST(ConvString, ToIntReadsLeadingNumber) {
    const struct {
        std::string text;
        long expected;
    } cases[] = {
        {"", 0},           {"42", 42},           {"  \t42", 42},  {"-17", -17},
        {"+8", 8},         {"12abc", 12},        {"abc12", 0},    {"007", 7},
        {"2147483648", 2147483648L},             {" - 5", 0},
        {"\n\v\f\r 3", 3},  {"-", 0},             {"+-5", 0},      {"0x1F", 0},
        {"9223372036854775807", LONG_MAX},        {"9223372036854775808", LONG_MAX},
        {"-9223372036854775808", LONG_MIN},       {"-9223372036854775809", LONG_MIN},
        {"99999999999999999999999", LONG_MAX},    {"-99999999999999999999999", LONG_MIN},
        {"18446744073709551616", LONG_MAX},       {"-18446744073709551615", LONG_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Conv::String::ToInt(c.text), c.expected) << '"' << c.text << '"';
        // The same as a stream reads, which is what callers were written for.
        std::istringstream in(c.text);
        // A failed extraction writes 0 and an out-of-range one writes the nearer limit, so the
        // stream result lines up with every row of the table, including the empty and the clamped
        // ones.
        long streamed = 0;
        in >> streamed;
        EXPECT_EQ(Conv::String::ToInt(c.text), streamed) << '"' << c.text << '"';
    }
}

// Only an unsigned run of at most nine digits passes, and an empty text counts as valid. The case
// with an embedded zero byte fails, so the whole std::string is checked and not just the part
// before the zero byte.
TEST(ConvString, IsIntAcceptsUpToNineDigits) {
    const struct {
        std::string text;
        bool expected;
    } cases[] = {
        {"", true},           {"0", true},          {"123456789", true}, {"1234567890", false},
        {"12a", false},       {"-1", false},        {" 1", false},       {"1.5", false},
        {"12\0"s "3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Conv::String::IsInt(c.text), c.expected) << '"' << c.text << '"';
}

// Scanning resumes after each inserted text. So "aaa" with "a" replaced by "aa" gives six letters
// and does not loop forever, and an empty search text leaves the input unchanged.
TEST(ConvString, ReplaceContinuesAfterInsertedText) {
    const struct {
        std::string text, from, to, expected;
    } cases[] = {
        {"a-b-c", "-", "+", "a+b+c"},
        {"aaa", "a", "aa", "aaaaaa"},  // the inserted text is not scanned again
        {"abcabc", "bc", "", "aa"},
        {"xyz", "q", "w", "xyz"},
        {"", "a", "b", ""},
        {"abc", "", "z", "abc"},       // nothing to search for
        {"a\0b"s, "\0"s, "0", "a0b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Conv::String::Replace(c.text, c.from, c.to), c.expected) << c.text << " " << c.from;
}

// The amount is in hundredths: the point goes two digits from the right, leading zeros go, and the
// result is at least "0.00". With keepCents false, ".00" is dropped only when the whole part has
// two or more digits. So "1000" gives "10" and "12300" gives "123", but "100" keeps "1.00".
TEST(ConvString, AmountPrintPlacesThePoint) {
    const struct {
        std::string amount;
        bool keepCents;
        std::string expected;
    } cases[] = {
        {"221", true, "2.21"},     {"221", false, "2.21"},    {"5", true, "0.05"},
        {"1000", true, "10.00"},   {"1000", false, "10"},     {"100", true, "1.00"},
        {"100", false, "1.00"},    {"", true, "0.00"},        {"", false, "0.00"},
        {"000123", true, "1.23"},  {"0", false, "0.00"},      {"123456789", true, "1234567.89"},
        {"10", false, "0.10"},     {"12300", false, "123"},   {"12301", false, "123.01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Conv::String::AmountPrint(c.amount, c.keepCents), c.expected)
            << c.amount << " keep=" << c.keepCents;
}

// Only ASCII letters change case; digits, spaces, punctuation and a zero byte pass through in
// place.
TEST(Conv, UpperAndLowerChangeLettersOnly) {
    EXPECT_EQ(Conv::Upper("abc-XyZ 09"), "ABC-XYZ 09");
    EXPECT_EQ(Conv::Lower("abc-XyZ 09"), "abc-xyz 09");
    EXPECT_EQ(Conv::Upper("a\0b"s), "A\0B"s);
}

// Any byte in the set is stripped from both ends, in any order and any number of times. An empty
// set changes nothing, and a text made only of set bytes becomes empty.
TEST(ConvTrim, BothSideRemovesListedBytes) {
    const struct {
        std::string text, characters, expected;
    } cases[] = {
        {"  ab c  ", " ", "ab c"},
        {"\r\n\tline\r\n", "\r\n\t ", "line"},
        {"xxxx", "x", ""},
        {"", " ", ""},
        {"abc", "", "abc"},
        {"-=a=-", "=-", "a"},
        {"\0a\0"s, "\0"s, "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Conv::Trim::BothSide(c.text, c.characters), c.expected) << '"' << c.text << '"';
}

// Each byte becomes two uppercase hex digits. The separator goes only between bytes and defaults
// to nothing, and the s literal keeps the zero byte in the input.
TEST(ConvHex, ToStringWritesSeparatorBetweenBytes) {
    EXPECT_EQ(Conv::HEX::ToString("\x0A\xFF", " "), "0A FF");
    EXPECT_EQ(Conv::HEX::ToString("\x01\xab\x00\x7f"s), "01AB007F");
    EXPECT_EQ(Conv::HEX::ToString("\x01\x02\x03", ", "), "01, 02, 03");
    EXPECT_EQ(Conv::HEX::ToString("\x5A", " "), "5A");
    EXPECT_EQ(Conv::HEX::ToString("", " "), "");
}

// Odd-length text is padded on the left with '0' and packed two digits per byte, so "123" becomes
// "0123" and then 0x01 0x23. A pair holding a non-digit is dropped, and packing stops at a zero
// byte.
TEST(ConvBcd, PacksDigitTextRightAligned) {
    const struct {
        std::string digits, expected;
    } cases[] = {
        {"123", "\x01\x23"},
        {"1234", "\x12\x34"},
        {"12a4", "\x12"},          // the pair holding a letter is dropped
        {"a1234", "\x12\x34"},     // "0a" is dropped
        {"", ""},
        {"0", "\x00"s},
        {"12\0"s "34", "\x12"},    // cut at the zero byte
        {"9999", "\x99\x99"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Conv::BCD::To(c.digits), c.expected) << '"' << c.digits << '"';
}

// Each nibble is added to '0' with no range check, so 0xA comes out as ':' and 0xF as '?'.
TEST(ConvBcd, UnpacksNibblesAsCharacters) {
    EXPECT_EQ(Conv::BCD::From("\x01\x23"s), "0123");
    EXPECT_EQ(Conv::BCD::From("\xA5"), ":5");
    EXPECT_EQ(Conv::BCD::From("\xFF\x00"s), "??00");
    EXPECT_EQ(Conv::BCD::From(""), "");
}

// With a width, the digits are right-aligned and zero-filled to that many bytes; a negative value
// gives all zeros, and a longer value is kept whole. Without a width, 643 is padded to "0643" and
// packed as 0x06 0x43, while 0 and negatives give an empty result.
TEST(ConvBcd, PacksNumbersWithAndWithoutWidth) {
    EXPECT_EQ(Conv::BCD::To(123L, 4), "\x00\x00\x01\x23"s);
    EXPECT_EQ(Conv::BCD::To(1234L, 2), "\x12\x34");
    EXPECT_EQ(Conv::BCD::To(0L, 3), std::string(3, '\0'));
    EXPECT_EQ(Conv::BCD::To(-5L, 2), std::string(2, '\0'));
    EXPECT_EQ(Conv::BCD::To(123456L, 2), "\x12\x34\x56");  // wider than asked: nothing cut
    EXPECT_EQ(Conv::BCD::To(643L), "\x06\x43");
    EXPECT_EQ(Conv::BCD::To(0L), "");
    EXPECT_EQ(Conv::BCD::To(-1L), "");
}

TEST(ConvBcd, ByteToNumber) {
    EXPECT_EQ(Conv::BCD::From(static_cast<unsigned char>(0x42)), 42);
    EXPECT_EQ(Conv::BCD::From(static_cast<unsigned char>(0x00)), 0);
    EXPECT_EQ(Conv::BCD::From(static_cast<unsigned char>(0x99)), 99);
    // The byte value is the high nibble times ten plus the low nibble, with no digit check: 0x1F
    // gives 1*10+15 = 25.
    EXPECT_EQ(Conv::BCD::From(static_cast<unsigned char>(0x1F)), 25);
}

// From always returns an even number of digits with a left '0' pad, so "1" comes back as "01", and
// only the tail is compared.
TEST(ConvBcd, RoundTripThroughTextAndBack) {
    for (const char* digits : {"20240305", "000001", "1"}) {
        const std::string packed = Conv::BCD::To(digits);
        const std::string text = Conv::BCD::From(packed);
        EXPECT_EQ(text.substr(text.size() - std::strlen(digits)), digits);
    }
}
