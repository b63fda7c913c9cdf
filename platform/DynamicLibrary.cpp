// What a loaded library is on every system: its ownership.
#include "platform/DynamicLibrary.h"

#include <utility>

namespace platform {

DynamicLibrary::DynamicLibrary(const std::string& path) { Open(path); }

DynamicLibrary::~DynamicLibrary() { Close(); }

// The moved-from object is left holding no handle, so its destructor closes nothing.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The library held until now is closed before the other's handle is taken over; the other
        // then holds none.
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

}  // namespace platform
