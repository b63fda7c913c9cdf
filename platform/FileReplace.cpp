// What replacing and rewriting files is on every system.
#include "platform/FileReplace.h"

#include <unistd.h>

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform {

int RemoveReplaceLeftovers(const std::string& path) {
    return RemoveReplaceLeftovers(std::vector<std::string>{path});
}

void SameSizeFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
}

int RemoveReplaceLeftoversOnce(const std::vector<std::string>& paths, bool resolveLinks) {
    static std::mutex lock;
    static auto* const listed = new std::unordered_set<std::string>;  // never destroyed, as the files in use
    std::vector<std::string> fresh;
    {
        const std::lock_guard<std::mutex> guard(lock);
        // A bound for a process that names ever new files: listing again
        // costs a look at the folder, nothing else.
        if (listed->size() >= 1024)
            listed->clear();
        for (const std::string& path : paths)
            if (!path.empty() && listed->insert(path).second)
                fresh.push_back(path);
    }
    if (resolveLinks)
        for (std::string& path : fresh)
            path = ResolvedFile(path);
    return fresh.empty() ? 0 : RemoveReplaceLeftovers(fresh);
}

}  // namespace platform
