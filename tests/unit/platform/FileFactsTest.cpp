// What the file system tells beyond std::filesystem: creation times and
// folders of unique names.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "TempDir.h"
#include "platform/FileFacts.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

TEST(FileFacts, RegularFileHasItsSizeAndACreationTime) {
    TempDir dir;
    const std::string file = dir.write("f.log", "12345");
    const auto old = std::chrono::sys_seconds(std::chrono::seconds(1600000000));
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(old));
    const auto facts = platform::DescribeRegularFile(file);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->size, 5u);
    // The birth time (about now) where the file system keeps one, else the
    // modification time just set.
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    EXPECT_TRUE(facts->created == 1600000000 || (facts->created > now - 600 && facts->created <= now + 1))
        << facts->created;

    EXPECT_FALSE(platform::DescribeRegularFile(dir.dir()).has_value());
    EXPECT_FALSE(platform::DescribeRegularFile(dir / "missing").has_value());
}

TEST(FileFacts, UniqueFoldersAreNew) {
    TempDir dir;
    const std::string a = platform::MakeUniqueFolder(dir / "x-");
    const std::string b = platform::MakeUniqueFolder(dir / "x-");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::is_directory(a));
    EXPECT_EQ(a.rfind(dir / "x-", 0), 0u);
    EXPECT_EQ(platform::MakeUniqueFolder(dir / "missing/x-"), "");
}

}  // namespace
