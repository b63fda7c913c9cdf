/*
 * Checks ProfileText, which parses profile bytes into lines kept as they stand. Serialize gives
 * back the untouched lines byte for byte. Lookups match section and key names without case, and
 * the first match wins. Set, RemoveKey and RemoveSections edit only the lines they concern. Set
 * refuses names and values that would not parse back.
 */
#include "platform/ProfileText.h"

#include <gtest/gtest.h>

#include <random>

using platform::ProfileText;

namespace {

// Stray lines before any section, CRLF endings and a broken header all survive unchanged. So do an
// indented header, a bare word and a whitespace-only line.
TEST(ProfileText, UnchangedDocumentSerializesToItsBytes) {
    const std::string bytes =
        "; leading comment\n"
        "stray=before any section\n"
        "[One]\r\n"
        "a = 1\r\n"
        "\n"
        "[broken header\n"
        "  [Two]  \n"
        "b\n"
        "\t\n";
    EXPECT_EQ(ProfileText(bytes).Serialize(), bytes);
}

// Empty input serializes to nothing, not to a lone line feed.
TEST(ProfileText, LastLineWithoutLineFeedGetsOne) {
    EXPECT_EQ(ProfileText("[S]\nk=v").Serialize(), "[S]\nk=v\n");
    EXPECT_EQ(ProfileText("").Serialize(), "");
}

// "[ Main ]" names the section "Main". "[broken" starts no section, so the lines after it stay in
// Main. A later [MAIN] continues Main, and Find returns the first "key", not "shadowed". A bare
// word is found with an empty value.
TEST(ProfileText, ParsesHeadersEntriesAndCommentsAsTheProfileFunctionsDo) {
    const ProfileText text(
        "outside=1\n"
        "[ Main ]\n"
        "  Key = some value  \n"
        "eq=a=b\n"
        "; hidden=1\n"
        "bare\n"
        "[broken\n"
        "after=broken header stays in Main\n"
        "[Other]\n"
        "key=other\n"
        "[MAIN]\n"
        "late=second part of main\n"
        "key=shadowed\n");

    EXPECT_EQ(text.SectionNames(), (std::vector<std::string>{"Main", "Other"}));
    EXPECT_EQ(text.Find("main", "KEY"), "some value");
    EXPECT_EQ(text.Find("Main", "eq"), "a=b");
    EXPECT_EQ(text.Find("Main", "; hidden"), std::nullopt);
    EXPECT_EQ(text.Find("Main", "bare"), "");
    EXPECT_EQ(text.Find("Main", "after"), "broken header stays in Main");
    EXPECT_EQ(text.Find("Main", "late"), "second part of main");
    EXPECT_EQ(text.Find("Main", "outside"), std::nullopt);
    EXPECT_EQ(text.Find("Other", "key"), "other");
    EXPECT_FALSE(text.HasSection("broken"));

    // SectionLines includes comments and the broken header, trimmed around "=". Entries (Key, eq,
    // bare, after, late, key) leaves both of those out, so it has 6 items.
    EXPECT_EQ(text.SectionLines("Main"),
              (std::vector<std::string>{"Key=some value", "eq=a=b", "; hidden=1", "bare", "[broken",
                                        "after=broken header stays in Main", "late=second part of main",
                                        "key=shadowed"}));
    const auto entries = text.Entries("Main");
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_FALSE(entries[2].hasValue);  // bare
    EXPECT_EQ(entries[2].key, "bare");
}

// Set rewrites "Y = 2" as "Y=20", keeping the key's spelling but ending the line in LF. A new key
// goes after the section's last entry, before its blank line. A new section is appended after a
// blank separator, and an empty value is allowed.
TEST(ProfileText, SetReplacesInPlaceAndKeepsEveryOtherLine) {
    ProfileText text(
        "; comment\n"
        "[A]\r\n"
        "x=1\r\n"
        "Y = 2\r\n"
        "\n"
        "[B]\n"
        "z=3\n");
    ASSERT_TRUE(text.Set("a", "y", "20"));
    ASSERT_TRUE(text.Set("A", "new", "n"));
    ASSERT_TRUE(text.Set("C", "c", ""));
    EXPECT_EQ(text.Serialize(),
              "; comment\n"
              "[A]\r\n"
              "x=1\r\n"
              "Y=20\n"
              "new=n\n"
              "\n"
              "[B]\n"
              "z=3\n"
              "\n"
              "[C]\n"
              "c=\n");
}

// Each case would read back differently or not at all: an empty or bracketed section, a blank key,
// or a key with "=". So would a key starting with "[" or ";", or a value with CR or LF. The empty
// Serialize shows no refused call left a line behind.
TEST(ProfileText, RejectsNamesAndValuesThatWouldNotReadBack) {
    ProfileText text;
    struct Case { std::string section, key, value; };
    for (const Case& c : std::vector<Case>{{"", "k", "v"},
                                           {"a]b", "k", "v"},
                                           {"s\nt", "k", "v"},
                                           {"S", "", "v"},
                                           {"S", "  ", "v"},
                                           {"S", "k=1", "v"},
                                           {"S", "[k", "v"},
                                           {"S", ";k", "v"},
                                           {"S", "k", "line\nbreak"},
                                           {"S", "k", "cr\r"}}) {
        EXPECT_FALSE(text.Set(c.section, c.key, c.value)) << c.section << "/" << c.key;
    }
    EXPECT_EQ(text.Serialize(), "");
}

TEST(ProfileText, RemovesKeysAndSections) {
    // RemoveKey drops every case-blind match in every section spelled A, so "k", "K" and the k=5
    // under [a] all go. It returns false when nothing matched. RemoveSections returns how many
    // sections the predicate removed.
    ProfileText text("[A]\nk=1\nK=2\nj=3\n[B]\nk=4\n[a]\nk=5\n");
    EXPECT_TRUE(text.RemoveKey("A", "k"));
    EXPECT_FALSE(text.RemoveKey("A", "k"));
    EXPECT_EQ(text.Serialize(), "[A]\nj=3\n[B]\nk=4\n[a]\n");
    EXPECT_EQ(text.RemoveSections([](const std::string& n) { return ProfileText::SameName(n, "A"); }), 2);
    EXPECT_EQ(text.Serialize(), "[B]\nk=4\n");
}

TEST(ProfileText, RandomBytesNeverBreakTheParser) {
    // The fixed seed makes every run see the same inputs. The alphabet holds the syntax bytes plus
    // NUL and 0xff. After any input, Set must succeed and its value must read back from the
    // serialized text.
    std::mt19937 random(7);
    const std::string alphabet = std::string("[]=;\r\n\t ab\0\xff", 12);
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        for (int i = 0; i < 300; ++i)
            bytes += alphabet[random() % alphabet.size()];
        ProfileText text(bytes);
        for (const auto& name : text.SectionNames()) {
            text.Entries(name);
            text.SectionLines(name);
        }
        text.Find("a", "b");
        EXPECT_TRUE(text.Set("a", "b", "c"));
        EXPECT_EQ(ProfileText(text.Serialize()).Find("a", "b"), "c");
    }
}

}  // namespace
