// The five installation paths that veltasetup shows and writes: the values of
// the installation key in the registry store that libdorvix.so, libzelvan.so
// and the console programs read.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <string>

#include "Message.h"

namespace platform {
class RegistryStore;
}

namespace veltasetup {

class InstallationPaths {
public:
    // In the order they are written.
    enum Field { LocationPath, IniPath, DialogsPath, WorkPath, ExchangePath, FieldCount };

    // The longest text the readers accept as a path (they refuse PATH_MAX
    // and longer).
    static constexpr std::size_t MaxLength = PATH_MAX - 1;

    static const char* ValueName(Field field);

    // The start-up read: the library path as stored; the three folders end
    // in "/" unless empty; the dialogs library is libdialogs.so when none is
    // named. All five stay empty when the key is missing.
    void Load(const platform::RegistryStore& store);

    // Writes the five values in field order (creating the key when missing)
    // and returns the message to show: "Configureation Saved", or the error
    // of the step that failed (values written before it stay written).
    Message Save(platform::RegistryStore& store) const;

    std::string& operator[](Field field) { return values_[field]; }
    const std::string& operator[](Field field) const { return values_[field]; }

private:
    std::array<std::string, FieldCount> values_;
};

}  // namespace veltasetup
