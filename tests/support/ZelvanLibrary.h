// libzelvan.so loaded once for the whole program, as a cash register keeps
// it, and the factory GetZelvan of it.
//
// The program loads its own copy of the built library, made in a folder of
// its own: what the library keeps beside itself ("zelvan.log", "jl.txt") then
// belongs to this test program alone, so test programs running side by side
// never share those files.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "TempDir.h"
#include "orvan/Zelvan.h"
#include "platform/DynamicLibrary.h"

namespace testsupport {

// The folder of this program's library copies.
inline const TempDir& LibraryFolder() {
    static const TempDir folder;
    return folder;
}

// Copies a built file into a folder under the given name (replacing what is
// there) and returns the copy's path.
inline std::string CopyLibrary(const std::string& built, const std::string& folder, const std::string& name) {
    const std::string copy = (std::filesystem::path(folder) / name).string();
    std::filesystem::copy_file(built, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

#ifdef ZELVAN_LIBRARY
// This program's copy of libzelvan.so, made on first use.
inline const std::string& ZelvanLibraryPath() {
    static const std::string path = CopyLibrary(ZELVAN_LIBRARY, LibraryFolder().dir(), "libzelvan.so");
    return path;
}

inline GetZelvan_t ZelvanFactory() {
    static GetZelvan_t factory = [] {
        // Never closed: the objects it made may live until the program ends.
        static auto* library = new platform::DynamicLibrary();
        if (!library->Open(ZelvanLibraryPath())) throw std::runtime_error("dlopen: " + library->Error());
        auto symbol = library->Get<GetZelvan_t>("GetZelvan");
        if (!symbol) throw std::runtime_error("no GetZelvan");
        return symbol;
    }();
    return factory;
}
#endif

}  // namespace testsupport
