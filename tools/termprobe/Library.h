// The library under test, loaded by path and bound by the functions it
// exports: the handle-based entry points ("Zelvan"), else the extended
// record call ("ProcessOwFull"), else the short record call ("ProcessOw").
#pragma once

#include <cstdio>
#include <string>

#include "orvan/Dorvix.h"
#include "platform/DynamicLibrary.h"

namespace termprobe {

enum class Mode { None, Zelvan, ProcessOwFull, ProcessOw };

// "Zelvan", "ProcessOwFull", "ProcessOw" or "".
const char* ModeName(Mode mode);

// The entry points termprobe calls, null when not bound.
struct EntryPoints {
    decltype(&::CreateZelvan) CreateZelvan = nullptr;
    decltype(&::DeleteZelvan) DeleteZelvan = nullptr;
    decltype(&::ZelvanPresetTags) ZelvanPresetTags = nullptr;
    decltype(&::ZelvanSet) ZelvanSet = nullptr;
    decltype(&::ZelvanGet) ZelvanGet = nullptr;
    decltype(&::ZelvanRun) ZelvanRun = nullptr;
    decltype(&::SwsZelvanRun) SwsZelvanRun = nullptr;
    decltype(&::Stop) Stop = nullptr;  // optional in every mode
    decltype(&::ProcessOwFull) ProcessOwFull = nullptr;
    decltype(&::ProcessOw) ProcessOw = nullptr;
};

class BoundLibrary {
public:
    // Loads path and binds it, printing to out what was found. False when the
    // library cannot be loaded ("Unable to load library!" on standard error)
    // or offers none of the three interfaces.
    bool Bind(const std::string& path, std::FILE* out);

    Mode mode() const { return mode_; }
    const EntryPoints& functions() const { return functions_; }

    // Any other export, looked up when needed; null when absent.
    template <typename Function>
    Function Lookup(const char* name) const {
        return library_.Get<Function>(name);
    }

private:
    platform::DynamicLibrary library_;
    EntryPoints functions_;
    Mode mode_ = Mode::None;
};

}  // namespace termprobe
