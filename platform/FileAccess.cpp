#include "platform/FileAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

std::string ReadError(const std::string& path) {
    if (path.empty()) return ErrorText(ENOENT);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ErrorText(errno);
    // A folder opens for reading; reading it is what fails.
    char byte;
    const int error = ::read(fd, &byte, 1) < 0 ? errno : 0;
    ::close(fd);
    return error ? ErrorText(error) : std::string();
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace platform
