/*
 * Checks how a Registry takes its four path values from a RegistryStore kept in an INI file inside
 * a fresh TempDir. Each test writes values under Registry::Key through the store, builds a
 * Registry from that store and compares the fields. The default constructor instead finds the
 * store through the ORVAN_REGISTRY environment variable.
 */
#include "config/INI.h"
#include "config/Registry.h"

#include "platform/RegistryStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <climits>

using platform::RegistryStore;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

TEST(Registry, FoldersGetOneTrailingSlash) {
    // Each case pairs a stored text with the value expected for IniPath, WorkPath and
    // ExchangePath. An empty stored text stays empty instead of becoming a lone slash.
    struct Case { std::string stored, folder; };
    const std::vector<Case> cases = {
        {"/opt/zelvan", "/opt/zelvan/"},
        {"/opt/zelvan/", "/opt/zelvan/"},
        {"", ""},
        {"relative", "relative/"},
        {"C:\\zelvan\\", "C:\\zelvan\\/"},   // only "/" counts as the separator here
    };
    for (const auto& c : cases) {
        TempDir dir;
        RegistryStore store(dir / "registry.ini");
        ASSERT_TRUE(store.SetString(Registry::Key, "IniPath", c.stored));
        ASSERT_TRUE(store.SetString(Registry::Key, "WorkPath", c.stored));
        ASSERT_TRUE(store.SetString(Registry::Key, "ExchangePath", c.stored));
        ASSERT_TRUE(store.SetString(Registry::Key, "DialogsPath", c.stored));
        const Registry registry(store);
        EXPECT_EQ(registry.IniPath, c.folder) << c.stored;
        EXPECT_EQ(registry.WorkPath, c.folder) << c.stored;
        EXPECT_EQ(registry.ExchangePath, c.folder) << c.stored;
        // The dialogs library names a file: unchanged, the default when empty.
        EXPECT_EQ(registry.DialogsPath, c.stored.empty() ? Registry::DefaultDialogs : c.stored) << c.stored;
    }
}

TEST(Registry, MissingKeyLeavesEverythingEmpty) {
    TempDir dir;
    RegistryStore store(dir / "registry.ini");
    // Values under any other key do not count. Here DialogsPath also stays empty, because the
    // default applies only once Registry::Key exists.
    ASSERT_TRUE(store.SetString("HKEY_LOCAL_MACHINE\\software\\Orvan\\Other", "IniPath", "/x"));
    // The same empty result is expected from a store holding only the wrong key, from a file that
    // does not exist and from a file of garbled bytes.
    for (const auto& path : {store.Path(), dir / "missing.ini", dir.write("garbled.ini", "\xff\x00[[\n")}) {
        const Registry registry{RegistryStore(path)};
        EXPECT_EQ(registry.IniPath, "") << path;
        EXPECT_EQ(registry.DialogsPath, "") << path;
        EXPECT_EQ(registry.WorkPath, "") << path;
        EXPECT_EQ(registry.ExchangePath, "") << path;
    }
}

TEST(Registry, MissingValuesStayEmptyAndDialogsGetsTheDefault) {
    TempDir dir;
    RegistryStore store(dir / "registry.ini");
    ASSERT_TRUE(store.CreateKey(Registry::Key));
    // The value name is written in lower case and still fills WorkPath.
    ASSERT_TRUE(store.SetString(Registry::Key, "workpath", "/var/lib/zelvan"));
    const Registry registry(store);
    EXPECT_EQ(registry.IniPath, "");
    EXPECT_EQ(registry.DialogsPath, Registry::DefaultDialogs);
    EXPECT_EQ(registry.WorkPath, "/var/lib/zelvan/");
    EXPECT_EQ(registry.ExchangePath, "");
}

TEST(Registry, ValuesLongerThanAPathAreNotTaken) {
    TempDir dir;
    RegistryStore store(dir / "registry.ini");
    // IniPath gets PATH_MAX + 1 characters and is not taken. WorkPath gets PATH_MAX - 2
    // characters, which the added slash brings to PATH_MAX - 1, and that still fits.
    ASSERT_TRUE(store.SetString(Registry::Key, "IniPath", "/" + std::string(PATH_MAX, 'a')));
    ASSERT_TRUE(store.SetString(Registry::Key, "WorkPath", "/" + std::string(PATH_MAX - 3, 'a')));
    const Registry registry(store);
    EXPECT_EQ(registry.IniPath, "");
    EXPECT_EQ(registry.WorkPath.size(), size_t(PATH_MAX - 1));
}

TEST(Registry, DefaultConstructorReadsTheStoreNamedByTheEnvironment) {
    TempDir dir;
    RegistryStore store(dir / "registry.ini");
    ASSERT_TRUE(store.SetString(Registry::Key, "ExchangePath", "/srv/exchange"));
    ScopedEnv env("ORVAN_REGISTRY", store.Path());
    EXPECT_EQ(Registry().ExchangePath, "/srv/exchange/");
}

}  // namespace
