// What a test needs to see the modes of the files the system creates: the
// process's umask set for the life of an object, and the files and folders
// under a folder with their permission bits.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

// Sets the process's umask for the life of the object (tests run one to a
// process, so no other test sees it).
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// The permission bits (07777) of a path, symbolic links not followed; -1
// when it is not there.
inline int ModeOf(const std::string& path) {
    struct stat facts{};
    if (::lstat(path.c_str(), &facts) != 0) return -1;
    return int(facts.st_mode & 07777);
}

// Every file and folder below the folder (not the folder itself), with its
// permission bits, by path.
inline std::map<std::string, int> ModesBelow(const std::string& folder) {
    std::map<std::string, int> modes;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        modes[it->path().string()] = ModeOf(it->path().string());
    return modes;
}

}  // namespace testsupport
