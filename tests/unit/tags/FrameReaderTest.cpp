/*
 * Drives frame::Reader over streams built with frame::Make, in the two ways its callers read a
 * line. One loop feeds exactly Wanted() bytes each time and checks the sequence of sizes and the
 * payloads. The other feeds the start byte alone while nothing is pending and drains TakeStray
 * before asking Next for a frame. Other tests cover buffered whole frames, the Report-mode
 * hold-back, Clear and the Garbage count.
 */
#include "protocol/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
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
        // Wanted must be above zero here, since a zero-byte feed would never advance at.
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

// A header is three bytes, after which Wanted equals the payload size: OK gives {3, 2}. With a
// stray x first, the first three bytes hold x and two header bytes, so x is dropped, one header
// byte is wanted, then 2.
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
    // With two whole frames buffered the reader wants nothing until both are taken, then asks for
    // a fresh three-byte header.
    EXPECT_EQ(reader.Wanted(), 0u);
    EXPECT_EQ(reader.Next(), "A");
    EXPECT_EQ(reader.Wanted(), 0u);
    EXPECT_EQ(reader.Next(), "B");
    EXPECT_EQ(reader.Wanted(), 3u);
}

// A line read the way the session reads it: the start byte alone, then the
// rest of the frame; each stray byte is reported to the reader's caller, in
// the order it came, and nothing behind a stray is lost or reordered.
struct StrayCase {
    const char* name;
    std::string stream;
    std::vector<std::string> events;  // "stray XX" or "frame <payload>"
};

class FrameReaderStrays : public ::testing::TestWithParam<StrayCase> {};

TEST_P(FrameReaderStrays, ReportsEachStrayByte) {
    const StrayCase& c = GetParam();
    frame::Reader reader(frame::Reader::Strays::Report);
    std::vector<std::string> events;
    std::size_t at = 0;
    while (at < c.stream.size()) {
        // One byte at a time while idle lets each stray be seen alone; once a start byte is
        // pending, Wanted gives the rest of the frame.
        const std::size_t n = reader.Pending() == 0 ? 1 : reader.Wanted();
        ASSERT_GT(n, 0u);
        reader.Feed(std::string_view(c.stream).substr(at, n));
        at += n;
        while (const auto stray = reader.TakeStray()) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", unsigned(*stray));
            events.push_back(std::string("stray ") + hex);
        }
        if (auto payload = reader.Next()) events.push_back("frame " + *payload);
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(reader.Pending(), 0u);
    // Every byte reported as stray must also be counted by Garbage.
    EXPECT_EQ(reader.Garbage(), std::size_t(std::count_if(events.begin(), events.end(), [](const std::string& e) {
                                    return e.starts_with("stray");
                                })));
}

// Start bytes inside a payload stay data; the 0x01 and two zero bytes after the first frame form a
// second frame with an empty payload.
INSTANTIATE_TEST_SUITE_P(
    Streams, FrameReaderStrays,
    ::testing::Values(StrayCase{"NoStrays", frame::Make("OK"), {"frame OK"}},
                      StrayCase{"OneBefore", "x" + frame::Make("OK"), {"stray 78", "frame OK"}},
                      StrayCase{"SeveralBefore", std::string("\x00\xFF\x02", 3) + frame::Make("ENDTR"),
                                {"stray 00", "stray FF", "stray 02", "frame ENDTR"}},
                      StrayCase{"BetweenFrames", frame::Make("A") + "\x06" + frame::Make("B"),
                                {"frame A", "stray 06", "frame B"}},
                      StrayCase{"StartByteInsideAPayload", frame::Make("\x01\x01x") + "\x01" + std::string("\x00\x00", 2),
                                {"frame \x01\x01x", "frame "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameReader, ReportModeHoldsBackWhileAStrayWaits) {
    frame::Reader reader(frame::Reader::Strays::Report);
    reader.Feed("z" + frame::Make("OK"));
    // The frame is already whole, yet Next yields nothing until the stray z in front of it has
    // been taken.
    EXPECT_EQ(reader.Wanted(), 0u);
    EXPECT_EQ(reader.Next(), std::nullopt);
    EXPECT_EQ(reader.TakeStray(), 'z');
    EXPECT_EQ(reader.TakeStray(), std::nullopt);
    EXPECT_EQ(reader.Next(), "OK");
}

TEST(FrameReader, ClearForgetsAFrameBegun) {
    for (const auto strays : {frame::Reader::Strays::Drop, frame::Reader::Strays::Report}) {
        frame::Reader reader(strays);
        reader.Feed(std::string("\x01\x00", 2));
        // After a start byte and one header byte, one byte is still wanted. In both modes Clear
        // drops them, so a whole header is wanted again.
        EXPECT_EQ(reader.Wanted(), 1u);
        reader.Clear();
        EXPECT_EQ(reader.Pending(), 0u);
        EXPECT_EQ(reader.Wanted(), 3u);
        reader.Feed(frame::Make("ER"));
        EXPECT_EQ(reader.Next(), "ER");
    }
}

TEST(FrameReader, DropModeStillDropsStraysSilently) {
    frame::Reader reader;
    reader.Feed("ab" + frame::Make("OK") + "c");
    EXPECT_EQ(reader.TakeStray(), 'a');
    EXPECT_EQ(reader.Next(), "OK");
    EXPECT_EQ(reader.Next(), std::nullopt);
    // Garbage counts a, b and the trailing c, and the trailing stray is not left pending.
    EXPECT_EQ(reader.Garbage(), 3u);
    EXPECT_EQ(reader.Pending(), 0u);
}

}  // namespace
