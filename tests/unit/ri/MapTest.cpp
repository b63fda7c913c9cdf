/*
 * Exercises ri::Map. Explode splits text on a delimiter string. Set stores name/value pairs, and a
 * later Set of the same name replaces the value. Make writes the pairs as JSON, URL or PACK text
 * in byte order of names, and each format object's Parse fills a map back from that text.
 */
#include "ri/Map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Pieces = std::vector<std::string>;

// A trailing delimiter adds no empty piece, while a leading or doubled one does; empty text or an
// empty delimiter gives no pieces.
TEST(MapExplode, SplitsOnEveryDelimiter) {
    const struct {
        std::string text, delimiter;
        Pieces expected;
    } cases[] = {
        {"a|b|", "|", {"a", "b"}},
        {"a||b", "|", {"a", "", "b"}},
        {"a|b", "|", {"a", "b"}},
        {"|a", "|", {"", "a"}},
        {"|", "|", {""}},
        {"abc", "|", {"abc"}},
        {"a::b::c", "::", {"a", "b", "c"}},
        {"", "|", {}},
        {"abc", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ri::Map::Explode(c.text, c.delimiter), c.expected) << '"' << c.text << '"';
}

// The pointer form replaces the list only when the text and the delimiter are both non-empty.
TEST(MapExplode, FillsGivenListOrLeavesItAlone) {
    Pieces list{"old"};
    ri::Map::Explode(&list, "", "|");
    EXPECT_EQ(list, Pieces{"old"});
    ri::Map::Explode(&list, "x|y", "");
    EXPECT_EQ(list, Pieces{"old"});
    ri::Map::Explode(&list, "x|y", "|");
    EXPECT_EQ(list, (Pieces{"x", "y"}));
}

namespace {
ri::Map Sample(int format = ri::Map::FORMAT_JSON) {
    ri::Map map(format);
    map.Set("b", "2");
    map.Set("a", "1");
    map.Set("B", "x");
    map.Set("a", "one");  // replaces
    return map;
}
}  // namespace

TEST(Map, MakeWritesEveryFormatInNameOrder) {
    const ri::Map map = Sample();
    // Byte order puts the upper-case B before a.
    EXPECT_EQ(map.Make(ri::Map::FORMAT_JSON), R"({"B":"x","a":"one","b":"2"})");
    EXPECT_EQ(map.Make(ri::Map::FORMAT_URL), "B=x&a=one&b=2");
    EXPECT_EQ(map.Make(ri::Map::FORMAT_PACK), "B::x///a::one///b::2");
    // Unknown format numbers give empty text; no argument, or a negative one, uses the map's own
    // format, so Sample(2) makes nothing.
    EXPECT_EQ(map.Make(1), "");
    EXPECT_EQ(map.Make(99), "");
    EXPECT_EQ(map.Make(), map.Make(ri::Map::FORMAT_JSON));
    EXPECT_EQ(Sample(ri::Map::FORMAT_PACK).Make(), "B::x///a::one///b::2");
    EXPECT_EQ(Sample(ri::Map::FORMAT_URL).Make(-7), "B=x&a=one&b=2");
    EXPECT_EQ(Sample(2).Make(), "");
}

TEST(Map, EmptyMapAndUnescapedValues) {
    ri::Map empty;
    EXPECT_EQ(empty.Make(ri::Map::FORMAT_JSON), "{}");
    EXPECT_EQ(empty.Make(ri::Map::FORMAT_URL), "");
    EXPECT_EQ(empty.Make(ri::Map::FORMAT_PACK), "");

    ri::Map quoted;
    quoted.Set("say", "a\"b");
    quoted.Set("q", "x y&z");
    // Values are written without escaping.
    EXPECT_EQ(quoted.Make(ri::Map::FORMAT_JSON), R"({"q":"x y&z","say":"a"b"})");
    EXPECT_EQ(quoted.Make(ri::Map::FORMAT_URL), "q=x y&z&say=a\"b");
}

TEST(Map, ParseReadsBackWhatMakeWrote) {
    const ri::Map map = Sample();
    for (int format : {ri::Map::FORMAT_JSON, ri::Map::FORMAT_URL, ri::Map::FORMAT_PACK}) {
        ri::Map back;
        // MakeFormat gives the format object for a number, and Parse returns 0 on success.
        ASSERT_EQ(ri::Map::MakeFormat(format)->Parse(map.Make(format), &back), 0) << format;
        EXPECT_EQ(back.Items(), map.Items()) << format;
    }
    ri::Map none;
    EXPECT_EQ(ri::JsonFormat().Parse("{}", &none), 0);
    EXPECT_TRUE(none.Items().empty());
    // Parse returns -1 for text that is no object, for a URL piece without '=', and for a null
    // target map.
    EXPECT_EQ(ri::JsonFormat().Parse("no object", &none), -1);
    EXPECT_EQ(ri::UrlFormat().Parse("a=1&broken", &none), -1);
    EXPECT_EQ(ri::PackFormat().Parse("a::1", nullptr), -1);
}
