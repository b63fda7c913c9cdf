// Appending a block to a string, at every distance between the two blocks
// within a page and for sizes around the cache line and the large copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteCopy.h"

namespace {

// Bytes that differ from their neighbours, so a line copied to the wrong
// place or left out shows.
std::vector<char> Pattern(std::size_t n) {
    std::vector<char> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

TEST(AppendBytes, GivesWhatAppendGivesWhereverTheSourceLies) {
    constexpr std::size_t kPage = 4096;
    const std::vector<char> source = Pattern(70000 + kPage);
    for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(1023), std::size_t(1024),
                                std::size_t(1025), std::size_t(4097), std::size_t(65535)}) {
        for (std::uintptr_t distance = 0; distance < 80; ++distance) {
            std::string bytes = "head";
            bytes.reserve(bytes.size() + n);
            // The source placed so that the end of the string lies distance
            // bytes past it within a page.
            const auto to = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size());
            const auto base = reinterpret_cast<std::uintptr_t>(source.data());
            const std::size_t offset = (to - distance - base) % kPage;
            const char* from = source.data() + offset;
            platform::AppendBytes(bytes, from, n);
            ASSERT_EQ(bytes, "head" + std::string(from, n)) << "n " << n << " distance " << distance;
        }
    }
}

TEST(AppendBytes, AStringWithoutRoomGrows) {
    const std::vector<char> source = Pattern(65535);
    std::string bytes = "x";
    bytes.shrink_to_fit();
    platform::AppendBytes(bytes, source.data(), source.size());
    EXPECT_EQ(bytes, "x" + std::string(source.data(), source.size()));
}

}  // namespace
