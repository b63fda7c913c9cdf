// The launcher's tables: which verb a command line names, and the code page
// 866 conversion of what the cash register reads.
#include <gtest/gtest.h>

#include "dorvixrun/Cp866.h"
#include "dorvixrun/Verbs.h"

namespace {

using dorvixrun::FindVerb;
using dorvixrun::Verb;

TEST(Verbs, PrecedenceOverTheWholeText) {
    const struct Case {
        const char* text;
        Verb verb;
    } cases[] = {
        {"", Verb::None},
        {"Authorize", Verb::None},  // the verbs are lower case
        {"/mode=authorize", Verb::Authorize},
        {"authorize commit", Verb::Commit},
        {"report cancel authorize", Verb::Cancel},
        {"cancel commit", Verb::Commit},
        {"authorize endofday", Verb::EndOfDay},
        {"shortrep report", Verb::ShortReport},  // the order of the table counts, not of the text
        {"report endofday", Verb::Report},
        {"endofdayauthorize", Verb::EndOfDay},
    };
    for (const auto& c : cases) EXPECT_EQ(FindVerb(c.text).verb, c.verb) << c.text;
    EXPECT_EQ(FindVerb("shortrep").operType, 10);
    EXPECT_TRUE(FindVerb("endofday").report);
    EXPECT_FALSE(FindVerb("authorize").report);
}

TEST(Cp866, CyrillicLettersAndSigns) {
    std::string from, to;
    for (int c = 0xC0; c <= 0xEF; ++c) from += char(c), to += char(c - 0x40);
    for (int c = 0xF0; c <= 0xFF; ++c) from += char(c), to += char(c - 0x10);
    from += "\xA8\xB8", to += "\xF0\xF1";
    EXPECT_EQ(dorvixrun::ToCp866(from), to);
    // ASCII stays; "№" and "°" have their own places; a byte code page 866
    // has no room for (the dash, the euro sign) stays as it is.
    EXPECT_EQ(dorvixrun::ToCp866(std::string("RRN 12\0\xB9\xB0\x96\x88", 10)), std::string("RRN 12\0\xFC\xF8\x96\x88", 10));
}

}  // namespace
