// Windows has no watch that fits this contract's single cheap read, so no
// folder is watched: callers fall back to looking at the folders each time.
#include "platform/FolderChanges.h"

#include <cerrno>

namespace platform {

FolderChanges::FolderChanges() = default;

FolderChanges::~FolderChanges() = default;

bool FolderChanges::Watch(const std::string&) {
    errno = EOPNOTSUPP;
    return false;
}

void FolderChanges::Take(const std::function<void(const std::string& name)>&) {}

void FolderChanges::OwnQueue() {}

}  // namespace platform
