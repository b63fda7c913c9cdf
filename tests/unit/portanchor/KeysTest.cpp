// The rules every pinning entry passes: the device key syntax, the COM
// number range, and the configuration text of "portanchor config".
#include <gtest/gtest.h>

#include "portanchor/ConfigText.h"
#include "portanchor/DeviceKey.h"

namespace {

using namespace portanchor;

// The cases show fixed positions: 17 characters with "VID_" at 0 and "PID_" at 9, or 23 or more
// with "MI_" at 18. Lengths between these, such as 18, 20 and 22, fail.
TEST(DeviceKey, SyntaxTable) {
    struct Case {
        const char* key;
        bool valid;
    };
    const Case cases[] = {
        {"VID_0403&PID_6001", true},           // 17 characters
        {"vid_0403&pid_6001", true},           // any case
        {"Vid_0403&pId_6001", true},
        {"VID_0403&PID_6010&MI_00", true},     // 23 characters
        {"VID_0403&PID_6010&mi_01", true},
        {"VID_0403&PID_6010&Mi_01xx", true},   // longer, "MI_" at 18
        {"VID_0403&PID_6001&", false},         // 18
        {"VID_0403&PID_6001&MI", false},       // 20: a short key, "&" and "MI"
        {"VID_0403&PID_6001&MI_0", false},     // 22
        {"VID_0403&PID_6001&XX_00", false},    // 23 without "MI_"
        {"VID_0403&PID_600", false},           // 16
        {"VIX_0403&PID_6001", false},
        {"VID_0403&PIX_6001", false},
        {"VID_403&PID_60011", false},          // "PID_" not at 9
        {"VID_0403-PID_6001", true},           // the separator is not looked at
        {"", false},
    };
    // The key text is echoed on failure so the failing row can be seen.
    for (const Case& c : cases)
        EXPECT_EQ(IsValidDeviceKey(c.key), c.valid) << c.key;
}

// Both ends, 1 and 255, are inclusive; 0, 256 and negative numbers fail.
TEST(DeviceKey, ComNumbersOneTo255) {
    EXPECT_FALSE(IsValidCom(0));
    EXPECT_TRUE(IsValidCom(1));
    EXPECT_TRUE(IsValidCom(255));
    EXPECT_FALSE(IsValidCom(256));
    EXPECT_FALSE(IsValidCom(-1));
}

TEST(ConfigText, EntriesUpperCasedAndKeyedByCom) {
    // Lower-case keys are upper-cased, including the MI part, and the final ";" with nothing after
    // it adds neither an entry nor a problem.
    const auto reading = ReadConfigText("vid_0403&pid_6001=5;VID_10C4&PID_EA70&mi_01=7;");
    EXPECT_EQ(reading.entries, (ComAssignments{{5, "VID_0403&PID_6001"}, {7, "VID_10C4&PID_EA70&MI_01"}}));
    EXPECT_TRUE(reading.problems.empty());
}

TEST(ConfigText, LaterEntryForTheSameComWins) {
    // Both entries name COM 5. Entries are keyed by COM number, so the second replaces the first.
    const auto reading = ReadConfigText("VID_0403&PID_6001=5;VID_067B&PID_2303=5");
    EXPECT_EQ(reading.entries, (ComAssignments{{5, "VID_067B&PID_2303"}}));
}

// "VID_0403&PID_60=3" has 17 characters against the 19 of the pattern, so the length rule is
// reported before any key rule. The ":" entry is long enough but has no "=".
TEST(ConfigText, NamesEveryBadEntryWithTheRuleItBreaks) {
    const std::string good = "VID_1A86&PID_7523=9";
    const std::pair<const char*, const char*> bad[] = {
        {"VID_0403&PID_6001=0", "the COM number is not a number from 1 to 255"},
        {"VID_0403&PID_6001=256", "the COM number is not a number from 1 to 255"},
        {"VID_0403&PID_6001=x1", "the COM number is not a number from 1 to 255"},
        {"VID_0403&PID_6001=", "no COM number after \"=\""},
        {"VID_0403&PID_6001&M=3", "the device key is not VID_hhhh&PID_hhhh or VID_hhhh&PID_hhhh&MI_hh"},
        {"VID_0403&PID_60=3", "shorter than VID_0000&PID_0000=0"},
        {"VID_0403&PID_6001:3xxxx", "no \"=\" between the device key and the COM number"},
    };
    for (const auto& [entry, rule] : bad) {
        // Each bad entry comes before a good one, showing that a rejected entry neither stops the
        // later ones nor is stored.
        const auto reading = ReadConfigText(std::string(entry) + ";" + good);
        EXPECT_EQ(reading.entries, (ComAssignments{{9, "VID_1A86&PID_7523"}})) << entry;
        EXPECT_EQ(reading.problems, (std::vector<ConfigProblem>{{entry, rule}})) << entry;
    }
}

TEST(ConfigText, TakesAtMostEightComNumbersAndNamesTheRest) {
    // Nine entries for COM 1 to 9. The first eight are kept, and the ninth is reported in
    // beyondLimit, apart from the problems list.
    std::string text;
    for (int com = 1; com <= 9; ++com)
        text += "VID_0403&PID_600" + std::to_string(com) + "=" + std::to_string(com) + ";";
    const auto reading = ReadConfigText(text);
    ASSERT_EQ(reading.entries.size(), 8u);
    EXPECT_EQ(reading.entries.rbegin()->first, 8);
    EXPECT_EQ(reading.beyondLimit, std::vector<std::string>{"VID_0403&PID_6009=9"});
}

}  // namespace
