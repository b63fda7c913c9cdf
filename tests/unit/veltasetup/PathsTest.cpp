// The installation paths veltasetup reads at start and saves, and the
// messages of a save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Program.h"
#include "TempDir.h"
#include "config/INI.h"
#include "config/Registry.h"
#include "platform/RegistryStore.h"
#include "veltasetup/InstallationPaths.h"

namespace {

using namespace veltasetup;
using testsupport::TempDir;

TEST(Paths, StartUpReadFollowsTheReadersRules) {
    TempDir dir;
    platform::RegistryStore store(dir / "registry.ini");
    InstallationPaths paths;
    paths.Load(store);  // no key: all empty, the dialogs library too
    // Every field reads as empty while the key is missing.
    for (int f = 0; f < InstallationPaths::FieldCount; ++f)
        EXPECT_EQ(paths[InstallationPaths::Field(f)], "");

    store.SetString(Registry::Key, "LocationPath", "/opt/orvan/lib/libdorvix.so");
    store.SetString(Registry::Key, "IniPath", "/opt/orvan/ini");
    store.SetString(Registry::Key, "WorkPath", "/var/orvan/");
    store.SetString(Registry::Key, "ExchangePath", "");
    paths.Load(store);
    EXPECT_EQ(paths[InstallationPaths::LocationPath], "/opt/orvan/lib/libdorvix.so");
    // Load appends a slash to an IniPath that lacks one and keeps a WorkPath that already ends in
    // one. DialogsPath was never set, so it reads as Registry::DefaultDialogs once the key exists,
    // and the empty ExchangePath stays empty.
    EXPECT_EQ(paths[InstallationPaths::IniPath], "/opt/orvan/ini/");
    EXPECT_EQ(paths[InstallationPaths::DialogsPath], Registry::DefaultDialogs);
    EXPECT_EQ(paths[InstallationPaths::WorkPath], "/var/orvan/");
    EXPECT_EQ(paths[InstallationPaths::ExchangePath], "");
}

// The store's folder "new" does not exist yet, so Save has to create it along with the key.
TEST(Paths, SaveCreatesTheKeyAndWritesTheEditsAsTheyStand) {
    TempDir dir;
    platform::RegistryStore store(dir / "new/registry.ini");
    InstallationPaths paths;
    paths[InstallationPaths::LocationPath] = "/opt/lib/libdorvix.so";
    paths[InstallationPaths::IniPath] = "/opt/ini";  // no slash appended on save
    paths[InstallationPaths::DialogsPath] = "libdialogs.so";
    paths[InstallationPaths::WorkPath] = "/var/work";
    const Message message = paths.Save(store);
    EXPECT_EQ(message, (Message{"Configureation Saved", "OK.", platform::MessageIcon::Information}));
    EXPECT_EQ(store.GetString(Registry::Key, "IniPath"), "/opt/ini");
    EXPECT_EQ(store.GetString(Registry::Key, "WorkPath"), "/var/work");
    // ExchangePath was never set, yet it is written as an empty value rather than left out.
    EXPECT_EQ(store.GetString(Registry::Key, "ExchangePath"), "");
    EXPECT_EQ(store.GetString(Registry::Key, "LocationPath"), "/opt/lib/libdorvix.so");
}

// A value the store cannot hold (a blank at its end) stops the save at that
// value with its own message; the values before it stay written.
TEST(Paths, EachValueHasItsWriteMessage) {
    // Each field in turn gets a trailing blank, so the store refuses it; every round uses a fresh
    // store.
    for (int failing = 0; failing < InstallationPaths::FieldCount; ++failing) {
        TempDir dir;
        platform::RegistryStore store(dir / "registry.ini");
        InstallationPaths paths;
        for (int f = 0; f < InstallationPaths::FieldCount; ++f)
            paths[InstallationPaths::Field(f)] = "/path/" + std::to_string(f) + (f == failing ? " " : "");
        const char* name = InstallationPaths::ValueName(InstallationPaths::Field(failing));
        EXPECT_EQ(paths.Save(store),
                  (Message{std::string("Error Writing Key Value '") + name +
                               "' (h16L)\nPlease contact your system administrator.\n",
                           "Error!", platform::MessageIcon::Error}));
        // The fields before the failing one are written, and it and every field after it have no
        // value. For example, failing = 2 leaves fields 0 and 1 present, so Save writes in field
        // order and stops at the first refusal.
        for (int f = 0; f < InstallationPaths::FieldCount; ++f)
            EXPECT_EQ(store.GetString(Registry::Key, InstallationPaths::ValueName(InstallationPaths::Field(f))).has_value(),
                      f < failing)
                << name << " " << f;
    }
}

TEST(Paths, StoreThatCannotBeOpened) {
    TempDir dir;
    dir.write("file", "");
    // A regular file where the store's folder should be gives the plain open error, without the
    // line about rights.
    platform::RegistryStore store(dir / "file/registry.ini");  // its folder is a file
    EXPECT_EQ(InstallationPaths().Save(store).text,
              "Error Opening Registry (h14L)\nPlease contact your system administrator.\n");
}

TEST(Paths, StoreWithoutRights) {
    TempDir dir;
    const std::string folder = dir / "locked";
    std::filesystem::create_directory(folder);
    // The store file is made while the folder can still be written, so the save below meets an
    // existing file in a read-only folder.
    platform::RegistryStore(folder + "/registry.ini").SetString(Registry::Key, "IniPath", "/x/");
    chmod(folder.c_str(), 0555);
    // The temporary folder is opened to other users, so that a process running under another user
    // id can reach the locked folder.
    chmod(dir.path().c_str(), 0755);
    const std::string expected =
        "Error Opening Registry (hdL)\nYou don't have enough rights.\nPlease contact your system "
        "administrator.\n";
    // Root may write anywhere: the save runs as nobody then.
    EXPECT_TRUE(testsupport::InChildProcesses(1, [&](int) {
        // A process running as root switches to group and user 65534 before saving, and the child
        // reports false if either switch fails.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return false;
        platform::RegistryStore store(folder + "/registry.ini");
        // Opening for the save must fail with the rights message even though the store file
        // exists.
        return InstallationPaths().Save(store).text == expected;
    }));
    // Write permission is given back so that the temporary folder and the store file inside it can
    // be removed.
    chmod(folder.c_str(), 0755);
}

}  // namespace
