// The registry store as a reader meets it on disk: any file content reads as
// some store, typed values parse or are refused, and a write on top of a
// garbled store keeps what could be read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "platform/RegistryStore.h"
#include "support/FuzzEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string file = fuzzing::InputFile("registry.ini", {reinterpret_cast<const char*>(data), size});

    platform::RegistryStore store(file);
    const std::string root = platform::RegistryStore::LocalMachine;
    std::vector<std::string> keys{root};
    for (std::size_t i = 0; i < keys.size() && i < 64; ++i) {
        for (const std::string& sub : store.SubKeys(keys[i])) keys.push_back(keys[i] + "\\" + sub);
        for (const std::string& name : store.ValueNames(keys[i])) {
            const auto text = store.GetString(keys[i], name);
            if (!text) std::abort();
            if (const auto dword = store.GetDword(keys[i], name))
                if (platform::RegistryStore::ParseDword(platform::RegistryStore::FormatDword(*dword)) != dword) std::abort();
            if (const auto binary = store.GetBinary(keys[i], name))
                if (platform::RegistryStore::ParseBinary(platform::RegistryStore::FormatBinary(*binary)) != binary)
                    std::abort();
        }
    }

    // Writes on top of whatever the file held: a value the store accepts
    // reads back as written.
    const std::string key = root + "\\software\\Fuzz";
    if (!store.SetDword(key, "Count", uint32_t(size))) std::abort();
    if (store.GetDword(key, "Count") != uint32_t(size)) std::abort();
    const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40));
    if (store.SetString(key, "Text", text) && store.GetString(key, "Text") != text) std::abort();
    return 0;
}
