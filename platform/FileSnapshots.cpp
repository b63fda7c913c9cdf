// The cache of file contents, the same on every platform; how a file is
// stamped and read is the system's half.
#include "platform/FileSnapshots.h"

namespace platform {

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size && regular == other.regular &&
           SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

std::shared_ptr<const std::string> FileSnapshots::Read(const std::string& path) {
    const std::optional<FileStamp> before = StampOf(path);
    if (!before)
        return nullptr;
    if (!before->regular)
        return ReadWhole(path);
    if (auto bytes = Cached(path, *before))
        return bytes;
    return ReadAndKeep(path, *before);
}

std::shared_ptr<const std::string> FileSnapshots::ReadAndKeep(const std::string& path, const FileStamp& before) {
    auto bytes = ReadWhole(path);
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

std::shared_ptr<const std::string> FileSnapshots::Cached(const std::string& path, const FileStamp& stamp) {
    std::shared_lock<std::shared_mutex> reading(lock_);
    const auto found = entries_.find(path);
    if (found != entries_.end() && found->second.stamp == stamp)
        return found->second.bytes;
    return nullptr;
}

FileSnapshots& FileSnapshots::OfProcess() {
    // Never destroyed: libraries and static objects may read configuration
    // while the process ends.
    static FileSnapshots* const snapshots = new FileSnapshots;
    return *snapshots;
}

}  // namespace platform
