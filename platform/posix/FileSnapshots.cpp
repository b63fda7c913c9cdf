/*
 * Takes stat snapshots of files as FileStamp values (device, inode, size, modification and
 * status-change times, and whether the file is regular) and reads whole files for FileSnapshots.
 * ReadExisting stats a path once and refuses missing paths and folders with an errno-style code.
 * It reads non-regular files straight through. For a regular file it first offers the stamp to
 * Cached, then checks read access and hands the same stamp to ReadAndKeep.
 */
#include "platform/FileSnapshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <iterator>

namespace platform {

namespace {

FileStamp StampOf(const struct stat& facts) {
    FileStamp stamp;
    stamp.device = facts.st_dev;
    stamp.inode = facts.st_ino;
    stamp.size = facts.st_size;
    stamp.modified = facts.st_mtim;
    stamp.changed = facts.st_ctim;
    stamp.regular = S_ISREG(facts.st_mode);
    return stamp;
}

}  // namespace

// Both times must be older than the limit, and a zero or negative age counts every stamp as old.
// For example, seconds 5 at now 1000 gives limit 995, so a file modified at 990 but changed at 996
// is not older.
bool FileStamp::OlderThan(int seconds) const {
    if (seconds <= 0)
        return true;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t limit = now.tv_sec - seconds;
    return modified.tv_sec < limit && changed.tv_sec < limit;
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat facts{};
    if (::stat(path.c_str(), &facts) != 0)
        return std::nullopt;
    return StampOf(facts);
}

std::optional<FileStamp> ReadableStampOf(const std::string& path) {
    struct stat facts{};
    // Folders count as absent. Other non-regular files such as devices or pipes skip the access
    // check and still get a stamp.
    if (::stat(path.c_str(), &facts) != 0 || S_ISDIR(facts.st_mode))
        return std::nullopt;
    if (S_ISREG(facts.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        return std::nullopt;
    return StampOf(facts);
}

std::shared_ptr<const std::string> FileSnapshots::ReadExisting(const std::string& path, int& notThere) {
    struct stat facts{};
    if (::stat(path.c_str(), &facts) != 0) {
        notThere = errno;
        return nullptr;
    }
    if (S_ISDIR(facts.st_mode)) {
        notThere = EISDIR;
        return nullptr;
    }
    // Once the path is known to exist the code is cleared, so a non-regular file that then fails
    // to read gives null with notThere still 0.
    notThere = 0;
    if (!S_ISREG(facts.st_mode))
        return ReadWhole(path);
    // The stamp comes from the stat call above, so it describes the file as it was before anything
    // was read.
    const FileStamp before = StampOf(facts);
    if (auto bytes = Cached(path, before))
        return bytes;
    // Asked of the kernel without opening the file, as ri::File::Exists does.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
        notThere = errno;
        return nullptr;
    }
    return ReadAndKeep(path, before);
}

std::shared_ptr<const std::string> FileSnapshots::ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    // The iterators read to end of file. Reaching the end sets eof and fail, which are expected,
    // so only bad() marks a real read error.
    auto bytes = std::make_shared<std::string>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return nullptr;
    return bytes;
}


}  // namespace platform
