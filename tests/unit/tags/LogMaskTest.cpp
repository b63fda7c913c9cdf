/*
 * Checks LogMask, which rewrites payloads before logging so card numbers, track data and card tags
 * in tag blocks appear as stars. Text cases go through both Text and MaskedPayload. MaskedPayload
 * returns a value only when masking changed something. Tag-block cases go through Payload with and
 * without a command prefix.
 */
#include "protocol/LogMask.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    std::string in;
    std::string out;
};
// Prints only the expected output, so a failing case is named by what it should log.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.out; }


class LogMaskText : public ::testing::TestWithParam<TextCase> {};

TEST_P(LogMaskText, MasksCardNumbersAndTrackData) {
    EXPECT_EQ(LogMask::Text(GetParam().in), GetParam().out);
    // Nothing to hide: the payload can be logged as it stands.
    const auto masked = LogMask::MaskedPayload(GetParam().in, false);
    EXPECT_EQ(masked.has_value(), GetParam().in != GetParam().out);
    if (masked) {
        EXPECT_EQ(*masked, GetParam().out);
    }
}

// Digit runs of 13 or more keep six leading and four trailing digits, while the 12-digit run
// stays. After = or the first ^ of track data, each character up to a ? or the end becomes a star,
// so ^HOLDER/CARD^2512 leaves the ^ and sixteen stars.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogMaskText,
    ::testing::Values(
        TextCase{"OK", "OK"},
        TextCase{"receipt line 1\nreceipt line 2\ncard 4111111111111111",
                 "receipt line 1\nreceipt line 2\ncard 411111******1111"},
        TextCase{"amount 100000 rrn 000012345678", "amount 100000 rrn 000012345678"},  // short runs stay
        TextCase{"4111111111111", "411111***1111"},
        TextCase{"4111111111111111", "411111******1111"},
        TextCase{";4111111111111111=25121010000012300000?", ";411111******1111=********************?"},
        TextCase{"B4111111111111111^HOLDER/CARD^2512", "B411111******1111^****************"},
        TextCase{std::string("1\x1b" "1\x1b" "643\x1b" "10.00\x1b\x1b;4111111111111111=2512"),
                 std::string("1\x1b" "1\x1b" "643\x1b" "10.00\x1b\x1b;411111******1111=****")}));

TEST(LogMask, SetTagsBlockHidesCardTagsByTag) {
    const std::string pan = std::string("\x5A\x08\x41\x11\x11\x11\x11\x11\x11\x11", 10);
    const std::string rrn = std::string("\x1F\x03\x02" "42", 5);
    const std::string masked = LogMask::Payload("SETTAGS:" + pan + rrn);
    // The 5A tag and its length stay, its eight value bytes become eight stars, and the 1F03 tag
    // behind it passes unchanged.
    EXPECT_EQ(masked, "SETTAGS:" + std::string("\x5A\x08", 2) + std::string(8, '*') + rrn);
    EXPECT_EQ(LogMask::Payload(pan + rrn, true), std::string("\x5A\x08", 2) + std::string(8, '*') + rrn);
}

// Every command that carries a tag block has its card tags hidden by tag:
// packed digits are no digit text that a search for card numbers finds.
TEST(LogMask, TagBlocksOfEveryCommandHideCardTags) {
    const std::string pan = std::string("\x5A\x08\x52\x13\x72\x93\x86\x47\x42\x31", 10);
    const std::string track2 = std::string("\x57\x0C\x52\x13\x72\x93\x86\x47\x42\x31\xD3\x10\x72\x01", 14);
    const std::string rrn = std::string("\x1F\x03\x02" "42", 5);
    const std::string hiddenPan = std::string("\x5A\x08", 2) + std::string(8, '*');
    const std::string hiddenTrack = std::string("\x57\x0C", 2) + std::string(12, '*');
    struct Case {
        const char* what;
        std::string payload;
        bool isTlv;
        std::string logged;
    } cases[] = {
        {"SETTAGS", "SETTAGS:" + pan + rrn, false, "SETTAGS:" + hiddenPan + rrn},
        {"SEND_CARD", "SEND_CARD:" + pan + track2, false, "SEND_CARD:" + hiddenPan + hiddenTrack},
        {"bare block (GETTAGS answer)", pan + rrn, true, hiddenPan + rrn},
        // A frame cut inside a card tag's value: what follows the last whole
        // tag is hidden.
        {"cut inside the card number", "SETTAGS:" + rrn + pan.substr(0, 6), false,
         "SETTAGS:" + rrn + std::string(6, '*')},
        // A card number as text in another tag is masked as text.
        {"card number as text", "SETTAGS:" + std::string("\x50\x10", 2) + "5213729386474231", false,
         "SETTAGS:" + std::string("\x50\x10", 2) + "521372******4231"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the cut case the six bytes after the last whole tag, the card tag header included,
        // all become stars.
        EXPECT_EQ(LogMask::Payload(c.payload, c.isTlv), c.logged);
    }
}

TEST(LogMask, ContactlessCardBlockIsHiddenWhole) {
    // The hex after MF:DATA: is hidden whole, one star per character, while MF:DETECTED stays.
    EXPECT_EQ(LogMask::Payload("MF:DATA:00112233445566778899AABBCCDDEEFF"), "MF:DATA:" + std::string(32, '*'));
    EXPECT_EQ(LogMask::Payload("MF:DETECTED"), "MF:DETECTED");
}

TEST(LogMask, PrintableReplacesControlBytes) {
    // Each control byte, the zero byte included, becomes one dot.
    EXPECT_EQ(LogMask::Printable(std::string("\x01\x00\x02OK", 5)), "...OK");
}

}  // namespace
