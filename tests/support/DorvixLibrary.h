// libdorvix.so opened with dlopen and its entry points bound by name, as a
// cash register binds them.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "StdoutCapture.h"
#include "TempDir.h"
#include "ZelvanLibrary.h"
#include "orvan/Dorvix.h"
#include "platform/DynamicLibrary.h"

namespace dorvixtest {

class DorvixLibrary {
public:
    explicit DorvixLibrary(const std::string& path) : library_(Keep(path)) {
        if (!library_->IsOpen()) throw std::runtime_error("dlopen: " + library_->Error());
    }
    // Kept open: the core library it loaded stays too.
    DorvixLibrary(const DorvixLibrary&) = delete;
    DorvixLibrary& operator=(const DorvixLibrary&) = delete;

    template <class F>
    F Bind(const char* name) const {
        auto f = library_->Get<F>(name);
        if (!f) throw std::runtime_error(std::string("missing ") + name);
        return f;
    }

private:
    // Libraries are never closed, not even when the program ends: the core
    // library they loaded, and what it made, stay with them.
    static platform::DynamicLibrary* Keep(const std::string& path) {
        static auto* kept = new std::vector<platform::DynamicLibrary*>();
        kept->push_back(new platform::DynamicLibrary(path));
        return kept->back();
    }

    platform::DynamicLibrary* library_;

public:
    decltype(&::CreateZelvan) CreateZelvan = Bind<decltype(&::CreateZelvan)>("CreateZelvan");
    decltype(&::DeleteZelvan) DeleteZelvan = Bind<decltype(&::DeleteZelvan)>("DeleteZelvan");
    decltype(&::ZelvanPresetTags) ZelvanPresetTags = Bind<decltype(&::ZelvanPresetTags)>("ZelvanPresetTags");
    decltype(&::ZelvanRun) ZelvanRun = Bind<decltype(&::ZelvanRun)>("ZelvanRun");
    decltype(&::SwsZelvanRun) SwsZelvanRun = Bind<decltype(&::SwsZelvanRun)>("SwsZelvanRun");
    decltype(&::ZelvanRunCmd) ZelvanRunCmd = Bind<decltype(&::ZelvanRunCmd)>("ZelvanRunCmd");
    decltype(&::ZelvanClear) ZelvanClear = Bind<decltype(&::ZelvanClear)>("ZelvanClear");
    decltype(&::Stop) Stop = Bind<decltype(&::Stop)>("Stop");
    decltype(&::ZelvanSet) ZelvanSet = Bind<decltype(&::ZelvanSet)>("ZelvanSet");
    decltype(&::ZelvanGet) ZelvanGet = Bind<decltype(&::ZelvanGet)>("ZelvanGet");
    decltype(&::ZelvanLastError) ZelvanLastError = Bind<decltype(&::ZelvanLastError)>("ZelvanLastError");
    decltype(&::ProcessOw) ProcessOw = Bind<decltype(&::ProcessOw)>("ProcessOw");
    decltype(&::ProcessOwId) ProcessOwId = Bind<decltype(&::ProcessOwId)>("ProcessOwId");
    decltype(&::ProcessOwFull) ProcessOwFull = Bind<decltype(&::ProcessOwFull)>("ProcessOwFull");
    decltype(&::ProcessOwIdFull) ProcessOwIdFull = Bind<decltype(&::ProcessOwIdFull)>("ProcessOwIdFull");
};

// The library of the build, opened once for the whole program: this
// program's copy, with its copy of the core library beside it.
inline DorvixLibrary& Built() {
    static DorvixLibrary library(testsupport::CopyBesideZelvan(DORVIX_LIBRARY));
    return library;
}

using testsupport::StdoutCapture;

}  // namespace dorvixtest
