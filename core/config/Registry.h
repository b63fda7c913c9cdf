// Where the configuration lives: the folders of one installation, read once
// from the registry store key HKEY_LOCAL_MACHINE\software\Orvan\Dorvix
// Auth Library. Built in INI.cpp.
#pragma once

#include <string>

namespace platform {
class RegistryStore;
}

class Registry {
public:
    // The installation key in the store.
    static constexpr const char* Key = "HKEY_LOCAL_MACHINE\\software\\Orvan\\Dorvix Auth Library";
    // The dialogs library used when the key exists but names none: the
    // shipped one, by the file name its run-time package holds
    // (libdialogs.so.2).
    static const char* const DefaultDialogs;

    // Reads the key from the store named by ORVAN_REGISTRY (or the default).
    Registry();
    // Reads the key from the given store.
    explicit Registry(const platform::RegistryStore& store);

    // The folders end in "/" unless empty. All four stay empty when the key
    // is missing.
    std::string IniPath;
    std::string DialogsPath;
    std::string WorkPath;
    std::string ExchangePath;
};
