/*
 * Exercises the ri::File path, existence, delete, write, folder and listing helpers and the FileIn
 * and FileOut streams inside temporary folders. Small helpers set modification times and read each
 * file's listing key through platform::DescribeRegularFile, so the listing tests can predict keys
 * whichever time the file system reports. ScopedCwd switches the working folder for the
 * relative-path tests and restores it afterwards. The FileListing fixture makes files whose sizes
 * equal their name lengths, so each listed entry can be checked against its own name.
 */
#include "ri/Exception.h"
#include "ri/File.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/FileFacts.h"

using namespace std::string_literals;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs a test body inside a folder and goes back afterwards.
class ScopedCwd {
public:
    // The old folder is saved before switching, so the destructor restores it even when an
    // assertion ends the test early.
    explicit ScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

// The key the listing is expected to use: birth time where reported, else
// modification time.
int64_t CreationKey(const std::string& path) {
    const auto facts = platform::DescribeRegularFile(path);
    EXPECT_TRUE(facts.has_value()) << path;
    // -1 stands in for a missing key, after the expectation above has already failed.
    return facts ? facts->created : -1;
}

void SetModified(const std::string& path, time_t seconds) {
    // Whole Unix seconds are turned into the file clock's time through from_sys, so 1700000000
    // sets that exact instant.
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

}  // namespace

// Backslashes become slashes, and the folder is the text before the last separator. A path with no
// separator gives an empty folder and an empty name, "/top" gives folder "" and name "top", and a
// trailing slash gives an empty name.
TEST(FilePath, FullPathAndFileName) {
    const struct {
        std::string path, folder, name;
    } cases[] = {
        {"C:\\dir\\file.txt", "C:/dir", "file.txt"},
        {"file.txt", "", ""},
        {"C:/dir/", "C:/dir", ""},
        {"/usr/lib/libx.so", "/usr/lib", "libx.so"},
        {"a\\b/c", "a/b", "c"},
        {"/top", "", "top"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ri::File::GetFullPath(c.path), c.folder) << c.path;
        EXPECT_EQ(ri::File::GetFileName(c.path), c.name) << c.path;
    }
}

TEST(FilePath, DllPathIsTheFolderOfThisProgram) {
    // The expected folder is the running program's path, read from /proc, cut at its last '/'.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(ri::File::GetDllPath(), self.substr(0, self.rfind('/')));
}

// Exists is true only for regular files. Delete refuses an empty path, a missing file and a
// folder, and the folder is left in place.
TEST(File, ExistsAndDelete) {
    TempDir dir;
    const std::string file = dir.write("f.txt", "x");
    fs::create_directory(dir / "sub");

    EXPECT_TRUE(ri::File::Exists(file));
    EXPECT_FALSE(ri::File::Exists(dir / "missing.txt"));
    EXPECT_FALSE(ri::File::Exists(dir / "sub"));
    EXPECT_FALSE(ri::File::Exists(""));

    EXPECT_FALSE(ri::File::Delete(""));
    EXPECT_FALSE(ri::File::Delete(dir / "missing.txt"));
    EXPECT_FALSE(ri::File::Delete(dir / "sub"));
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    EXPECT_TRUE(ri::File::Delete(file));
    EXPECT_FALSE(fs::exists(file));
}

// Through links: a link to a folder stays as the folder does; any other
// link goes itself, the file it names stays.
TEST(File, DeleteOfLinks) {
    TempDir dir;
    const std::string target = dir.write("target.txt", "x");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "sub", dir / "to-folder");
    fs::create_symlink(target, dir / "to-file");
    fs::create_symlink(dir / "gone", dir / "dangling");

    EXPECT_FALSE(ri::File::Delete(dir / "to-folder"));
    EXPECT_TRUE(fs::is_symlink(dir / "to-folder"));
    EXPECT_TRUE(ri::File::Delete(dir / "to-file"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "to-file")));
    EXPECT_EQ(TempDir::read(target), "x");
    // A link whose target is missing is still removed, and the call reports success.
    EXPECT_TRUE(ri::File::Delete(dir / "dangling"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dangling")));
}

// Plain mode truncates, so writing empty text leaves an empty file. Append mode adds to the end,
// and binary mode keeps "\r\n" and the zero byte exactly.
TEST(File, WriteFileReplacesOrAppends) {
    TempDir dir;
    const std::string file = dir / "out.txt";
    EXPECT_EQ(ri::File::WriteFile(file, "first\n"), 0);
    EXPECT_EQ(ri::File::WriteFile(file, "second\n"), 0);
    EXPECT_EQ(TempDir::read(file), "second\n");
    EXPECT_EQ(ri::File::WriteFile(file, "third\n", std::ios::app), 0);
    EXPECT_EQ(ri::File::WriteFile(file, "a\0b\r\n"s, std::ios::app | std::ios::binary), 0);
    EXPECT_EQ(TempDir::read(file), "second\nthird\na\0b\r\n"s);
    EXPECT_EQ(ri::File::WriteFile(file, ""), 0);
    EXPECT_EQ(TempDir::read(file), "");

    // A missing parent folder is not created, and a folder given as the target cannot be written;
    // both give -1.
    EXPECT_EQ(ri::File::WriteFile(dir / "no/such/folder.txt", "x"), -1);
    EXPECT_EQ(ri::File::WriteFile(dir.path().string(), "x"), -1);
}

// Only prefixes ending in '/' are created, so the last component without a trailing slash is never
// made: "x/y/z" creates x and y only.
TEST(File, MakeFoldersCreatesEveryPrefixEndingInSlash) {
    TempDir dir;
    EXPECT_EQ(ri::File::MakeFolders(dir / "a/b/c/"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));

    EXPECT_EQ(ri::File::MakeFolders(dir / "x/y/z"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "x/y"));
    EXPECT_FALSE(fs::exists(dir / "x/y/z"));

    // Already there: nothing to do.
    EXPECT_EQ(ri::File::MakeFolders(dir / "a/b/c/"), 0);

    // Backslashes are part of the name, not separators.
    EXPECT_EQ(ri::File::MakeFolders(dir / "p\\q/"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "p\\q"));
}

TEST(File, MakeFoldersRelativeWithDrivePrefix) {
    TempDir dir;
    ScopedCwd inside(dir.path());
    // Relative paths resolve against the working folder, and calling again on existing folders
    // still returns 0.
    EXPECT_EQ(ri::File::MakeFolders("Logs/2024/"), 0);
    EXPECT_EQ(ri::File::MakeFolders("Logs/2024/"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "Logs/2024"));

    // A drive prefix is never created: there is none to make here.
    EXPECT_EQ(ri::File::MakeFolders("C:/data/"), -1);
    EXPECT_FALSE(fs::exists(dir / "C:"));
    fs::create_directory(dir / "C:");
    EXPECT_EQ(ri::File::MakeFolders("C:/data/"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "C:/data"));
}

TEST(File, MakeFoldersFailsOnAFileInTheWay) {
    TempDir dir;
    dir.write("a/file", "x");
    // A regular file where a folder is expected gives -1, and nothing is created beyond it.
    EXPECT_EQ(ri::File::MakeFolders(dir / "a/file/b/"), -1);
    EXPECT_FALSE(fs::exists(dir / "a/file/b"));
    EXPECT_EQ(ri::File::MakeFolders(dir / "a/file/"), -1);
}

// Construction throws ri::Exception. An empty name has its own message; a missing file and a
// folder both give the "not opened" message with the path appended.
TEST(FileIn, RaisesForEmptyOrUnopenablePath) {
    TempDir dir;
    try {
        ri::FileIn in("");
        FAIL() << "no exception";
    } catch (const ri::Exception& e) {
        EXPECT_EQ(e.What(), "File name is empty");
    }
    for (const std::string& path : {dir / "missing.txt", dir.path().string()}) {
        try {
            ri::FileIn in(path);
            FAIL() << "no exception for " << path;
        } catch (const ri::Exception& e) {
            EXPECT_EQ(e.What(), "File is not opened: " + path);
        }
    }
}

// Lines split on '\n', and every '\r' in a line is removed, not only a trailing one. A final
// newline or an empty file yields one last empty line before IsEndFile turns true. The cap of ten
// lines stops the loop if end-of-file is never reported.
TEST(FileIn, ReadsLinesWithoutCarriageReturns) {
    TempDir dir;
    const struct {
        std::string content;
        std::vector<std::string> lines;  // every ReadLine until IsEndFile
    } cases[] = {
        {"one\r\ntwo\r\nlast", {"one", "two", "last"}},
        {"one\ntwo\n", {"one", "two", ""}},
        {"a\r\rb\n\nc", {"ab", "", "c"}},
        {"", {""}},
        {"x\0y\n"s, {"x\0y"s, ""}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = dir.write("in" + std::to_string(n++) + ".txt", c.content);
        ri::FileIn in(path);
        EXPECT_TRUE(in.IsOpen());
        std::vector<std::string> lines;
        while (!in.IsEndFile() && lines.size() < 10)
            lines.push_back(in.ReadLine());
        EXPECT_EQ(lines, c.lines) << '"' << c.content << '"';
        // Reading past the end gives an empty line and the stream stays at its end.
        EXPECT_EQ(in.ReadLine(), "");
        EXPECT_TRUE(in.IsEndFile());
    }
}

TEST(FileOut, CreatesEmptiesOrAppends) {
    TempDir dir;
    const std::string path = dir.write("out.txt", "old content\n");
    {
        // Each stream sits in its own block, so it is closed before the file is read back.
        ri::FileOut out(path);
        EXPECT_TRUE(out.IsOpen());
        EXPECT_EQ(out.Write("new\n"), 0);
    }
    EXPECT_EQ(TempDir::read(path), "new\n");
    {
        ri::FileOut out(path, std::ios::app);
        EXPECT_EQ(out.Write("more\n"), 0);
    }
    EXPECT_EQ(TempDir::read(path), "new\nmore\n");
    {
        // Opening alone creates the file, even with no write.
        ri::FileOut created(dir / "fresh.txt");
    }
    EXPECT_TRUE(fs::exists(dir / "fresh.txt"));

    // An empty name and a missing parent folder both throw, and the second carries the path in its
    // message.
    EXPECT_THROW(ri::FileOut(""), ri::Exception);
    try {
        ri::FileOut out(dir / "no/such/x.txt");
        FAIL() << "no exception";
    } catch (const ri::Exception& e) {
        EXPECT_EQ(e.What(), "File is not opened: " + (dir / "no/such/x.txt"));
    }
}

class FileListing : public ::testing::Test {
protected:
    // Files with distinct modification times; the keys are whatever the file
    // system gives as their creation times.
    void SetUp() override {
        // Modification times start at 1700000000 and rise by 100 seconds per file. ".hidden"
        // checks that dot-files are listed, and the "sub.log" folder checks that folders are left
        // out even when their names match.
        const char* names[] = {"a.log", "b.LOG", "c.txt", "noext", "d.log.bak", ".hidden"};
        time_t when = 1700000000;
        for (const char* name : names) {
            const std::string path = dir.write(name, std::string(std::strlen(name), 'x'));
            SetModified(path, when);
            when += 100;
        }
        fs::create_directory(dir / "sub.log");
        dir.write("sub.log/inner.log", "inner.log");  // size = length of the name, like the others
    }

    // Expected listing: the keys of the named files; which file holds a key
    // shared by several is open, so each key maps to its candidates.
    std::map<int64_t, std::set<std::string>> Expected(const std::set<std::string>& names,
                                                      const std::string& folder) const {
        // Files created in the same second share a key, so each key maps to every name that could
        // hold it.
        std::map<int64_t, std::set<std::string>> keys;
        for (const auto& name : names)
            keys[CreationKey(dir / (folder + name))].insert(name);
        return keys;
    }

    void ExpectListing(const std::map<int64_t, ri::File::Property>& listing,
                       const std::set<std::string>& names, const std::string& folder = "") const {
        const auto expected = Expected(names, folder);
        // The listing holds one entry per distinct key, so its size is compared with the number of
        // keys, not of files.
        ASSERT_EQ(listing.size(), expected.size());
        for (const auto& [key, property] : listing) {
            ASSERT_TRUE(expected.count(key)) << property.name;
            EXPECT_TRUE(expected.at(key).count(property.name)) << property.name;
            EXPECT_EQ(property.created, key);
            // Size() joins the two 32-bit halves, and for these small files the high half is 0.
            EXPECT_EQ(property.Size(), property.name.size());
            EXPECT_EQ(property.sizeHigh, 0u);
        }
    }

    TempDir dir;
};

TEST_F(FileListing, PatternsMatchLikeWindows) {
    const std::set<std::string> all = {"a.log", "b.LOG", "c.txt", "noext", "d.log.bak", ".hidden"};
    const struct {
        std::string suffix;  // appended to the folder path
        std::set<std::string> names;
    } cases[] = {
        {"", all},                          // "*.*" is appended
        {"*.*", all},
        {"*", all},
        {"*.log", {"a.log", "b.LOG", "d.log.bak"}},  // "*.log*.*"; letters compare without case
        {"?.txt", {"c.txt"}},               // "?.txt*.*": the last dot may match the end
        {"?.*", {"a.log", "b.LOG", "c.txt"}},
        {"*.t*", {"c.txt"}},
        {"no*", {"noext"}},
        {"noext", {"noext"}},
        {"d", {"d.log.bak"}},               // becomes "d*.*"
        {"zzz*", {}},
    };
    // The trace labels each failure with its suffix, since ExpectListing's assertions stop only
    // the helper.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        ExpectListing(ri::File::GetFilesPropertyByTime(dir.dir() + c.suffix), c.names);
    }
}

TEST_F(FileListing, ExtensionFilterUsesTextAfterLastDot) {
    // The filter compares the text after the last dot exactly, case included: "log" matches a.log
    // but neither b.LOG nor d.log.bak.
    ExpectListing(ri::File::GetFilesPropertyByTime(dir.dir(), {"log"}), {"a.log"});
    ExpectListing(ri::File::GetFilesPropertyByTime(dir.dir(), {"log", "LOG", "bak"}),
                  {"a.log", "b.LOG", "d.log.bak"});
    ExpectListing(ri::File::GetFilesPropertyByTime(dir.dir(), {"hidden"}), {".hidden"});
    ExpectListing(ri::File::GetFilesPropertyByTime(dir.dir(), {"none"}), {});
}

TEST_F(FileListing, EmptyPathListsCurrentFolderAndBackslashesWork) {
    ScopedCwd inside(dir.path());
    // An empty path lists the working folder, and a trailing backslash works as a separator; the
    // expected keys are read under "sub.log/".
    ExpectListing(ri::File::GetFilesPropertyByTime("", {"txt"}), {"c.txt"});
    ExpectListing(ri::File::GetFilesPropertyByTime("sub.log\\"), {"inner.log"}, "sub.log/");
}

TEST_F(FileListing, MissingFolderGivesEmptyMap) {
    // A missing folder gives an empty map rather than an exception.
    EXPECT_TRUE(ri::File::GetFilesPropertyByTime(dir / "missing/").empty());
}

TEST(FileListingKeys, OrderedByCreationTimeOneFilePerSecond) {
    TempDir dir;
    const std::string first = dir.write("first.dat", "1");
    const std::string second = dir.write("second.dat", "22");
    SetModified(first, 1600000000);
    // Modification times are set in reverse order, so the listing order follows the creation key.
    // When the file system reports no birth time, the key falls back to these values, which
    // differ.
    SetModified(second, 1500000000);
    const int64_t firstKey = CreationKey(first);
    const int64_t secondKey = CreationKey(second);

    const auto listing = ri::File::GetFilesPropertyByTime(dir.dir() + "*.dat");
    // Two files created in the same second collide in the time-keyed map, and only one of them is
    // kept.
    if (firstKey == secondKey) {
        // Created within the same second: only one of them is listed.
        ASSERT_EQ(listing.size(), 1u);
        EXPECT_TRUE(listing.begin()->second.name == "first.dat" || listing.begin()->second.name == "second.dat");
    } else {
        ASSERT_EQ(listing.size(), 2u);
        EXPECT_EQ(listing.at(firstKey).name, "first.dat");
        EXPECT_EQ(listing.at(secondKey).name, "second.dat");
        EXPECT_EQ(listing.begin()->first, std::min(firstKey, secondKey));
    }
}

TEST(FileListingKeys, LargeFileSizeIsSplitInHalves) {
    TempDir dir;
    const std::string path = dir / "big.bin";
    {
        // resize_file needs an existing file, so an empty one is created first.
        std::ofstream out(path);
    }
    fs::resize_file(path, (uint64_t(1) << 32) + 5);  // sparse: takes no space
    const auto listing = ri::File::GetFilesPropertyByTime(dir.dir());
    ASSERT_EQ(listing.size(), 1u);
    // 2^32 + 5 bytes splits into sizeHigh = 1 (size >> 32) and sizeLow = 5 (the low 32 bits).
    EXPECT_EQ(listing.begin()->second.sizeHigh, 1u);
    EXPECT_EQ(listing.begin()->second.sizeLow, 5u);
    EXPECT_EQ(listing.begin()->second.Size(), (uint64_t(1) << 32) + 5);
}
