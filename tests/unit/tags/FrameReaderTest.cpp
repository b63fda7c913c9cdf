#include "protocol/Frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A line read the way the monitor reads it: each read takes what the reader
// still wants, never a byte of the next frame.
struct WantedCase {
    const char* name;
    std::string stream;
    std::vector<std::size_t> wanted;  // before each read
    std::vector<std::string> payloads;
};

class FrameReaderWanted : public ::testing::TestWithParam<WantedCase> {};

TEST_P(FrameReaderWanted, TakesOneFrameAtATime) {
    const WantedCase& c = GetParam();
    frame::Reader reader;
    std::size_t at = 0;
    std::vector<std::size_t> wanted;
    std::vector<std::string> payloads;
    while (at < c.stream.size()) {
        const std::size_t n = reader.Wanted();
        wanted.push_back(n);
        ASSERT_GT(n, 0u);
        reader.Feed(std::string_view(c.stream).substr(at, n));
        at += n;
        if (auto payload = reader.Next()) payloads.push_back(*payload);
    }
    EXPECT_EQ(wanted, c.wanted);
    EXPECT_EQ(payloads, c.payloads);
    EXPECT_EQ(reader.Pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameReaderWanted,
    ::testing::Values(WantedCase{"Empty", frame::Make(""), {3}, {""}},
                      WantedCase{"HeaderThenPayload", frame::Make("OK"), {3, 2}, {"OK"}},
                      WantedCase{"TwoFrames", frame::Make("ENDTR") + frame::Make("OK"), {3, 5, 3, 2}, {"ENDTR", "OK"}},
                      WantedCase{"GarbageBeforeTheStart", "x" + frame::Make("OK"), {3, 1, 2}, {"OK"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameReader, WantsNothingWhileAWholeFrameWaits) {
    frame::Reader reader;
    reader.Feed(frame::Make("A") + frame::Make("B"));
    EXPECT_EQ(reader.Wanted(), 0u);
    EXPECT_EQ(reader.Next(), "A");
    EXPECT_EQ(reader.Wanted(), 0u);
    EXPECT_EQ(reader.Next(), "B");
    EXPECT_EQ(reader.Wanted(), 3u);
}

}  // namespace
