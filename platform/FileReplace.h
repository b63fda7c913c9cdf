// Safe rewriting of small files that several processes share (profile files,
// the registry store): writers hold an exclusive advisory lock on the file
// and replace it whole (temporary file in the same folder, fsync, rename,
// fsync of the folder). Readers take no lock: at any moment they see either
// the old or the new file, never a half-written one, even after a crash.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The file a path finally names: symbolic links resolved, so a rewrite
// replaces the file and not the link. The path itself when it does not exist.
std::string ResolvedFile(const std::string& path);

// Exclusive flock on the file, created empty when missing. Because writers
// replace the file by rename, the lock is taken again whenever the path has
// come to name another file while we waited for it.
class FileWriteLock {
public:
    explicit FileWriteLock(const std::string& path);
    ~FileWriteLock();
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;

    bool Locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Replaces the file with bytes atomically; false when any step fails (the
// old file then stays as it was). A replaced file keeps its mode; a new one
// gets 0644 (FileWriteLock, taken first, creates it with the umask instead).
bool ReplaceFile(const std::string& path, std::string_view bytes);

// Deletes the file and flushes its folder, so that the deletion too survives
// a power cut. True when the file is gone, also when it was never there.
bool RemoveFile(const std::string& path);

// Appends bytes to the file, creating it (0644 less the umask) when
// missing; a plain append for logs and spools, without a lock or a flush.
// False when the file cannot be opened or written.
bool AppendFile(const std::string& path, std::string_view bytes);

}  // namespace platform
