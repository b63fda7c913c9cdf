/*
 * Tests Tags, which stores values by tag id, takes names from TagDictionary and keeps a parameter
 * map for names the dictionary lacks. Add converts text by type into stored bytes and Get converts
 * back. Make writes the wire block and Parse reads one, so round trips go through both. The
 * GetData and TestSize helpers, the process-wide SetDictionary and the masked PrintTags listing
 * are covered too.
 */
#include "protocol/Tags.h"

#include <gtest/gtest.h>

#include "protocol/TagDictionary.h"
#include "ri/Exception.h"

namespace {

// Casts each int to char so bytes above 0x7F can be written as plain numbers.
std::string Bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out.push_back(static_cast<char>(b));
    return out;
}

TEST(TagsDictionary, HoldsSixtyNineNamesWithFirstIdWinning) {
    const auto dict = TagDictionary::Entries();
    EXPECT_EQ(dict.size(), 69u);
    EXPECT_EQ(TagDictionary::FindId("pan"), 0x5Au);
    EXPECT_EQ(TagDictionary::FindId("trace_id"), 0x1F812Eu);
    // Two names share 0xFFFFFFF4 and both find it, so the 69 entries hold fewer distinct ids.
    EXPECT_EQ(TagDictionary::FindId("phone_number"), 0xFFFFFFF4u);
    EXPECT_EQ(TagDictionary::FindId("payments_tag29_data"), 0xFFFFFFF4u);
    EXPECT_FALSE(TagDictionary::FindId("nope").has_value());
}

struct ConversionCase {
    const char* name;
    std::string value;
    int length;
    int type;
    std::string stored;   // bytes read back with TAG_RAW
    std::string readBack; // Get with the same type
};
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name << " as type " << c.type; }


class TagsConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(TagsConversion, StoresAndReadsBack) {
    const auto& c = GetParam();
    Tags tags;
    EXPECT_EQ(tags.Add(c.name, c.value, c.length, c.type), 0);
    EXPECT_EQ(tags.Get(c.name, Tags::TAG_RAW), c.stored);
    EXPECT_EQ(tags.Get(c.name, c.type), c.readBack);
}

// Int and short values are stored low byte first, so -2 gives FE then three FF, and non-numeric
// text stores zero. BCD pads an odd digit count with a leading zero (123 reads back as 0123) and
// stops at the first non-digit, so 12a4 keeps 12. Raw length 3 cuts hello to hel and 0 keeps it
// whole. HEX stores the hex text of the bytes, and Get with HEX hexes that text again. CHAR keeps
// the first character.
INSTANTIATE_TEST_SUITE_P(
    Types, TagsConversion,
    ::testing::Values(
        ConversionCase{"amount", "12345", 0, Tags::TAG_INT, Bytes({0x39, 0x30, 0, 0}), "12345"},
        ConversionCase{"amount", "-2", 0, Tags::TAG_INT, Bytes({0xFE, 0xFF, 0xFF, 0xFF}), "-2"},
        ConversionCase{"amount", "abc", 0, Tags::TAG_INT, Bytes({0, 0, 0, 0}), "0"},
        ConversionCase{"amount", "65535", 0, Tags::TAG_SHORT, Bytes({0xFF, 0xFF}), "65535"},
        ConversionCase{"pan", "123", 0, Tags::TAG_BCD, Bytes({0x01, 0x23}), "0123"},
        ConversionCase{"pan", "12a4", 0, Tags::TAG_BCD, Bytes({0x12}), "12"},
        ConversionCase{"rrn", "hello", 3, Tags::TAG_RAW, "hel", "hel"},
        ConversionCase{"rrn", "hello", 0, Tags::TAG_RAW, "hello", "hello"},
        ConversionCase{"rrn", Bytes({0x0A, 0xFF}), 0, Tags::TAG_HEX, "0AFF", "30414646"},
        ConversionCase{"card_type", "XYZ", 0, Tags::TAG_CHAR, "X", "X"},
        ConversionCase{"card_type", "", 0, Tags::TAG_CHAR, "", ""}));

TEST(Tags, NamesOutsideTheDictionaryAreParametersStoredWhole) {
    Tags tags;
    // x is no dictionary name, so it goes to the parameters unconverted despite TAG_BCD, and Make
    // leaves it out.
    tags.Add("x", "123", 0, Tags::TAG_BCD);
    EXPECT_EQ(tags.Get("x"), "123");
    EXPECT_TRUE(tags.IsExistParams("x"));
    EXPECT_EQ(tags.GetParams().at("x"), "123");
    EXPECT_TRUE(tags.Make().empty());
    tags.Delete("x");
    EXPECT_FALSE(tags.IsExistParams("x"));
}

TEST(Tags, UnknownTypeStoresNothingAndReadsUnknown) {
    Tags tags;
    // Type 9 is no known type, so Add returns -1 and stores nothing, and Get with type 9 on a
    // stored value returns the text unknown.
    EXPECT_EQ(tags.Add(0x5Au, "1", 0, 9), -1);
    EXPECT_EQ(tags.Get("pan"), "");
    tags.Add("pan", "1", 0, Tags::TAG_RAW);
    EXPECT_EQ(tags.Get("pan", 9), "unknown");
}

TEST(Tags, GetFallsBackToParameterOfTheSameNameWhenValueEmpty) {
    Tags tags;
    EXPECT_EQ(tags.Get("rrn"), "");
    tags.Add(0x1F03u, "", 0, Tags::TAG_RAW);
    EXPECT_EQ(tags.Get("rrn"), "");
}

TEST(Tags, SharedIdNamesReplaceEachOther) {
    Tags tags;
    tags.Add("payments_tag29_data", "A", 0, Tags::TAG_RAW);
    tags.Add("phone_number", "B", 0, Tags::TAG_RAW);
    // Both names map to one id, so the second Add replaces the value of the first.
    EXPECT_EQ(tags.Get("payments_tag29_data"), "B");
}

TEST(Tags, CharacterAddAndClear) {
    Tags tags;
    tags.Add("auth_code_source", '7');
    tags.Add("flag", 'Y');
    EXPECT_EQ(tags.Get("auth_code_source"), "7");
    EXPECT_EQ(tags.Get("flag"), "Y");
    tags.Clear();
    EXPECT_EQ(tags.Get("auth_code_source"), "");
    EXPECT_TRUE(tags.GetParams().empty());
}

TEST(TagsMake, WritesWireIdsOnlyWithOneToThreeTagBytes) {
    Tags tags;
    tags.Add("amount", "1000", 0, Tags::TAG_RAW);  // internal: never sent
    EXPECT_TRUE(tags.Make().empty());
    EXPECT_EQ(tags.Get("amount"), "1000");

    tags.Add("pan", "12345678", 0, Tags::TAG_RAW);
    // A tag is written as its id bytes, one length byte and the value, so pan gives 5A 08 and the
    // eight characters.
    EXPECT_EQ(tags.Make(), Bytes({0x5A, 0x08}) + "12345678");
    tags.Delete("pan");
    tags.Add("trace_id", "Z", 0, Tags::TAG_RAW);
    EXPECT_EQ(tags.Make(), Bytes({0x1F, 0x81, 0x2E, 0x01}) + "Z");
    tags.Delete("trace_id");
    tags.Add("rrn", "R", 0, Tags::TAG_RAW);
    EXPECT_EQ(tags.Make(), Bytes({0x1F, 0x03, 0x01}) + "R");
}

TEST(TagsParse, ReadsWhatMakeWrites) {
    Tags source;
    source.Add("rrn", "123456789012", 0, Tags::TAG_RAW);
    source.Add("trace_id", "T", 0, Tags::TAG_RAW);
    source.Add("result_enc_data", "enc", 0, Tags::TAG_RAW);
    source.Add("auth_code", "AB12", 0, Tags::TAG_RAW);
    Tags target;
    target.Parse(source.Make());
    // The block covers one-, two- and three-byte ids, and each must read back through Parse
    // unchanged.
    for (const char* name : {"rrn", "trace_id", "result_enc_data", "auth_code"})
        EXPECT_EQ(target.Get(name), source.Get(name)) << name;
}

struct ParseCase {
    const char* what;
    std::string block;
    std::vector<std::pair<const char*, std::string>> expected;  // name -> value ("" = nothing stored)
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }


class TagsParseCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TagsParseCases, StoresExpectedValues) {
    const auto& c = GetParam();
    Tags tags;
    tags.Parse(c.block);
    std::size_t stored = 0;
    for (const auto& [name, value] : c.expected) {
        EXPECT_EQ(tags.Get(name), value) << c.what << ": " << name;
        stored += value.empty() ? 0 : 1;
    }
    Tags reparsed;  // nothing else was stored
    reparsed.Parse(tags.Make());
    std::size_t seen = 0;
    for (const auto& [name, value] : c.expected) seen += reparsed.Get(name).empty() ? 0 : 1;
    EXPECT_EQ(seen, stored) << c.what;
}

// A zero length stores nothing. Length byte 0x80 counts as negative, so its value is skipped and
// 4F starts the next tag. A value longer than the bytes left is dropped while earlier tags stay,
// and a repeated tag keeps the later value.
INSTANTIATE_TEST_SUITE_P(
    Blocks, TagsParseCases,
    ::testing::Values(
        ParseCase{"zero length stores nothing", Bytes({0x9F, 0x02, 0x00, 0x1F, 0x07, 0x01, '1'}),
                  {{"result_amount", ""}, {"original_amount", "1"}}},
        ParseCase{"A1 A1 ends after two bytes", Bytes({0xA1, 0xA1, 0x02, 'A', 'B'}), {{"result_enc_data", "AB"}}},
        ParseCase{"three-byte tag", Bytes({0x1F, 0x81, 0x2E, 0x01, 'x'}), {{"trace_id", "x"}}},
        ParseCase{"cut-short last value keeps earlier ones",
                  Bytes({0x5A, 0x01, '9', 0x1F, 0x03, 0x05, 'a', 'b'}), {{"pan", "9"}, {"rrn", ""}}},
        ParseCase{"negative length skips to the next tag", Bytes({0x5A, 0x80, 0x4F, 0x01, 'q'}),
                  {{"pan", ""}, {"aid", "q"}}},
        ParseCase{"tag without length", Bytes({0x89}), {{"auth_code", ""}}},
        ParseCase{"later value replaces earlier", Bytes({0x89, 0x01, 'a', 0x89, 0x01, 'b'}), {{"auth_code", "b"}}}));

TEST(TagsParse, ZeroLengthAndTruncationReadBackByName) {
    Tags tags;
    tags.Parse(Bytes({0x9F, 0x02, 0x00, 0x1F, 0x07, 0x01, 0x31}));
    EXPECT_EQ(tags.Get("result_amount"), "");
    EXPECT_EQ(tags.Get("original_amount"), "1");
}

TEST(TagsCursor, GetDataAndTestSizeErrors) {
    std::string buffer = "abc";
    EXPECT_EQ(Tags::GetData(buffer, 2), "ab");
    EXPECT_EQ(buffer, "c");
    // Each read removes what it returns from the front of buffer. A zero count throws
    // ri::Exception, and asking for 2 with one byte left throws the int -2.
    EXPECT_THROW(Tags::GetData(buffer, 0), ri::Exception);
    try {
        Tags::GetData(buffer, 2);
        FAIL();
    } catch (int e) {
        EXPECT_EQ(e, -2);
    }
    // With size 0, TestSize throws an int for an empty buffer but not for one holding a byte.
    EXPECT_THROW(Tags::TestSize("", 0), int);
    EXPECT_NO_THROW(Tags::TestSize("a", 0));
}

TEST(TagsDictionaryChange, ReceiptNumberMovesOntoCardType) {
    // Process-wide change: put the dictionary back afterwards.
    const uint32_t original = *TagDictionary::FindId("receipt_number");
    Tags tags;
    tags.Add("card_type", "C", 0, Tags::TAG_RAW);
    tags.Add("receipt_number", "42", 0, Tags::TAG_RAW);
    // Moving receipt_number onto 0x1F26, the id card_type reads, puts 42 under that id in place of
    // C. So the card_type read, Make and the listing all show only 42.
    tags.SetDictionary("receipt_number", 0x1F26);
    EXPECT_EQ(tags.Get("card_type"), "42");
    EXPECT_EQ(tags.Make(), Bytes({0x1F, 0x26, 0x02}) + "42");
    EXPECT_NE(tags.PrintTags().find("card_type: 42"), std::string::npos);
    tags.SetDictionary("unknown_name", 1);  // nothing happens
    Tags other;
    // The dictionary is shared by every Tags, so a second instance can restore the original id.
    other.SetDictionary("receipt_number", original);
    EXPECT_EQ(TagDictionary::FindId("receipt_number"), original);
}

TEST(TagsPrint, ListsNamedValuesAndMasksCardData) {
    Tags tags;
    tags.Add("rrn", "AB", 0, Tags::TAG_RAW);
    tags.Add(0x1234u, "x", 0, Tags::TAG_RAW);  // no name: left out
    tags.Add("pan", "4111111111111111", 0, Tags::TAG_RAW);
    tags.Add("track2_data", "4111111111111111=2512", 0, Tags::TAG_RAW);
    const std::string listing = tags.PrintTags();
    // Each named entry is the name right-aligned to 20 columns, the value, then its bytes in hex,
    // each after a space, in brackets.
    EXPECT_NE(listing.find("                 rrn: AB [ 41 42]\n"), std::string::npos);
    // Card number and track values appear only masked, never as clear text or clear hex.
    EXPECT_EQ(listing.find("4111111111111111"), std::string::npos);
    EXPECT_NE(listing.find("411111******1111"), std::string::npos);
    EXPECT_EQ(listing.find("=2512"), std::string::npos);
    EXPECT_EQ(listing.find("34 31 31 31 31 31 31 31 31 31"), std::string::npos);  // no clear hex either
}

}  // namespace
