// libzelvan.so loaded once for the whole program, as a cash register keeps
// it, and the factory GetZelvan of it.
//
// The program loads its own copy of the built library, made in a folder of
// its own: what the library keeps beside itself ("zelvan.log", "jl.txt") then
// belongs to this test program alone, so test programs running side by side
// never share those files. The same holds for every built library or program
// a test loads or starts that loads the core library (OwnCopy).
#pragma once

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "TempDir.h"
#include "orvan/Zelvan.h"
#include "platform/DynamicLibrary.h"

namespace testsupport {

// Copies a built file into a folder under the given name (replacing what is
// there) and returns the copy's path.
inline std::string CopyLibrary(const std::string& built, const std::string& folder, const std::string& name) {
    const std::string copy = (std::filesystem::path(folder) / name).string();
    std::filesystem::copy_file(built, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

// The folder of this program's copies, laid out as the build's: libraries
// in lib/, programs in bin/ (a program finds the libraries in ../lib); with
// a trailing slash. A test program that runs its tests in a child process
// hands its folder down in ORVAN_TEST_COPIES.
inline const std::string& CopiesFolder() {
    static const std::string folder = [] {
        if (const char* inherited = std::getenv("ORVAN_TEST_COPIES"); inherited && *inherited)
            return std::string(inherited);
        static const TempDir own;
        return own.dir();
    }();
    return folder;
}
// Its lib/ folder, with a trailing slash.
inline std::string LibraryFolder() { return CopiesFolder() + "lib/"; }

// The name a built library is loaded by at run time: a versioned name
// (libzelvan.so.2.1.0) shortened to its SONAME file name (libzelvan.so.2);
// libdorvix.so loads the core by that name from its own folder.
inline std::string LoadedFileName(const std::string& built) {
    std::string name = std::filesystem::path(built).filename().string();
    if (const auto so = name.find(".so."); so != std::string::npos)
        name.resize(std::min(name.size(), name.find('.', so + 4)));
    return name;
}

// This program's copy of a built library or program (one of bin/), made on
// first use under the same name; a library under its LoadedFileName.
inline std::string OwnCopy(const std::string& built) {
    static std::mutex lock;
    static std::map<std::string, std::string> copies;
    const std::lock_guard<std::mutex> guard(lock);
    auto& copy = copies[built];
    if (copy.empty()) {
        const std::filesystem::path from(built);
        const bool program = from.parent_path().filename() == "bin";
        const std::string name = program ? from.filename().string() : LoadedFileName(built);
        const std::string folder = CopiesFolder() + (program ? "bin/" : "lib/");
        std::filesystem::create_directories(folder);
        copy = CopyLibrary(built, folder, name);
    }
    return copy;
}

#ifdef ZELVAN_LIBRARY
// This program's copy of libzelvan.so.
inline std::string ZelvanLibraryPath() { return OwnCopy(ZELVAN_LIBRARY); }
// This program's copy of a built library that loads libzelvan.so from its
// own folder (libdorvix.so and those made of it), with the core beside it.
inline std::string CopyBesideZelvan(const std::string& built) {
    ZelvanLibraryPath();
    return OwnCopy(built);
}
// The trace "zelvan.log" that copy writes beside itself.
inline std::string ZelvanTracePath() { return LibraryFolder() + "zelvan.log"; }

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
