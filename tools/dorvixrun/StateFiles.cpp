#include "StateFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/FileReplace.h"

namespace dorvixrun {

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Store(const std::string& path, std::string_view bytes) { return platform::ReplaceFile(path, bytes); }

bool Discard(const std::string& path) { return platform::RemoveFile(path); }

bool Append(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<size_t>(n));
        else
            ok = n < 0 && errno == EINTR;
    }
    return ::close(fd) == 0 && ok;
}

bool RecordFile::Add(const std::vector<CancelRecord>& records) {
    if (records.empty())
        return true;
    return Store(path_, ReadAll(path_) + CancelRecord::Join(records));
}

bool RecordFile::Remove(const CancelRecord& record) {
    return Replace(Without(Records(), {record}));
}

bool RecordFile::Replace(const std::vector<CancelRecord>& records) {
    return records.empty() ? Discard(path_) : Store(path_, CancelRecord::Join(records));
}

}  // namespace dorvixrun
