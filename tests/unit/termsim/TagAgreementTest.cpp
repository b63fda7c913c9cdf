// The simulator's tag table and block reader against the cash register's
// dictionary and reader: written apart, they must agree on every name, on
// every block either side writes and on every block, however malformed,
// that either side reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "protocol/TagDictionary.h"
#include "protocol/Tags.h"
#include "protocol/Tlv.h"
#include "termsim/TagTable.h"
#include "termsim/Tlv.h"

using namespace std::string_literals;

namespace {

std::map<std::uint32_t, std::string> CashRegisterReads(const std::string& block) {
    std::map<std::uint32_t, std::string> values;
    Tlv::Walk(block, [&](std::uint32_t id, std::size_t offset, std::size_t length) {
        values[id] = block.substr(offset, length);
    });
    return values;
}

}  // namespace

TEST(TagAgreement, EveryNameHasTheSameIdOnBothSides) {
    for (const termsim::TagName& tag : termsim::TagTable())
        EXPECT_EQ(TagDictionary::FindId(std::string(tag.name)), tag.id) << tag.name;
    for (const auto& [name, id] : TagDictionary::Entries())
        EXPECT_EQ(termsim::TagIdByName(name), id) << name;
}

TEST(TagAgreement, WhatOneSideWritesTheOtherReads) {
    Tags written;
    std::string encoded;
    std::map<std::uint32_t, std::string> expected;
    for (const termsim::TagName& tag : termsim::TagTable()) {
        if (tag.id > termsim::kLastWireTag) continue;
        written.Add(std::string(tag.name), std::string(tag.name), 0, Tags::TAG_RAW);
        encoded += termsim::EncodeTlv(tag.id, std::string(tag.name));
        expected[tag.id] = std::string(tag.name);
    }
    EXPECT_EQ(termsim::ParseTlv(written.Make()), expected);

    Tags read;
    read.Parse(encoded);
    for (const termsim::TagName& tag : termsim::TagTable()) {
        if (tag.id > termsim::kLastWireTag) continue;
        EXPECT_EQ(read.Get(std::string(tag.name)), std::string(tag.name)) << tag.name;
    }
}

TEST(TagAgreement, BlocksAreReadAlike) {
    const std::string cases[] = {
        "\x9F\x02\x00\x1F\x07\x01\x31"s,  // an empty value stores nothing
        "\xA1\xA1\x02" "AB"s,             // A1 A1 ends after two bytes
        "\x1F\xA1\x01" "x"s,              // so does any tag whose second byte is A1
        "\x1F\x81\xA1\x01\x01" "x"s,      // a later A1 continues the tag
        "\x1F\x81\x81\x81\x01\x01" "x"s,  // longer than three bytes
        "\x5A\x80\x4F\x01q"s,             // a negative length skips the tag
        "\x89\x01" "a" "\x89\x01" "b"s,   // a later value replaces an earlier one
        "\x1F\x81\x2E\x01" "x" "\x5A\x04" "12"s,  // the last value cut short
        "\x1F\x81"s,
        "\x89"s,
        ""s,
    };
    for (const std::string& block : cases)
        EXPECT_EQ(termsim::ParseTlv(block), CashRegisterReads(block)) << testing::PrintToString(block);

    // Blocks of the bytes that steer the reader, in every order a fixed
    // seed gives.
    const unsigned char steering[] = {0x1F, 0x9F, 0xA1, 0x81, 0x80, 0x7F, 0x01, 0x02, 0x00, 0x5A, 0xFF};
    std::mt19937 random(24);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(steering) - 1), length(0, 12);
    for (int i = 0; i < 5000; ++i) {
        std::string block;
        for (std::size_t n = length(random); n > 0; --n) block.push_back(static_cast<char>(steering[pick(random)]));
        ASSERT_EQ(termsim::ParseTlv(block), CashRegisterReads(block)) << testing::PrintToString(block);
    }
}
