#include "platform/FileSnapshots.h"

#include "platform/windows/Win32Files.h"

#include <cerrno>

namespace platform {

namespace {

bool SameSnapshotTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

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

std::shared_ptr<const std::string> ReadWholeFile(const std::string& path) {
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

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size && regular == other.regular &&
           SameSnapshotTime(modified, other.modified) && SameSnapshotTime(changed, other.changed);
}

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

std::shared_ptr<const std::string> FileSnapshots::Read(const std::string& path) {
    const std::optional<FileStamp> before = StampOf(path);
    if (!before)
        return nullptr;
    if (!before->regular)
        return ReadWholeFile(path);
    if (auto bytes = Cached(path, *before))
        return bytes;
    return ReadAndKeep(path, *before);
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
        return ReadWholeFile(path);
    if (auto bytes = Cached(path, looked.stamp))
        return bytes;
    if (!MayRead(path)) {
        notThere = errno;
        return nullptr;
    }
    return ReadAndKeep(path, looked.stamp);
}

std::shared_ptr<const std::string> FileSnapshots::Cached(const std::string& path, const FileStamp& stamp) {
    std::shared_lock<std::shared_mutex> reading(lock_);
    const auto found = entries_.find(path);
    if (found != entries_.end() && found->second.stamp == stamp)
        return found->second.bytes;
    return nullptr;
}

std::shared_ptr<const std::string> FileSnapshots::ReadAndKeep(const std::string& path, const FileStamp& before) {
    auto bytes = ReadWholeFile(path);
    // Kept only when the file did not change while it was read and its
    // stamps are old enough to show the next change.
    const std::optional<FileStamp> after = StampOf(path);
    std::unique_lock<std::shared_mutex> writing(lock_);
    if (bytes && after && *after == before && before.OlderThan(settled_)) {
        if (entries_.size() >= kMaxFiles)
            entries_.clear();
        entries_[path] = Entry{before, bytes};
    } else {
        entries_.erase(path);
    }
    return bytes;
}

FileSnapshots& FileSnapshots::OfProcess() {
    // Never destroyed: libraries and static objects may read configuration
    // while the process ends.
    static FileSnapshots* const snapshots = new FileSnapshots;
    return *snapshots;
}

}  // namespace platform
