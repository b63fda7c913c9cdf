#include "platform/AppendFile.h"

#include "platform/FileReplace.h"

#include <fcntl.h>

#include <cerrno>

namespace platform {

bool AppendFile::Open(const std::string& path, bool empty) {
    Close();
    // Opened for appending only: the system puts every write at the end of
    // the file as one piece, also beside other processes' writes.
    fd_ = Descriptor(OpenCreating(-1, path.c_str(), _O_WRONLY | _O_APPEND | (empty ? _O_TRUNC : 0)));
    if (!fd_.Valid()) {
        lastError_ = errno;
        return false;
    }
    return true;
}

}  // namespace platform
