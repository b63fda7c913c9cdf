// The search of ri::INI::IniPath, done once per name and place (the
// current folder by its identity, not its name) and done again only when it
// could now end elsewhere.
//
// A search looks at folders in turn. Its answer stands while every folder
// it looked at and the file it found keep their stamps (adding, removing or
// renaming a file changes its folder's; chmod changes the file's), and so
// does the "itsettings.ini" it read when it found nothing. As with
// platform::FileSnapshots, an answer is kept only when those stamps had
// settled: a search among folders changed just before is done again.
#pragma once

#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/FileSnapshots.h"

namespace ri {

class IniSearch {
public:
    // settledSeconds other than FileSnapshots::kSettled only for tests.
    explicit IniSearch(int settledSeconds = platform::FileSnapshots::kSettled) : settled_(settledSeconds) {}

    // The folder (ending in "/") where name is found, or where it belongs
    // when it is nowhere, in the order of ri::INI::IniPath.
    std::string Find(const std::string& name);

    // The search of this process (the configuration is the process's).
    static IniSearch& OfProcess();

private:
    using Witnesses = std::vector<std::pair<std::string, std::optional<platform::FileStamp>>>;
    struct Answer {
        std::string folder;
        Witnesses witnesses;
    };

    // The current folder, the first place searched.
    static constexpr const char* kHere = "./";
    // here: the stamp of kHere, just taken.
    static bool Unchanged(const Witnesses& witnesses, const std::optional<platform::FileStamp>& here);
    // The search itself, noting what it looked at.
    static std::string Search(const std::string& name, const std::string& root, Witnesses& witnesses);

    const int settled_;
    std::shared_mutex lock_;
    std::unordered_map<std::string, Answer> answers_;
};

}  // namespace ri
