/*
 * Checks the INI file that stands in for a registry, where each key is a bracketed section and
 * each value is a name=text line. The file comes from the constructor, ORVAN_REGISTRY or a
 * default. Values are written in the reg-file spellings (bare text, dword:, hex:) and found again
 * with key and value names in any case. Key trees are created with their ancestors and deleted
 * with their descendants. Missing, empty or garbled files read as empty, and values that could not
 * be read back are refused. The last tests run several writers on one file, each with its own
 * store object, and check that no write is lost and no reader sees a partly written file.
 */
#include "platform/RegistryStore.h"

#include "Program.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

using platform::RegistryStore;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// Three levels below the hive, so writing here also makes sections for the two ancestors below the
// hive, as the expected file in StoresTypedValuesInTheRegSpellings shows.
const std::string kKey = "HKEY_LOCAL_MACHINE\\software\\Orvan\\Dorvix Auth Library";

TEST(RegistryStore, FileComesFromTheEnvironmentOrTheDefault) {
    {
        // ScopedEnv holds the variable only for its scope, so this inner block restores the
        // environment before the next ScopedEnv sets it again.
        ScopedEnv env("ORVAN_REGISTRY", "/tmp/elsewhere.ini");
        EXPECT_EQ(RegistryStore().Path(), "/tmp/elsewhere.ini");
    }
    // An empty variable counts as unset, so the store falls back to the default path.
    ScopedEnv env("ORVAN_REGISTRY", "");
    EXPECT_EQ(RegistryStore().Path(), "/etc/orvan/registry.ini");
    // A path given to the constructor is used exactly as given.
    EXPECT_EQ(RegistryStore("/x/y.ini").Path(), "/x/y.ini");
}

TEST(RegistryStore, KeyPathJoinsHiveAndSubKey) {
    EXPECT_EQ(RegistryStore::KeyPath(RegistryStore::LocalMachine, "software\\Orvan\\Dorvix Auth Library"), kKey);
    // Surplus backslashes are collapsed: the trailing one on the hive, and the leading, doubled
    // and trailing ones in the subkey, leave exactly one separator between parts.
    EXPECT_EQ(RegistryStore::KeyPath("HKEY_LOCAL_MACHINE\\", "\\software\\\\Orvan\\"),
              "HKEY_LOCAL_MACHINE\\software\\Orvan");
}

TEST(RegistryStore, StoresTypedValuesInTheRegSpellings) {
    TempDir dir;
    // The file does not exist until the first successful Set call creates it.
    RegistryStore store(dir / "registry.ini");
    ASSERT_TRUE(store.SetString(kKey, "IniPath", "/etc/orvan/ini/"));
    ASSERT_TRUE(store.SetDword(kKey, "Retries", 10));
    ASSERT_TRUE(store.SetBinary(kKey, "ComDB", {0x01, 0x00, 0xff}));
    // An empty byte list is still stored, as "hex:" with nothing after it.
    ASSERT_TRUE(store.SetBinary(kKey, "Empty", {}));

    // Every ancestor below the hive gets its own empty section, each section ends with a blank
    // line, and values keep their insertion order. The DWORD 10 is padded to eight lowercase hex
    // digits (0000000a), and each byte is two hex digits joined by commas.
    EXPECT_EQ(TempDir::read(store.Path()),
              "[HKEY_LOCAL_MACHINE\\software]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\software\\Orvan]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\software\\Orvan\\Dorvix Auth Library]\n"
              "IniPath=/etc/orvan/ini/\n"
              "Retries=dword:0000000a\n"
              "ComDB=hex:01,00,ff\n"
              "Empty=hex:\n");

    EXPECT_EQ(store.GetString(kKey, "IniPath"), "/etc/orvan/ini/");
    EXPECT_EQ(store.GetDword(kKey, "Retries"), 10u);
    EXPECT_EQ(store.GetBinary(kKey, "ComDB"), (std::vector<uint8_t>{0x01, 0x00, 0xff}));
    EXPECT_EQ(store.GetBinary(kKey, "Empty"), std::vector<uint8_t>{});
    // A string read gives the text whatever the type; typed reads need their form.
    EXPECT_EQ(store.GetString(kKey, "Retries"), "dword:0000000a");
    // The stored text has no "dword:" prefix, so the typed read gives nothing rather than
    // guessing.
    EXPECT_EQ(store.GetDword(kKey, "IniPath"), std::nullopt);
    EXPECT_EQ(store.GetBinary(kKey, "Retries"), std::nullopt);
}

TEST(RegistryStore, KeyAndValueNamesIgnoreCase) {
    TempDir dir;
    RegistryStore store(dir / "registry.ini");
    ASSERT_TRUE(store.SetString(kKey, "WorkPath", "/a/"));
    // Every letter of the hive and of the subkeys is in a different case from the stored spelling.
    const std::string upper = "hkey_local_machine\\SOFTWARE\\orvan\\DORVIX AUTH LIBRARY";
    EXPECT_TRUE(store.KeyExists(upper));
    EXPECT_EQ(store.GetString(upper, "workpath"), "/a/");
    // Setting through the other spelling overwrites the existing value instead of adding a second
    // one, and the name keeps its first spelling, as ValueNames shows next.
    ASSERT_TRUE(store.SetString(upper, "WORKPATH", "/b/"));
    EXPECT_EQ(store.ValueNames(kKey), std::vector<std::string>{"WorkPath"});
    EXPECT_EQ(store.GetString(kKey, "WorkPath"), "/b/");
}

TEST(RegistryStore, KeysExistWhenTheirSectionExists) {
    TempDir dir;
    RegistryStore store(dir / "registry.ini");
    EXPECT_FALSE(store.KeyExists(kKey));
    ASSERT_TRUE(store.CreateKey(kKey));
    EXPECT_TRUE(store.KeyExists(kKey));
    // Creating a key also creates the sections of its ancestors, so they exist too.
    EXPECT_TRUE(store.KeyExists("HKEY_LOCAL_MACHINE\\software\\Orvan"));
    EXPECT_TRUE(store.ValueNames(kKey).empty());
    EXPECT_EQ(store.GetString(kKey, "IniPath"), std::nullopt);

    ASSERT_TRUE(store.CreateKey("HKEY_LOCAL_MACHINE\\software\\Orvan\\Ports\\COM3"));
    // Only direct children are listed, so COM3, a grandchild, is absent. Names come back in their
    // stored spelling, although the parent is given in lower case.
    EXPECT_EQ(store.SubKeys("HKEY_LOCAL_MACHINE\\software\\orvan"),
              (std::vector<std::string>{"Dorvix Auth Library", "Ports"}));
    // A "]" would end the section header early, so the key is refused.
    EXPECT_FALSE(store.CreateKey("HKEY_LOCAL_MACHINE\\bad]name"));
}

TEST(RegistryStore, DeletesValuesAndWholeKeyTrees) {
    TempDir dir;
    RegistryStore store(dir / "registry.ini");
    const std::string base = "HKEY_LOCAL_MACHINE\\software\\Orvan";
    ASSERT_TRUE(store.SetString(base + "\\Dorvix", "a", "1"));
    ASSERT_TRUE(store.SetString(base + "\\Dorvix\\Sub\\Deep", "b", "2"));
    ASSERT_TRUE(store.SetString(base + "\\Dorvix2", "c", "3"));   // a sibling sharing the prefix

    // The key and value are matched in any case. The second delete finds nothing and returns
    // false.
    EXPECT_TRUE(store.DeleteValue(base + "\\dorvix", "A"));
    EXPECT_FALSE(store.DeleteValue(base + "\\dorvix", "A"));

    // The tree is matched as whole path parts, so Dorvix2, whose text starts with "Dorvix",
    // survives, and so does the parent.
    EXPECT_TRUE(store.DeleteKeyTree(base + "\\DORVIX"));
    EXPECT_FALSE(store.KeyExists(base + "\\Dorvix"));
    EXPECT_FALSE(store.KeyExists(base + "\\Dorvix\\Sub"));
    EXPECT_FALSE(store.KeyExists(base + "\\Dorvix\\Sub\\Deep"));
    EXPECT_EQ(store.GetString(base + "\\Dorvix2", "c"), "3");
    EXPECT_TRUE(store.KeyExists(base));
    // Deleting a key that is already gone returns false.
    EXPECT_FALSE(store.DeleteKeyTree(base + "\\Dorvix"));
}

TEST(RegistryStore, MissingEmptyOrGarbledStoreReadsEmptyAndAWriteRecreatesIt) {
    TempDir dir;
    // A path whose folders do not exist, an empty file, and a file of arbitrary bytes that form no
    // usable section.
    const std::vector<std::string> stores = {
        dir / "missing/deeper/registry.ini",
        dir.write("empty.ini", ""),
        dir.write("garbled.ini", std::string("\x00\xff[[HKEY\n=\n]\r\x01", 14)),
    };
    for (const auto& path : stores) {
        RegistryStore store(path);
        EXPECT_FALSE(store.KeyExists(kKey)) << path;
        EXPECT_EQ(store.GetString(kKey, "IniPath"), std::nullopt) << path;
        EXPECT_TRUE(store.SubKeys("HKEY_LOCAL_MACHINE").empty()) << path;
        // The write succeeds in every case, creating the missing folders for the first path.
        ASSERT_TRUE(store.SetString(kKey, "IniPath", "/x/")) << path;
        // A new object reads the file afresh, so this shows that the value reached the disk.
        EXPECT_EQ(RegistryStore(path).GetString(kKey, "IniPath"), "/x/") << path;
    }
}

TEST(RegistryStore, RefusesWhatCouldNotBeReadBack) {
    TempDir dir;
    RegistryStore store(dir / "registry.ini");
    // An "=" in the name would split the line at the wrong place when it is read back.
    EXPECT_FALSE(store.SetString(kKey, "a=b", "v"));
    EXPECT_FALSE(store.SetString(kKey, "", "v"));
    // A line break would start a new line in the file, and leading or trailing spaces in the next
    // case could not be read back unchanged.
    EXPECT_FALSE(store.SetString(kKey, "v", "two\nlines"));
    EXPECT_FALSE(store.SetString(kKey, "v", " padded "));
    EXPECT_FALSE(store.SetString("", "v", "x"));
    // No refused call created the file.
    EXPECT_FALSE(std::filesystem::exists(store.Path()));
}

TEST(RegistryStore, ParsesTypedForms) {
    struct DwordCase { std::string text; std::optional<uint32_t> value; };
    // The prefix may be in any case, followed by one to eight hex digits. Nine digits, no digits,
    // non-hex text and a missing prefix all give nullopt.
    for (const auto& c : std::vector<DwordCase>{{"dword:0000000a", 10u},
                                                {"DWORD:FFFFFFFF", 0xffffffffu},
                                                {"dword:1", 1u},
                                                {"dword:", std::nullopt},
                                                {"dword:123456789", std::nullopt},
                                                {"dword:xyz", std::nullopt},
                                                {"10", std::nullopt}})
        EXPECT_EQ(RegistryStore::ParseDword(c.text), c.value) << c.text;

    using Bytes = std::vector<uint8_t>;
    struct BinaryCase { std::string text; std::optional<Bytes> value; };
    // Bytes are one or two hex digits separated by commas, with spaces allowed around them. A
    // leading or trailing comma, three digits ("100" would exceed a byte) or a missing prefix give
    // nullopt.
    for (const auto& c : std::vector<BinaryCase>{{"hex:", Bytes{}},
                                                 {"hex:0a", Bytes{0x0a}},
                                                 {"HEX:0A, FF ,1", Bytes{0x0a, 0xff, 0x01}},
                                                 {"hex:0a,", std::nullopt},
                                                 {"hex:,0a", std::nullopt},
                                                 {"hex:100", std::nullopt},
                                                 {"hex:zz", std::nullopt},
                                                 {"0a,0b", std::nullopt}})
        EXPECT_EQ(RegistryStore::ParseBinary(c.text), c.value) << c.text;

    // Formatting uses lowercase hex, pads a DWORD to eight digits and each byte to two.
    EXPECT_EQ(RegistryStore::FormatDword(0xdeadbeef), "dword:deadbeef");
    EXPECT_EQ(RegistryStore::FormatBinary({0x00, 0xab}), "hex:00,ab");
}

TEST(RegistryStore, ConcurrentProcessesLoseNoWrite) {
    TempDir dir;
    const std::string path = dir / "registry.ini";
    constexpr int kWriters = 4, kValues = 20;
    // The helper runs the lambda once for each writer index 0 to 3 and succeeds only if every run
    // returns true. Each writer uses its own subkey W<w>, so a lost update shows up as a missing
    // key or value.
    EXPECT_TRUE(testsupport::InChildProcesses(kWriters, [&](int w) {
        RegistryStore own(path);
        bool ok = true;
        for (int v = 0; v < kValues; ++v)
            ok = own.SetDword(kKey + "\\W" + std::to_string(w), "v" + std::to_string(v), v) && ok;
        return ok;
    }));
    RegistryStore store(path);
    EXPECT_EQ(store.SubKeys(kKey).size(), size_t(kWriters));
    for (int w = 0; w < kWriters; ++w)
        for (int v = 0; v < kValues; ++v)
            EXPECT_EQ(store.GetDword(kKey + "\\W" + std::to_string(w), "v" + std::to_string(v)), uint32_t(v));
}

TEST(RegistryStore, ReadersNeverSeeAHalfWrittenStore) {
    TempDir dir;
    const std::string path = dir / "registry.ini";
    // Seeded with 4000 'a' so the reader finds the value from its first read.
    RegistryStore(path).SetString(kKey, "Filler", std::string(4000, 'a'));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        RegistryStore store(path);
        while (!done) {
            const auto value = store.GetString(kKey, "Filler");
            // A read counts as torn if the value is missing, has the wrong length, or mixes two
            // letters. Any of these would mean the reader saw the file between or during two
            // writes.
            if (!value || value->size() != 4000 || value->find_first_not_of(value->front()) != std::string::npos)
                ++torn;
        }
    });
    RegistryStore writer(path);
    for (int i = 0; i < 200; ++i)
        writer.SetString(kKey, "Filler", std::string(4000, static_cast<char>('a' + i % 26)));
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(RegistryStore, ConcurrentThreadsWithTheirOwnObjectsLoseNoWrite) {
    TempDir dir;
    const std::string path = dir / "registry.ini";
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&, w] {
            // Each thread has its own object, so any serialising has to happen through the shared
            // file, not within one object.
            RegistryStore own(path);
            for (int v = 0; v < 20; ++v)
                own.SetString(kKey, "t" + std::to_string(w) + "v" + std::to_string(v), "x");
        });
    for (auto& t : threads)
        t.join();
    // 4 threads times 20 distinct names give 80, so every write survived.
    EXPECT_EQ(RegistryStore(path).ValueNames(kKey).size(), 80u);
}

}  // namespace
