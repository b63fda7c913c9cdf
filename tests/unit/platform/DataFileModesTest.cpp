// Files and folders that hold what operations leave are created for their
// owner and group only, even under a umask that takes nothing away, and
// for both whatever the umask (a till's users share them through their
// group; folders pass their group on); settings stay readable by everyone,
// the registry store by its group, and files that exist keep their mode.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "FileModes.h"
#include "TempDir.h"
#include "platform/AppendFile.h"
#include "platform/FileReplace.h"
#include "platform/RegistryStore.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::ModeOf;
using testsupport::TempDir;

struct Creation {
    const char* what;
    std::function<bool(const std::string& path)> create;
    int mode;  // of the new file or folder under umask 000
};

TEST(DataFileModes, NewFilesAndFoldersUnderAPermissiveUmask) {
    const Creation cases[] = {
        {"data file written", [](const std::string& p) { return platform::WriteDataFile(p, "x", false); }, 0660},
        {"data file appended", [](const std::string& p) { return platform::WriteDataFile(p, "x", true); }, 0660},
        {"data file made empty for a stream",
         [](const std::string& p) {
             platform::CreateDataFile(p);
             return true;
         },
         0660},
        {"log opened for appending",
         [](const std::string& p) {
             platform::AppendFile log;
             return log.Open(p) && log.Write({"line\n"});
         },
         0660},
        {"data file replaced",
         [](const std::string& p) { return platform::ReplaceFile(p, "x", platform::kDataFileMode); }, 0660},
        {"data file locked", [](const std::string& p) { return platform::FileWriteLock(p, platform::kDataFileMode).Locked(); },
         0660},
        {"settings file replaced", [](const std::string& p) { return platform::ReplaceFile(p, "x"); }, 0644},
        {"registry store written",
         [](const std::string& p) { return platform::RegistryStore(p).SetString("HKEY_LOCAL_MACHINE\\k", "v", "x"); },
         0640},
        {"data folder", [](const std::string& p) { return platform::MakeDataFolder(p); }, 02770},
        {"data folder asked with rights for others",
         [](const std::string& p) { return platform::MakeDataFolder(p, 0777); }, 02770},
        {"data folder asked without the owner's rights",
         [](const std::string& p) { return platform::MakeDataFolder(p, 0050); }, 02750},
    };
    TempDir dir;
    const testsupport::ScopedUmask permissive(0);
    int n = 0;
    for (const Creation& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / ("new" + std::to_string(n++));
        ASSERT_TRUE(c.create(path));
        EXPECT_EQ(ModeOf(path), c.mode);
    }
}

TEST(DataFileModes, TheUmaskTakesNothingFromDataAndExistingFilesKeepTheirMode) {
    TempDir dir;
    const testsupport::ScopedUmask strict(027);
    ASSERT_TRUE(platform::WriteDataFile(dir / "new", "x", false));
    EXPECT_EQ(ModeOf(dir / "new"), 0660);
    platform::AppendFile log;
    ASSERT_TRUE(log.Open(dir / "log"));
    EXPECT_EQ(ModeOf(dir / "log"), 0660);
    ASSERT_TRUE(platform::ReplaceFile(dir / "replaced", "x", platform::kDataFileMode));
    EXPECT_EQ(ModeOf(dir / "replaced"), 0660);
    ASSERT_TRUE(platform::MakeDataFolder(dir / "folder"));
    EXPECT_EQ(ModeOf(dir / "folder"), 02770);

    const std::string kept = dir.write("kept", "old");
    std::filesystem::permissions(kept, std::filesystem::perms(0604));
    platform::CreateDataFile(kept);
    ASSERT_TRUE(platform::WriteDataFile(kept, "new", false));
    ASSERT_TRUE(platform::ReplaceFile(kept, "newer", platform::kDataFileMode));
    EXPECT_EQ(ModeOf(kept), 0604);
    EXPECT_EQ(TempDir::read(kept), "newer");
    // What bears the name already is left alone.
    EXPECT_FALSE(platform::MakeDataFolder(kept));

    // The registry store is readable by its group whatever the umask.
    const testsupport::ScopedUmask stricter(077);
    ASSERT_TRUE(platform::RegistryStore(dir / "registry.ini").SetString("HKEY_LOCAL_MACHINE\\k", "v", "x"));
    EXPECT_EQ(ModeOf(dir / "registry.ini"), 0640);
}

// Files and folders whose modes guard what they hold (a journal of
// payments) get exactly the mode asked for, whatever the umask adds or takes.
TEST(DataFileModes, ExactModesWhateverTheUmask) {
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const testsupport::ScopedUmask umask(mask);
        TempDir dir;
        ASSERT_TRUE(platform::MakeFoldersExactly(dir / "a/b/c", 0750));
        for (const char* folder : {"a", "a/b", "a/b/c"}) EXPECT_EQ(ModeOf(dir / folder), 0750) << folder;
        // A folder that exists keeps its mode.
        std::filesystem::permissions(dir / "a", std::filesystem::perms(0755));
        ASSERT_TRUE(platform::MakeFoldersExactly(dir / "a", 0750));
        EXPECT_EQ(ModeOf(dir / "a"), 0755);

        const std::string made = dir / "a/b/c/journal.sqlite";
        ASSERT_TRUE(platform::SetFileModeExactly(made, 0640, true));
        EXPECT_EQ(ModeOf(made), 0640);
        // A file that exists is given the mode; a missing one is not made
        // unless asked.
        const std::string kept = dir.write("kept", "data");
        std::filesystem::permissions(kept, std::filesystem::perms(0666));
        ASSERT_TRUE(platform::SetFileModeExactly(kept, 0640, false));
        EXPECT_EQ(ModeOf(kept), 0640);
        EXPECT_EQ(TempDir::read(kept), "data");
        EXPECT_FALSE(platform::SetFileModeExactly(dir / "missing", 0640, false));
        EXPECT_EQ(errno, ENOENT);
        // Only a regular file: no folder, and no link followed.
        EXPECT_FALSE(platform::SetFileModeExactly(dir / "a", 0640, false));
        std::filesystem::create_symlink(kept, dir / "link");
        EXPECT_FALSE(platform::SetFileModeExactly(dir / "link", 0600, true));
        EXPECT_EQ(ModeOf(kept), 0640);
        EXPECT_FALSE(platform::MakeFoldersExactly(kept + "/below", 0750));
    }
}

// A lock that is not waited for: a second holder is refused at once while
// the first holds it, and takes it once the first lets go.
TEST(DataFileModes, ALockNotWaitedForIsRefusedWhileHeld) {
    TempDir dir;
    const testsupport::ScopedUmask umask(022);
    const std::string path = dir / "journal.sqlite.lock";
    {
        const platform::FileWriteLock first(path, 0640, true, platform::LockWait::DontWait);
        ASSERT_TRUE(first.Locked());
        EXPECT_EQ(ModeOf(path), 0640);
        const platform::FileWriteLock second(path, 0640, true, platform::LockWait::DontWait);
        EXPECT_FALSE(second.Locked());
        EXPECT_EQ(errno, EWOULDBLOCK);
    }
    const platform::FileWriteLock after(path, 0640, true, platform::LockWait::DontWait);
    EXPECT_TRUE(after.Locked());
}

// A replaced file keeps its mode whatever the umask takes from a new file,
// whether or not the new file comes out with that mode by itself.
TEST(DataFileModes, ReplacedFilesKeepTheirModeUnderAnyUmask) {
    const mode_t masks[] = {0, 022, 027, 077};
    const int modes[] = {0600, 0604, 0640, 0660, 0666};
    for (const mode_t mask : masks) {
        const testsupport::ScopedUmask umask(mask);
        for (const int mode : modes) {
            TempDir dir;
            const std::string path = dir.write("rc.txt", "999\n");
            std::filesystem::permissions(path, std::filesystem::perms(mode));
            ASSERT_TRUE(platform::ReplaceFile(path, "", platform::kDataFileMode, platform::Durability::Unsynced));
            EXPECT_EQ(ModeOf(path), mode) << "umask " << mask;
            EXPECT_EQ(TempDir::read(path), "");
        }
    }
}

// A replaced file keeps its owner and group: a store the till's group reads
// stays readable by it after root rewrites it.
TEST(DataFileModes, ReplacedFilesKeepOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "gives a file another owner and group: run as root";
    TempDir dir;
    const std::string store = dir / "registry.ini";
    ASSERT_TRUE(platform::RegistryStore(store).SetString("HKEY_LOCAL_MACHINE\\k", "v", "x"));
    ASSERT_EQ(::chown(store.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(platform::RegistryStore(store).SetString("HKEY_LOCAL_MACHINE\\k", "v", "y"));
    struct stat facts{};
    ASSERT_EQ(::stat(store.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_uid, 65534u);
    EXPECT_EQ(facts.st_gid, 65534u);
    EXPECT_EQ(facts.st_mode & 07777, 0640u);
}

// What replacements cut off before their rename leave behind goes, by its
// exact name, and only that: no other name, no link, no folder, nothing of
// another user.
TEST(DataFileModes, LeftoversOfInterruptedReplacements) {
    TempDir dir;
    const std::string target = dir.write("lastop.stb", "\x01");
    const std::string outside = dir.write("outside", "keep");
    for (const char* name : {".lastop.stb.a1B2c3", ".lastop.stb.ZZZZZZ"}) dir.write(name, "x");
    const char* foreign[] = {".lastop.stb.a1B2c", ".lastop.stb.a1B2c34", ".lastop.stb.a1-2c3", ".lastop.stb-COM1.a1B2c3",
                             ".other.a1B2c3", "lastop.stb.a1B2c3"};
    for (const char* name : foreign) dir.write(name, "x");
    std::filesystem::create_symlink(outside, dir / ".lastop.stb.link01");
    std::filesystem::create_directory(dir / ".lastop.stb.fold01");
    const bool root = ::geteuid() == 0;
    if (root) {
        dir.write(".lastop.stb.other1", "x");
        ASSERT_EQ(::chown((dir / ".lastop.stb.other1").c_str(), 65534, 65534), 0);
    }

    EXPECT_EQ(platform::RemoveReplaceLeftovers(target), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / ".lastop.stb.a1B2c3"));
    EXPECT_FALSE(std::filesystem::exists(dir / ".lastop.stb.ZZZZZZ"));
    for (const char* name : foreign) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ".lastop.stb.link01"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".lastop.stb.fold01"));
    if (root) {
        EXPECT_TRUE(std::filesystem::exists(dir / ".lastop.stb.other1"));
    }
    EXPECT_EQ(TempDir::read(target), "\x01");
    EXPECT_EQ(TempDir::read(outside), "keep");
}

}  // namespace
