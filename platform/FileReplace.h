// Safe rewriting of small files that several processes share (profile files,
// the registry store): writers hold an exclusive advisory lock on the file
// and replace it whole (temporary file in the same folder, fsync, rename,
// fsync of the folder). Readers take no lock: at any moment they see either
// the old or the new file, never a half-written one, even after a crash.
//
// Modes of new files: settings are readable by every user, the registry
// store by the installation's group (kRegistryFileMode). What operations
// leave (receipts, results, logs, traces, exchange and state files) may
// carry payment data and is kept from other users: read and written by its
// owner and group only. Data files and folders are made with exactly these
// modes whatever the umask: a till's users share them through their group,
// and one user's umask must not lock the next one out of a folder or leave
// it unable to replace a result file. Folders made for data carry the setgid
// bit, so that what is made in them belongs to the folder's group. Files
// that exist keep their mode.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The error of SameSizeFile::Sync when its name has come to give another
// file. Windows' C library has no number for it: one its own list leaves
// free stands in there.
// The Windows API names a function of its own ReplaceFile through a macro,
// which would rename ours where its header came first.
#ifdef ReplaceFile
#undef ReplaceFile
#endif

#ifndef ESTALE
#define ESTALE 141
#endif

namespace platform {

constexpr unsigned kSettingsFileMode = 0644;
// The registry store names the libraries every program loads: written by
// its owner only, read by the installation's group, by nobody else.
constexpr unsigned kRegistryFileMode = 0640;
constexpr unsigned kDataFileMode = 0660;
constexpr unsigned kDataFolderMode = 0770;

// The file a path finally names: symbolic links resolved, so a rewrite
// replaces the file and not the link. The path itself when it does not exist.
std::string ResolvedFile(const std::string& path);

// ResolvedFile, and what stat says of the file it names: one look at the
// name when it is no link. False, with errno, when the file cannot be
// examined (ENOENT: missing); file is set either way.
bool ExamineResolvedFile(const std::string& path, std::string& file, struct stat& facts);

// Whether taking a lock waits for its holder to let it go.
enum class LockWait { Wait, DontWait };

// Exclusive flock on the file, created empty when missing. Because writers
// replace the file by rename, the lock is taken again whenever the path has
// come to name another file while we waited for it.
class FileWriteLock {
public:
    // A missing file is created with newFileMode, less the umask; with
    // exactMode, with newFileMode whatever the umask. With DontWait a lock
    // that another holds is not waited for: Locked() is then false, errno
    // EWOULDBLOCK (a process that keeps a file for itself while it runs).
    explicit FileWriteLock(const std::string& path, unsigned newFileMode = 0666, bool exactMode = false,
                           LockWait wait = LockWait::Wait);
    ~FileWriteLock();
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;

    bool Locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// How far a write must have gone when it returns. Synced: through to the
// disk, so it survives a power cut (fsync of the file and of its folder).
// Unsynced: as far as a crash of the process is concerned only; the system
// writes it back in its own time, and SyncFile makes it durable later.
enum class Durability { Synced, Unsynced };

// Replaces the file with bytes atomically; false when any step fails (the
// old file then stays as it was; errno tells why). A replaced file keeps its
// mode; a new one gets newFileMode (FileWriteLock, taken first, creates it
// with the umask applied instead). Unsynced, a killed process leaves the old
// file or the new one all the same, but a power cut may take the
// replacement back.
bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned newFileMode = kSettingsFileMode,
                 Durability durability = Durability::Synced);
// The same for a file the caller has just examined (ExamineResolvedFile):
// old holds its facts, or is null when it is missing.
bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned newFileMode, Durability durability,
                 const struct stat* old);

// Makes the file's content and its name in the folder durable (fsync of the
// file, then of its folder); false with errno when a step fails.
bool SyncFile(const std::string& path);
// SyncFile of ResolvedFile(path): through a link, the file it names and
// that file's folder.
bool SyncResolvedFile(const std::string& path);

// Writes bytes over an existing regular file of exactly their size in one
// write, Synced with fdatasync. The file keeps its size and its blocks, so
// only the data has to reach the disk, and bytes within one disk sector
// reach it whole or not at all; a killed process leaves the old bytes or the
// new ones. False, with errno, when the file is missing, is no regular file,
// is of another size, or a step fails: the caller then replaces it.
bool OverwriteSameSize(const std::string& path, std::string_view bytes,
                       Durability durability = Durability::Synced);

// OverwriteSameSize, and also into an existing empty regular file (one
// emptied earlier to be written later): one write either way, so a killed
// process leaves the file as it was or whole. False, with errno, when the
// file is missing, is no regular file, holds bytes of another size, or a
// step fails: the caller then replaces it.
bool OverwriteSameSizeOrEmpty(const std::string& path, std::string_view bytes,
                              Durability durability = Durability::Synced);

// One small file written over in place at several moments (a state byte),
// through one descriptor kept open from one write to the next, which spares
// opening and examining it again. Before each later write the name is
// looked up once more: when it names another file by then (replaced,
// removed), that one is opened anew, so the bytes always go to the file the
// name gives at that moment, as with OverwriteSameSize.
class SameSizeFile {
public:
    SameSizeFile() = default;
    ~SameSizeFile() { Close(); }
    SameSizeFile(const SameSizeFile&) = delete;
    SameSizeFile& operator=(const SameSizeFile&) = delete;

    // OverwriteSameSize (with orEmpty OverwriteSameSizeOrEmpty); with keep,
    // the descriptor stays open for the next write, else it is closed.
    bool Overwrite(const std::string& path, std::string_view bytes, Durability durability, bool keep,
                   bool orEmpty = false);
    // SyncFile of the file held, while path still gives it: true when it
    // was made durable, false (errno ESTALE) when nothing is held for path
    // any more, or with errno when a step failed.
    bool Sync(const std::string& path);
    void Close();

private:
    // True when a descriptor is held for path and path still gives its file.
    bool Holds(const std::string& path, struct stat& named) const;

    int fd_ = -1;
    std::string path_;
    // The held file's identity, as wide as any system numbers files.
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

// Deletes the temporary files that replacements of this file left when
// they were cut off before their rename (a crash, a kill): regular files of
// our own user in the file's folder whose names are exactly those that
// ReplaceFile gives them. Nothing else is touched, nor the temporary file
// of a replacement this process is making at the moment (another thread's).
// Only for a file that no other process is replacing at the same moment.
// Returns how many went.
int RemoveReplaceLeftovers(const std::string& path);
// The same for several files, each folder read once.
int RemoveReplaceLeftovers(const std::vector<std::string>& paths);
// The same, once per process for each path: leftovers come from a process
// that died in the middle of a replacement, so those of the processes before
// this one go at its first call, and a process that is still running leaves
// none (its own replacements end in a rename or in removing their temporary
// file). Each later call for the same path costs no look at the folder.
// With resolveLinks, the leftovers of the file a link names (ResolvedFile).
int RemoveReplaceLeftoversOnce(const std::vector<std::string>& paths, bool resolveLinks);

// Deletes the file and flushes its folder, so that the deletion too survives
// a power cut. True when the file is gone, also when it was never there.
bool RemoveFile(const std::string& path);

// Writes bytes into a data file, emptied first or appended to (append),
// creating it with exactly kDataFileMode; a plain write for logs and spools, without
// a lock or a flush. False when the file cannot be opened or written.
bool WriteDataFile(const std::string& path, std::string_view bytes, bool append);

// Creates the file empty with exactly kDataFileMode when nothing bears its
// name yet;
// what does is left alone. For data files that a standard stream opens,
// which would create them readable by every user.
void CreateDataFile(const std::string& path);

// Creates one folder for data with exactly mode less other users' rights
// (and with the owner's, who must write there), plus the setgid bit,
// whatever the umask. True when it was made; false also when something
// bears its name already.
bool MakeDataFolder(const std::string& path, unsigned mode = kDataFolderMode);

// openat with flags, creating the file when it is missing: a file made here
// gets exactly mode, whatever the umask; one that exists is opened as it is.
// A descriptor, or -1 with errno.
int OpenCreating(int folder, const char* path, int flags, unsigned mode = kDataFileMode);

// Creates the folder and those missing above it, each with exactly mode
// whatever the umask; folders that exist keep theirs. False, with errno,
// when one cannot be made (or something else than a folder bears a name).
bool MakeFoldersExactly(const std::string& path, unsigned mode);

// Gives the regular file exactly mode whatever the umask: with create, a
// missing one is made empty with it. For a file whose mode guards what it
// holds (a journal of payments) and that another library creates or
// reopens. False, with errno, when it cannot (ENOENT: missing and create
// not asked).
bool SetFileModeExactly(const std::string& path, unsigned mode, bool create);

}  // namespace platform
