// Configuration files read once and read again only when they change.
//
// Every operation consults the same few small files (the settings, the code
// tables, the registry store, the library's own settings); a process-wide
// cache keeps their bytes, keyed by path, and checks each use with one stat:
// the bytes are read again when the file's device, inode, size, modification
// or change time differ. So a file edited in place, replaced by a rename,
// removed or made unreadable (chmod changes the change time) is seen at the
// next use, as when every use opened it.
//
// Time stamps are as coarse as the file system's clock (a jiffy on ext4,
// seconds elsewhere): a file written twice within one tick with the same
// size would keep its stamp. Bytes are therefore trusted from the cache only
// once the file's stamps were at least kSettled old when they were read;
// a file changed just before is read again at every use until it settles.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace platform {

// What the file system shows of a file's identity and last change. The
// numbers are as wide as any system gives them (Windows numbers a file
// with 64 bits on a volume of its own serial number).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    timespec modified{};
    timespec changed{};
    bool regular = false;

    bool operator==(const FileStamp& other) const;
    // True when both times lie at least seconds before now (always for 0).
    bool OlderThan(int seconds) const;
};

// The stamp of the file or folder at path (following links); nothing when
// it cannot be examined.
std::optional<FileStamp> StampOf(const std::string& path);

// The stamp of the file at path when it counts as a file to read: there
// (following links), not a folder, and, when it is a regular file, readable
// with the process's effective ids (asked of the kernel without opening it).
std::optional<FileStamp> ReadableStampOf(const std::string& path);

class FileSnapshots {
public:
    // How old, in seconds, a file's stamps must be for its bytes to be kept.
    static constexpr int kSettled = 2;

    // settledSeconds other than kSettled only for tests that set stamps.
    explicit FileSnapshots(int settledSeconds = kSettled) : settled_(settledSeconds) {}
    // At most this many files are kept; the cache starts again beyond.
    static constexpr std::size_t kMaxFiles = 256;

    // The bytes of the file, or null when it is missing or cannot be read.
    // Something other than a regular file (a pipe, a device) is read at
    // every call and never kept.
    std::shared_ptr<const std::string> Read(const std::string& path);

    // Read for a caller that tells a file that is not there from one that
    // cannot be read, with one stat when the file is as it was last read.
    // notThere is 0 when the path names something other than a folder that
    // this process may read (by its effective ids), else why not: the
    // stat's error, EISDIR for a folder, EACCES for a file it may not read.
    // The bytes are then null, as when the read itself fails (errno says
    // why). A file whose stamps are those it had when it was read is
    // readable still: its mode, owner, group and access list all change its
    // change time; only a process that changed its own ids since would be
    // answered differently, and none does so between operations.
    std::shared_ptr<const std::string> ReadExisting(const std::string& path, int& notThere);

    // The cache of this process (the library's configuration is the
    // process's: every API object and program reads the same files).
    static FileSnapshots& OfProcess();

private:
    struct Entry {
        FileStamp stamp;
        std::shared_ptr<const std::string> bytes;
    };

    // The cached bytes of a regular file with that stamp, or null.
    std::shared_ptr<const std::string> Cached(const std::string& path, const FileStamp& stamp);
    // Reads the regular file whose stamp was before, keeping its bytes
    // when it stays unchanged and settled.
    std::shared_ptr<const std::string> ReadAndKeep(const std::string& path, const FileStamp& before);
    // The whole content, read anew (the system's half); null with errno.
    static std::shared_ptr<const std::string> ReadWhole(const std::string& path);

    const int settled_;
    std::shared_mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
};

// What is made of configuration files' bytes (their lines, their pairs),
// made once per version of each file: FileSnapshots hands out the same bytes,
// the same pointer, for as long as a file stays as it was, so a reader of an
// unchanged file gets what was made of it before. Bytes read anew (a file
// that changed, or one too fresh to keep) are made anew.
template <typename Made>
class MadeOfSnapshots {
public:
    template <typename Make>
    std::shared_ptr<const Made> Of(const std::string& path, const std::shared_ptr<const std::string>& bytes,
                                   Make&& make) {
        {
            const std::lock_guard<std::mutex> held(lock_);
            const auto known = entries_.find(path);
            if (known != entries_.end() && known->second.bytes == bytes)
                return known->second.made;
        }
        auto made = std::make_shared<const Made>(make(*bytes));
        const std::lock_guard<std::mutex> held(lock_);
        if (entries_.size() >= FileSnapshots::kMaxFiles)
            entries_.clear();
        entries_[path] = Entry{bytes, made};
        return made;
    }

private:
    struct Entry {
        std::shared_ptr<const std::string> bytes;  // held, so its address is never another file's
        std::shared_ptr<const Made> made;
    };

    std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace platform
