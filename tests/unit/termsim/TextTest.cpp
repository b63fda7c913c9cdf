// Scenario texts (escapes, variables, patterns) and the TLV builder.
#include <gtest/gtest.h>

#include "termsim/Text.h"
#include "termsim/Tlv.h"

using namespace termsim;
using namespace std::string_literals;

// Cases pair an escaped text with the raw bytes it must decode to. The ones built with the s
// suffix hold a zero byte, where a plain literal would end the string.
TEST(TermsimText, EscapesDecodeToBytes) {
    const struct { std::string text, bytes; } cases[] = {
        {"MENU:Title\\eItem", "MENU:Title\x1BItem"},
        {"PUTFILE:a.bin\\fdata", "PUTFILE:a.bin\x1C" "data"},
        {"\\x00\\xff\\x7F", "\x00\xFF\x7F"s},
        {"a\\nb\\rc\\td", "a\nb\rc\td"},
        {"x\\s", "x "},
        {"\\\\e", "\\e"},
        {"\\0", "\0"s},
        {"cost \\$5", "cost $5"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Unescape(c.text), c.bytes) << c.text;
        // The round trip needs no fixed printable form, only one that Unescape reads back to the
        // same bytes; "\\0" and "\\x00" both decode to a zero byte.
        EXPECT_EQ(Unescape(Printable(c.bytes)), c.bytes) << "the printable form reads back: " << c.text;
    }
}

// An unknown letter after the backslash, a backslash at the very end, \x with one hex digit and \x
// with non-hex digits each make Unescape throw TextError.
TEST(TermsimText, MalformedEscapesAreRefused) {
    for (const std::string text : {"\\q", "abc\\", "\\x4", "\\xZZ"})
        EXPECT_THROW(Unescape(text), TextError) << text;
}

TEST(TermsimText, PrintableShowsControlBytesAsEscapes) {
    // The ESC bytes come out as \e, 0x1C as \f, 0x01 as \x01 and the backslash doubled; the inner
    // space stays as it is, but the trailing one becomes \s.
    EXPECT_EQ(Printable("1\x1B" "1\x1B\x1C\x01 \\ "), "1\\e1\\e\\f\\x01 \\\\\\s");
    // Bytes from 0x80 up and DEL are printed as \x with uppercase hex digits.
    EXPECT_EQ(Printable("\xC0\x7F"), "\\xC0\\x7F");
}

TEST(TermsimText, VariablesAreFilledInAndUnknownOnesKeptOrRefused) {
    const std::map<std::string, std::string> vars{{"PORT", "4001"}};
    // With the third argument true, an unknown variable stays as written while a known one is
    // filled in; with it false, the unknown ${ADDR} throws.
    EXPECT_EQ(Substitute("CONNECT:2:${ADDR}:${PORT}", vars, true), "CONNECT:2:${ADDR}:4001");
    EXPECT_THROW(Substitute("${ADDR}", vars, false), TextError);
    // An escaped \${...} is not filled in and keeps its backslash, so that Unescape can later turn
    // it into a literal $.
    EXPECT_EQ(Substitute("\\${PORT}", vars, false), "\\${PORT}");
    // A reference without its closing brace throws.
    EXPECT_THROW(Substitute("${PORT", vars, false), TextError);
    // VariablesIn lists the names in order of appearance and skips the escaped one.
    EXPECT_EQ(VariablesIn("a ${X} \\${Y} ${Z}"), (std::vector<std::string>{"X", "Z"}));
}

// A match must cover the whole byte string, so "OK " fails against OK and "ERR" fails against the
// ER alternative. In the first three cases, the "?*" after the third \e needs at least one byte
// before the closing \e\e, so an empty amount fails.
TEST(TermsimText, PatternsMatchLikeGlobsOverBytes) {
    const struct { std::string pattern, bytes; bool matches; } cases[] = {
        {"*\\e*\\e*\\e?*\\e\\e*", "1\x1B" "1\x1B" "643\x1B" "10.00\x1B\x1B", true},
        {"*\\e*\\e*\\e?*\\e\\e*", "1\x1B" "1\x1B" "643\x1B\x1B\x1B", false},  // no amount
        {"*\\e*\\e*\\e?*\\e\\e*", "1\x1B" "1\x1B\x1B" "5\x1B\x1B;4111=25", true},
        {"[-0-9]*", "-1", true},
        {"[-0-9]*", "12", true},
        {"[-0-9]*", "ER", false},
        {"[-0-9]*", "", false},
        {"[!\\e]*", "abc", true},
        {"[!\\e]*", "\x1B" "bc", false},
        {"OK", "OK", true},
        {"OK", "OK ", false},
        {"\\*", "*", true},
        {"\\*", "x", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"**", "", true},
        {"?", "", false},
        {"2:*", "2:\x00\x01"s, true},
        {"[-0-9]*\\e*|ER", "ER", true},
        {"[-0-9]*\\e*|ER", "5\x1B" "1.00", true},
        {"[-0-9]*\\e*|ER", "ERR", false},
        {"a\\|b", "a|b", true},
        {"a\\|b", "a", false},
        {"[|]", "|", true},
    };
    // A '|' inside a set or after a backslash is a literal byte and does not split the pattern
    // into alternatives.
    for (const auto& c : cases)
        EXPECT_EQ(Pattern::Parse(c.pattern).Matches(c.bytes), c.matches) << c.pattern << " / " << Printable(c.bytes);
}

// An unclosed set, an empty set, a range whose ends are reversed and an unknown escape each make
// Parse throw TextError.
TEST(TermsimText, MalformedPatternsAreRefused) {
    for (const std::string p : {"[0-9", "[]", "[9-0]", "\\q"})
        EXPECT_THROW(Pattern::Parse(p), TextError) << p;
}

// A tag id takes as many bytes as its value needs, high byte first: 0x5A takes one, 0x9F02 two and
// 0x1F812E three. The length is a single byte here, so 127 is the longest value accepted and 128
// throws TlvError.
TEST(TermsimTlv, TagsAreWrittenWithTheirOwnByteCount) {
    EXPECT_EQ(EncodeTlv(0x5A, "12345678"), "\x5A\x08" "12345678");
    EXPECT_EQ(EncodeTlv(0x9F02, "\x00\x10"s), "\x9F\x02\x02\x00\x10"s);
    EXPECT_EQ(EncodeTlv(0x1F812E, "ab"), "\x1F\x81\x2E\x02" "ab");
    EXPECT_EQ(EncodeTlv(0x89, ""), "\x89\x00"s);
    EXPECT_THROW(EncodeTlv(0x5A, std::string(128, 'x')), TlvError);
    EXPECT_NO_THROW(EncodeTlv(0x5A, std::string(127, 'x')));
}

// A good text is either a dictionary name or a hex id in either case.
TEST(TermsimTlv, TagsAreNamedByDictionaryNameOrHexId) {
    const struct { std::string text; std::uint32_t id; } good[] = {
        {"pan", 0x5A}, {"result_amount", 0x9F02}, {"trace_id", 0x1F812E}, {"result_enc_data", 0xA1A1},
        {"5A", 0x5A}, {"9f02", 0x9F02}, {"1F812E", 0x1F812E}, {"DF01", 0xDF01},
    };
    for (const auto& g : good) EXPECT_EQ(ParseTagId(g.text), g.id) << g.text;
    // Unknown names, malformed ids, internal tags, an id whose leading zero
    // byte would not be written.
    for (const std::string bad : {"nosuch", "5", "5G", "1F812E00", "amount", "response_code", "005A", ""})
        EXPECT_THROW(ParseTagId(bad), TlvError) << bad;
}

TEST(TermsimTlv, BlocksAreReadLikeThePeerReadsThem) {
    // A tag of zero length is left out of the map, so only 0x1F07 remains.
    EXPECT_EQ(ParseTlv("\x9F\x02\x00\x1F\x07\x01\x31"s), (std::map<std::uint32_t, std::string>{{0x1F07, "1"}}));
    EXPECT_EQ(ParseTlv("\xA1\xA1\x02" "AB"), (std::map<std::uint32_t, std::string>{{0xA1A1, "AB"}}));
    EXPECT_EQ(ParseTlv("\x1F\x81\x2E\x01" "x" "\x5A\x04" "12"),
              (std::map<std::uint32_t, std::string>{{0x1F812E, "x"}}));  // last value cut short
    // After the length byte 0x80, reading goes on at the next byte, so tag 0x50 is still found.
    EXPECT_EQ(ParseTlv("\x89\x80" "\x50\x01" "V"), (std::map<std::uint32_t, std::string>{{0x50, "V"}}));
    // A tag cut off before its length gives an empty map rather than an error.
    EXPECT_TRUE(ParseTlv("\x1F\x81").empty());
}

// An odd count of digits is padded with a leading zero: "123" gives 01 23. HexToBytes allows
// spaces between byte pairs, but an odd count of digits or a space inside a pair throws.
TEST(TermsimTlv, DigitsPackAsBcdAndHexAsBytes) {
    EXPECT_EQ(PackBcd("000000001000"), "\x00\x00\x00\x00\x10\x00"s);
    EXPECT_EQ(PackBcd("123"), "\x01\x23");
    EXPECT_THROW(PackBcd("12a4"), TlvError);
    EXPECT_EQ(HexToBytes("41 11 dd"), "\x41\x11\xDD");
    EXPECT_THROW(HexToBytes("411"), TlvError);
    EXPECT_THROW(HexToBytes("4 11"), TlvError);
    EXPECT_THROW(HexToBytes("zz"), TlvError);
}
