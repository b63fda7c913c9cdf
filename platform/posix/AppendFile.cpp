/*
 * Opens a file for appending (every write lands at its end), emptied first when asked, and keeps
 * errno when the open fails.
 */
#include "platform/AppendFile.h"

#include <cerrno>

#include <fcntl.h>

#include "platform/FileReplace.h"

namespace platform {

bool AppendFile::Open(const std::string& path, bool empty) {
    // Reopening closes the earlier descriptor first.
    Close();
    fd_ = Descriptor(OpenCreating(AT_FDCWD, path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (empty ? O_TRUNC : 0)));
    if (!fd_.Valid()) {
        lastError_ = errno;
        return false;
    }
    return true;
}

}  // namespace platform
