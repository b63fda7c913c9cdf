#include "ri/Encoding.h"
#include "ri/Texts.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;
namespace Enc = ri::Encoding;

TEST(Encoding, RussianTextBothWays) {
    const std::string utf8 = "Код ответа: №5, «Ёж» — ok";
    const std::string cp1251 = ri::cp1251("Код ответа: №5, «Ёж» — ok");
    EXPECT_EQ(Enc::utf_win1251(utf8), cp1251);
    EXPECT_EQ(Enc::win1251_utf(cp1251), utf8);
    EXPECT_EQ(Enc::win1251_utf(""), "");
}

TEST(Encoding, EveryWindows1251ByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98)  // the one byte the code page leaves undefined
            all += static_cast<char>(b);
    const std::string utf8 = Enc::win1251_utf(all);
    EXPECT_GT(utf8.size(), all.size());
    EXPECT_EQ(Enc::utf_win1251(utf8), all);
}

TEST(Encoding, UndecodableBytesAreSkipped) {
    const struct {
        std::string from, to, text, expected;
    } cases[] = {
        {"UTF-8", "CP1251", "a\xFF" "b", "ab"},                      // invalid UTF-8 byte
        {"UTF-8", "CP1251", "a\xE4\xB8\xAD" "b", "ab"},              // a character CP1251 lacks
        {"UTF-8", "CP1251", "ab\xD0", "ab"},                         // cut sequence at the end
        {"CP1251", "UTF-8", "x\x98y", "xy"},                         // undefined in CP1251
        {"CP1251", "UTF-8", "\xC0\x00\xC1"s, "\xD0\x90"},            // stops at the zero byte
        {"UTF-8", "UTF-16LE", "AB", "A"},                            // output cut at its first zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(Enc::Convert(c.from, c.to, c.text), c.expected) << c.from << "->" << c.to;
}

TEST(Encoding, UnknownCharsetGivesEmptyText) {
    EXPECT_EQ(Enc::Convert("NO-SUCH-SET", "UTF-8", "abc"), "");
    EXPECT_EQ(Enc::Convert("UTF-8", "NO-SUCH-SET", "abc"), "");
}

TEST(Encoding, LongTextOfThreeByteCharactersIsNotCut) {
    // "№" is one byte in CP1251 and three in UTF-8.
    const std::string cp1251(1000, '\xB9');
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += "№";
    EXPECT_EQ(Enc::win1251_utf(cp1251), expected);
}

TEST(CharsetEncoder, EncodesOnlyWhileOpen) {
    Enc::CharsetEncoder encoder("UTF-8", "CP1251");
    EXPECT_EQ(encoder.encode("\xC0"), "");
    ASSERT_EQ(encoder.open(), 0);
    EXPECT_EQ(encoder.encode("\xC0\xE1"), "Аб");
    EXPECT_EQ(encoder.encode("z\x98z"), "zz");
    EXPECT_EQ(encoder.encode("\xC2"), "В");  // state of the earlier lines does not carry over
    encoder.close();
    EXPECT_EQ(encoder.encode("\xC0"), "");
    encoder.close();  // closing twice is harmless
    EXPECT_EQ(encoder.open(), 0);
    EXPECT_EQ(encoder.encode("ok"), "ok");
}

TEST(CharsetEncoder, UnknownPairDoesNotOpen) {
    Enc::CharsetEncoder encoder("NO-SUCH-SET", "CP1251");
    EXPECT_EQ(encoder.open(), -1);
    EXPECT_EQ(encoder.encode("abc"), "");
}
