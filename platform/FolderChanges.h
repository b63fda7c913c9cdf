// What happened in a few folders, as the kernel reports it (inotify): a
// cache of what those folders hold stays right while nothing that touches
// it happened there, and asking costs one read, however many folders and
// names the cache covers.
#pragma once

#include <functional>
#include <string>

namespace platform {

class FolderChanges {
public:
    FolderChanges();
    ~FolderChanges();
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;

    // Watches the folder (links followed) for names made, removed, renamed,
    // written or given other rights in it, and for changes of the folder
    // itself; watching it again costs nothing more. False, with errno, when
    // it cannot be watched: missing (ENOENT, ENOTDIR), on a file system that
    // changes elsewhere too (a network one: EOPNOTSUPP), no watches left,
    // or none at all on this system.
    bool Watch(const std::string& folder);

    // Hands each change reported since the last call to changed: the name
    // it concerns in its folder, or an empty name when it concerns a watched
    // folder itself or when changes were lost (the kernel's queue ran over,
    // or this process is a fork's child, which watches anew for itself).
    // Not safe to call from two threads at once.
    void Take(const std::function<void(const std::string& name)>& changed);

private:
    // In a child of a fork, a queue of its own instead of the parent's.
    void OwnQueue();

    int fd_ = -1;
    unsigned forks_ = 0;
    bool lost_ = false;
};

}  // namespace platform
