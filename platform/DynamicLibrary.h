// A shared library loaded at run time (dlopen with RTLD_NOW | RTLD_LOCAL),
// closed when the object goes away: the stand-in for LoadLibrary and
// GetProcAddress. Failures are reported by result; Error() then holds the
// loader's message.
#pragma once

#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    // Opens path at once; check IsOpen().
    explicit DynamicLibrary(const std::string& path);
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Closes what was open, then loads path. An empty path fails (dlopen
    // would hand back the program itself).
    bool Open(const std::string& path);
    void Close();
    // Lets go of the library without closing it: it stays loaded until the
    // process ends, for a library that keeps others loaded on its own.
    void Keep() { handle_ = nullptr; }
    bool IsOpen() const { return handle_ != nullptr; }

    // Address of an exported symbol; null when absent or nothing is open.
    void* Symbol(const std::string& name) const;
    // The same, as a function pointer type.
    template <typename Function>
    Function Get(const std::string& name) const {
        return reinterpret_cast<Function>(Symbol(name));
    }

    // Message of the last failure of Open or Symbol.
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    mutable std::string error_;
};

}  // namespace platform
