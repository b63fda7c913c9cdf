#include "config/IniSearch.h"

#include <mutex>

#include "config/INI.h"
#include "ri/File.h"

namespace ri {

std::string IniSearch::Find(const std::string& name) {
    const std::string root = INI::Root();
    // The first three folders are relative to the current one, which the
    // answer is kept for: the folder itself (its device and inode), from the
    // same look that gives its stamp, the first witness of every search.
    const std::optional<platform::FileStamp> here = platform::StampOf("./");
    const std::string key = name + '\0' + root + '\0' +
                            (here ? std::to_string(here->device) + ':' + std::to_string(here->inode) : "");
    {
        std::shared_lock<std::shared_mutex> reading(lock_);
        const auto known = answers_.find(key);
        if (known != answers_.end() && Unchanged(known->second.witnesses, here))
            return known->second.folder;
    }
    Answer answer;
    answer.folder = Search(name, root, answer.witnesses);
    bool settled = true;
    for (const auto& [path, stamp] : answer.witnesses)
        settled = settled && (!stamp || stamp->OlderThan(settled_));
    std::unique_lock<std::shared_mutex> writing(lock_);
    if (settled) {
        if (answers_.size() >= platform::FileSnapshots::kMaxFiles)
            answers_.clear();
        answers_[key] = answer;
    } else {
        answers_.erase(key);
    }
    return answer.folder;
}

IniSearch& IniSearch::OfProcess() {
    static IniSearch* const search = new IniSearch;  // never destroyed, as FileSnapshots
    return *search;
}

bool IniSearch::Unchanged(const Witnesses& witnesses, const std::optional<platform::FileStamp>& here) {
    for (const auto& [path, stamp] : witnesses)
        if ((path == kHere ? here : platform::StampOf(path)) != stamp)
            return false;
    return true;
}

std::string IniSearch::Search(const std::string& name, const std::string& root, Witnesses& witnesses) {
    const std::string own = File::GetDllPath();
    const std::string folders[] = {kHere, "./ini/", "../ini/", root + "it/", own.empty() ? "" : own + "/"};
    for (const auto& folder : folders) {
        if (folder.empty())
            continue;
        witnesses.emplace_back(folder, platform::StampOf(folder));
        if (File::Exists(folder + name)) {
            witnesses.emplace_back(folder + name, platform::StampOf(folder + name));
            return folder;
        }
    }
    const std::string settings = root + "itsettings.ini";
    witnesses.emplace_back(settings, platform::StampOf(settings));
    const std::string path = INI(settings).GetStr("Settings", "Path", "");
    return path.empty() ? root : path + "/";
}

}  // namespace ri
