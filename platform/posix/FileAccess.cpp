#include "platform/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

std::string FolderWriteError(const std::string& folder) {
    // The rights of the effective user and groups, as an open or an unlink
    // would meet them.
    if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return ErrorText(errno);
    return {};
}

std::optional<char> FirstByte(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char byte = 0;
    ssize_t n;
    do
        n = ::read(fd, &byte, 1);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == 1 ? std::optional<char>(byte) : std::nullopt;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& error) {
    // O_NONBLOCK: a pipe or a device is refused below without its open or
    // its first read waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = ErrorText(errno);
        return std::nullopt;
    }
    struct stat facts{};
    std::optional<std::string> content;
    if (::fstat(fd, &facts) != 0) {
        error = ErrorText(errno);
    } else if (!S_ISREG(facts.st_mode)) {
        error = "not a regular file";
    } else if (std::uint64_t(facts.st_size) > maxBytes) {
        error = "larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        // The file may grow meanwhile: never more than maxBytes are taken.
        std::string bytes(maxBytes + 1, '\0');
        std::size_t got = 0;
        int readError = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) readError = errno;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        if (readError) {
            error = ErrorText(readError);
        } else if (got > maxBytes) {
            error = "larger than " + std::to_string(maxBytes) + " bytes";
        } else {
            bytes.resize(got);
            content = std::move(bytes);
        }
    }
    ::close(fd);
    return content;
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace platform
