#include "config/IniSearch.h"

#include <array>
#include <cerrno>
#include <filesystem>

#include "config/INI.h"
#include "ri/File.h"

namespace ri {

namespace {

// The current folder, the first place searched.
constexpr const char* kHere = "./";

// Names besides the searched ones whose change can move an answer: the
// folders searched below the current one, its parent and the root, and the
// file that names a folder when nothing is found.
bool MovesAnswers(const std::string& name) { return name == "ini" || name == "it" || name == "itsettings.ini"; }

bool SameFolder(const std::optional<platform::FileStamp>& a, const std::optional<platform::FileStamp>& b) {
    return a && b && a->device == b->device && a->inode == b->inode;
}

// The folders searched, in order; own is the library's folder (none when
// it is not known: that place is then empty and passed over).
std::array<std::string, 5> SearchedFolders(const std::string& root, const std::string& own) {
    return {kHere, "./ini/", "../ini/", root + "it/", own.empty() ? "" : own + "/"};
}

// A link may name a file in a folder nobody watches.
bool LinkOrGone(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return error || !std::filesystem::exists(status) || std::filesystem::is_symlink(status);
}

}  // namespace

std::string IniSearch::Find(const std::string& name) {
    const std::string root = INI::Root();
    const std::string key = name + '\0' + root;
    const std::optional<platform::FileStamp> here = watched_ ? platform::StampOf(kHere) : std::nullopt;
    const std::lock_guard<std::mutex> held(lock_);
    TakeChanges();
    const auto known = answers_.find(key);
    if (known != answers_.end()) {
        const Answer& answer = known->second;
        if (answer.watched ? SameFolder(answer.here, here) : Holds(answer, name, root))
            return answer.folder;
    }
    if (answers_.size() >= platform::FileSnapshots::kMaxFiles) {
        answers_.clear();
        names_.clear();
    }
    Answer answer = Search(name, root);
    answer.here = here;
    answer.watched = answer.watched && here;
    names_.insert(name);
    return (answers_[key] = std::move(answer)).folder;
}

IniSearch& IniSearch::OfProcess() {
    static IniSearch* const search = new IniSearch;  // never destroyed, as FileSnapshots
    return *search;
}

void IniSearch::TakeChanges() {
    bool touched = false;
    changes_.Take([&](const std::string& name) {
        touched = touched || name.empty() || MovesAnswers(name) || names_.count(name) > 0;
    });
    if (touched)
        answers_.clear();
}

bool IniSearch::Holds(const Answer& answer, const std::string& name, const std::string& root) const {
    // A name that is not there is seen at once; no stamp is needed for it.
    for (const auto& folder : answer.without)
        if (File::Exists(folder + name))
            return false;
    if (answer.found) {
        const std::string path = answer.folder + name;
        // A stamp taken in the same tick as a change may not show a later
        // change in that tick (a chmod that makes the file unreadable), so
        // while it is fresh the file is also asked whether it can be read.
        const std::optional<platform::FileStamp> now = platform::StampOf(path);
        return now == answer.found && (now->OlderThan(settled_) || File::Exists(path));
    }
    // Nothing found: the answer is what "itsettings.ini" said, which a
    // rewrite in the tick its stamp was taken might not show.
    const std::optional<platform::FileStamp> settings = platform::StampOf(root + "itsettings.ini");
    return settings == answer.settings && (!settings || settings->OlderThan(settled_));
}

bool IniSearch::WatchFolders(const std::string& root, const std::string& own) {
    // Watched before the search looks, so that a change made while it looks
    // is reported. The parent of the current folder and the root are
    // watched too, so the searched folders below them ("./ini/", "../ini/",
    // "it/") may be missing: their making is seen in the folder above.
    for (const std::string& above : {std::string("../"), root})
        if (!changes_.Watch(above))
            return false;
    for (const auto& folder : SearchedFolders(root, own)) {
        if (folder.empty() || changes_.Watch(folder))
            continue;
        const bool below = folder != kHere && folder != own + "/";
        if (!below || (errno != ENOENT && errno != ENOTDIR))
            return false;
    }
    return true;
}

IniSearch::Answer IniSearch::Search(const std::string& name, const std::string& root) {
    const std::string own = File::GetDllPath();
    Answer answer;
    answer.watched = watched_ && WatchFolders(root, own);
    for (const auto& folder : SearchedFolders(root, own)) {
        if (folder.empty())
            continue;
        if ((answer.found = platform::ReadableStampOf(folder + name))) {
            answer.folder = folder;
            if (LinkOrGone(folder + name))
                answer.watched = false;
            return answer;
        }
        answer.without.push_back(folder);
    }
    const std::string settings = root + "itsettings.ini";
    answer.settings = platform::StampOf(settings);
    // The folder it names is not searched, so nothing there is watched.
    if (answer.settings && LinkOrGone(settings))
        answer.watched = false;
    const std::string path = answer.settings ? INI(settings).GetStr("Settings", "Path", "") : "";
    answer.folder = path.empty() ? root : path + "/";
    return answer;
}

}  // namespace ri
