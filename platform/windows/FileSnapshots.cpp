#include "platform/FileSnapshots.h"

#include "platform/windows/Win32Files.h"

#include <cerrno>

namespace platform {

namespace {

// What was found at a path: its stamp, and whether it is a folder.
struct Looked {
    FileStamp stamp;
    bool folder = false;
};

// The stamp of the file or folder at path, links followed; false with errno
// when it cannot be examined. A device or a pipe has a stamp of zeros that
// is no regular file's.
bool LookAt(const std::string& path, Looked& looked) {
    const win32::Handle handle = win32::OpenPath(path, FILE_READ_ATTRIBUTES);
    if (!handle.Valid())
        return false;
    win32::OpenFileFacts facts;
    if (!win32::FactsOf(handle.Get(), facts))
        return false;
    looked = Looked{};
    if (!facts.onDisk)
        return true;
    looked.folder = facts.folder;
    looked.stamp.device = facts.volume;
    looked.stamp.inode = facts.index;
    looked.stamp.size = std::int64_t(facts.size);
    looked.stamp.modified = win32::TimeOf(facts.written);
    looked.stamp.changed = win32::TimeOf(facts.changed);
    looked.stamp.regular = !facts.folder;
    return true;
}

// Whether the file may be read by this process (its access list decides,
// which only an open tells); errno says why not.
bool MayRead(const std::string& path) {
    return win32::OpenPath(path, GENERIC_READ).Valid();
}

}  // namespace

bool FileStamp::OlderThan(int seconds) const {
    if (seconds <= 0)
        return true;
    const std::int64_t limit = win32::UnixNow() - seconds;
    return std::int64_t(modified.tv_sec) < limit && std::int64_t(changed.tv_sec) < limit;
}

std::optional<FileStamp> StampOf(const std::string& path) {
    Looked looked;
    if (!LookAt(path, looked))
        return std::nullopt;
    return looked.stamp;
}

std::optional<FileStamp> ReadableStampOf(const std::string& path) {
    Looked looked;
    if (!LookAt(path, looked) || looked.folder)
        return std::nullopt;
    if (looked.stamp.regular && !MayRead(path))
        return std::nullopt;
    return looked.stamp;
}

std::shared_ptr<const std::string> FileSnapshots::ReadExisting(const std::string& path, int& notThere) {
    Looked looked;
    if (!LookAt(path, looked)) {
        notThere = errno;
        return nullptr;
    }
    if (looked.folder) {
        notThere = EISDIR;
        return nullptr;
    }
    notThere = 0;
    if (!looked.stamp.regular)
        return ReadWhole(path);
    if (auto bytes = Cached(path, looked.stamp))
        return bytes;
    if (!MayRead(path)) {
        notThere = errno;
        return nullptr;
    }
    return ReadAndKeep(path, looked.stamp);
}

std::shared_ptr<const std::string> FileSnapshots::ReadWhole(const std::string& path) {
    // Opened with every sharing mode: a reader never keeps a writer from
    // replacing the file.
    const win32::Handle handle = win32::OpenPath(path, GENERIC_READ);
    if (!handle.Valid())
        return nullptr;
    auto bytes = std::make_shared<std::string>();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle.Get(), buffer, sizeof buffer, &got, nullptr)) {
            // A pipe whose writer is gone has ended.
            if (GetLastError() == ERROR_BROKEN_PIPE)
                break;
            win32::Failed();
            return nullptr;
        }
        if (got == 0)
            break;
        bytes->append(buffer, got);
    }
    return bytes;
}


}  // namespace platform
