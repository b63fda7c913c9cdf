// The search of ri::INI::IniPath, done once per name and done again only
// when it could now end elsewhere.
//
// A search looks for the name in folders in turn and ends at the first
// folder that holds it as a file to read (ri::File::Exists), or, when none
// does, at the folder "itsettings.ini" names. The folders it looks at, the
// folders above the ones that are missing and the root are watched
// (platform::FolderChanges): while nothing happens there to a name searched
// for, to "ini", "it" or "itsettings.ini", or to a watched folder itself,
// every answer stands, and keeping them costs one look at the current folder
// (the first folders are relative to it) and one read of the changes.
//
// Where folders cannot be watched, a kept answer is checked by looking at
// the same names again: each folder before the one it ended at must still
// not hold the name, and the file it found must keep its stamp (or, while
// that stamp is too fresh to trust, still be there to read); an answer from
// "itsettings.ini" stands while that file keeps a settled stamp, as
// platform::FileSnapshots keeps bytes.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/FileSnapshots.h"
#include "platform/FolderChanges.h"

namespace ri {

class IniSearch {
public:
    // settledSeconds other than FileSnapshots::kSettled only for tests;
    // watched false only for tests of the answers checked by looking.
    explicit IniSearch(int settledSeconds = platform::FileSnapshots::kSettled, bool watched = true)
        : settled_(settledSeconds), watched_(watched) {}

    // The folder (ending in "/") where name is found, or where it belongs
    // when it is nowhere, in the order of ri::INI::IniPath.
    std::string Find(const std::string& name);

    // The search of this process (the configuration is the process's).
    static IniSearch& OfProcess();

private:
    struct Answer {
        std::string folder;
        // The current folder it was found from (device, inode).
        std::optional<platform::FileStamp> here;
        // Every folder it depends on is watched.
        bool watched = false;
        // The folders that did not hold the name, in the order searched.
        std::vector<std::string> without;
        // The file found, in the folder answered.
        std::optional<platform::FileStamp> found;
        // When nothing was found: the stamp of "itsettings.ini" (none when
        // it was not there).
        std::optional<platform::FileStamp> settings;
    };

    // Forgets every answer a change reported since the last call may touch.
    void TakeChanges();
    bool Holds(const Answer& answer, const std::string& name, const std::string& root) const;
    Answer Search(const std::string& name, const std::string& root);
    // Watches what a search of root depends on; false when any of it
    // cannot be watched.
    bool WatchFolders(const std::string& root, const std::string& own);

    const int settled_;
    const bool watched_;
    std::mutex lock_;
    platform::FolderChanges changes_;
    std::unordered_map<std::string, Answer> answers_;
    std::unordered_set<std::string> names_;  // the names answers were searched for
};

}  // namespace ri
