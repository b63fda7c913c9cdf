// What a file opened inside its folder is on every system.
#include "platform/FolderFile.h"

#include <cerrno>

namespace platform {

bool FolderFile::Close() {
    if (fd_.Close()) return true;
    error_ = errno;
    return false;
}

}  // namespace platform
