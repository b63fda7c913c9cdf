// Texts of the core library as the dialogs libraries read them: which
// character set a text is in, and what goes back.
#include <gtest/gtest.h>

#include "dialogslib/OperatorText.h"
#include "ri/Cp1251.h"

namespace dialogslib {
namespace {

struct DetectCase {
    const char* what;
    std::string bytes;
    Charset charset;
    std::u32string text;
};
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.what; }

class Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detect, TellsTheCharacterSetAndDecodes) {
    EXPECT_EQ(DetectCharset(GetParam().bytes), GetParam().charset);
    EXPECT_EQ(Decode(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Detect,
    ::testing::Values(
        DetectCase{"ASCII", "Tip amount", Charset::Cp1251, U"Tip amount"},
        DetectCase{"Windows-1251", ri::cp1251("НАЧАЛО РАБОТЫ.").str(), Charset::Cp1251, U"НАЧАЛО РАБОТЫ."},
        DetectCase{"UTF-8", "Выберите счёт", Charset::Utf8, U"Выберите счёт"},
        // A capital letter followed by Ё is a well-formed two-byte sequence,
        // but the next letter is not.
        DetectCase{"Windows-1251 with a letter and Ё", ri::cp1251("ОБЪЁМ").str(), Charset::Cp1251, U"ОБЪЁМ"},
        DetectCase{"Windows-1251 №", ri::cp1251("№ 5").str(), Charset::Cp1251, U"№ 5"},
        DetectCase{"overlong UTF-8 is not UTF-8", "\xC0\xAF", Charset::Cp1251, U"АЇ"},
        DetectCase{"UTF-8 cut short is not UTF-8", "\xD0", Charset::Cp1251, U"Р"}));

TEST(OperatorText, TypedTextGoesBackInTheDialogsCharacterSet) {
    EXPECT_EQ(Encode(U"Да 15", Charset::Cp1251), ri::cp1251("Да 15").str());
    EXPECT_EQ(Encode(U"Да 15", Charset::Utf8), "Да 15");
    EXPECT_EQ(Encode(U"a€b", Charset::Cp1251), "a\x88" "b");
    EXPECT_FALSE(Representable(U'中', Charset::Cp1251));
    EXPECT_TRUE(Representable(U'中', Charset::Utf8));
}

TEST(OperatorText, WrapsAtBlanksAndLineFeeds) {
    const std::vector<std::u32string> lines = {U"Предыдущая", U"транзакция", U"не была", U"завершена!",
                                               U"Выполнить", U"отмену?"};
    EXPECT_EQ(Wrap(U"Предыдущая транзакция не была завершена!\r\nВыполнить отмену?", 10), lines);
    EXPECT_EQ(Wrap(U"ABCDEFGHIJKL", 5), (std::vector<std::u32string>{U"ABCDE", U"FGHIJ", U"KL"}));
    EXPECT_EQ(Wrap(U"", 5), std::vector<std::u32string>{U""});
}

TEST(OperatorText, WrapsWhereAMeasuredLineStopsFitting) {
    // Ш as wide as three letters: a screen that measures in pixels.
    const Fits fits = [](std::u32string_view line) {
        std::size_t width = 0;
        for (char32_t c : line) width += c == U'Ш' ? 3 : 1;
        return width <= 6;
    };
    EXPECT_EQ(Wrap(U"ШШ ab ШШШ", fits), (std::vector<std::u32string>{U"ШШ", U"ab", U"ШШ", U"Ш"}));
    EXPECT_EQ(Wrap(U"abc def\ngh", fits), (std::vector<std::u32string>{U"abc", U"def", U"gh"}));
}

}  // namespace
}  // namespace dialogslib
