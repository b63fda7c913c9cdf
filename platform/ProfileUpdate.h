// The one way profile-format files (profile files, the registry store) are
// changed: loaded under the write lock, edited, and written back whole only
// when the content changed.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/FileReplace.h"
#include "platform/ProfileText.h"

namespace platform {

// change(ProfileText&) returns false to refuse the edit (nothing is written).
// With createFolder, the folder of a new file is made first. A new file
// gets newFileMode less the umask, or, with exactMode, newFileMode itself.
template <typename Change>
bool UpdateProfileFile(const std::string& path, Change change, bool createFolder = false,
                       unsigned newFileMode = 0666, bool exactMode = false) {
    const std::string file = ResolvedFile(path);
    if (createFolder) {
        const auto folder = std::filesystem::path(file).parent_path();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    FileWriteLock lock(file, newFileMode, exactMode);
    if (!lock.Locked()) return false;
    // Under the lock no other writer is halfway through a replacement: what
    // temporary files are there, a crash left.
    RemoveReplaceLeftovers(file);
    ProfileText text = ProfileText::Load(file);
    const std::string before = text.Serialize();
    if (!change(text)) return false;
    const std::string after = text.Serialize();
    return after == before || ReplaceFile(file, after);
}

}  // namespace platform
