// A throw-away installation for one test: the registry store with the
// installation key, and ini/, work/ and exchange/ folders, with
// ORVAN_REGISTRY pointing at the store for the life of the object.
#pragma once

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "config/INI.h"
#include "config/Registry.h"
#include "platform/RegistryStore.h"

namespace testsupport {

class Installation {
public:
    Installation()
        : registry_(root_ / "registry.ini"), env_("ORVAN_REGISTRY", registry_) {
        platform::RegistryStore store(registry_);
        store.CreateKey(Registry::Key);
        store.SetString(Registry::Key, "IniPath", IniDir());
        store.SetString(Registry::Key, "WorkPath", WorkDir());
        store.SetString(Registry::Key, "ExchangePath", ExchangeDir());
        store.SetString(Registry::Key, "DialogsPath", root_ / "no-dialogs-library.so");
        for (const char* dir : {"ini", "work", "exchange"}) root_.write(std::string(dir) + "/.keep", "");
    }

    std::string IniDir() const { return root_.dir() + "ini/"; }
    std::string WorkDir() const { return root_.dir() + "work/"; }
    std::string ExchangeDir() const { return root_.dir() + "exchange/"; }
    const TempDir& Root() const { return root_; }

    void SetDialogsPath(const std::string& path) {
        platform::RegistryStore(registry_).SetString(Registry::Key, "DialogsPath", path);
    }
    // Writes a file into the ini folder.
    void Ini(const std::string& name, const std::string& text) const { root_.write("ini/" + name, text); }
    std::string Exchange(const std::string& name) const { return TempDir::read(ExchangeDir() + name); }
    std::string Work(const std::string& name) const { return TempDir::read(WorkDir() + name); }

    // Every operation log written so far, joined.
    std::string OperationLogs() const {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(WorkDir() + "Logs", ec))
            all += TempDir::read(entry.path().string());
        return all;
    }

private:
    TempDir root_;
    std::string registry_;
    ScopedEnv env_;
};

// The cash register's seat in an installation, for a library loaded from
// outside: the installation's root is the current folder and the root of the
// INI search (where the core library looks first for "zelvan.ini" and
// "params.json"), with a "zelvan.ini" that keeps the trace off the console
// (and holds the further [Settings] lines given), for the life of the object.
class Seat {
public:
    explicit Seat(const Installation& install, const std::string& settings = "")
        : root_("ORVAN_ROOT", install.Root().dir()),
          zelvanIni_(install.Root().write("zelvan.ini", "[Settings]\nConsole=0\n" + settings)),
          cwd_(install.Root().path()) {}

private:
    ScopedEnv root_;
    std::string zelvanIni_;
    ScopedCurrentPath cwd_;
};

}  // namespace testsupport
