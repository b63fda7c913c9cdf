// Initialisation files.
//
// ri::INI: one initialisation file in the profile format (sections in square
// brackets, name=value lines), read and written through the profile
// functions (platform/ProfileFile.h), plus ReadIniFile, a parser of its own,
// and IniPath, the one search for such files by name.
//
// The drive root of the search (the "c:/" of the original installation) is
// /etc/orvan/; the environment variable ORVAN_ROOT, when set and not empty,
// names another root folder (used by tests and by installations elsewhere).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class ProfileText;
}

namespace ri {

class INI {
public:
    struct Data {
        std::string name;
        std::string value;
    };
    using DataList = std::vector<Data>;

    // The file as given (no search); it may be empty.
    explicit INI(const std::string& file);
    // The file found by IniPath for name.
    explicit INI(const char* name);

    // The file as it reads now, held: GetStr, GetInt and the reads built on
    // them answer from the copy's one reading of the file, so that several
    // values read together cost one look at it. Writes and the other reads
    // still go to the file.
    INI Held() const;

    void SetFileName(const std::string& file);
    std::string GetFileName() const;

    // The value of key in section, cut to 1022 bytes; def when the file,
    // section or key is missing, or when section or key is empty.
    std::string GetStr(const std::string& section, const std::string& key, const std::string& def) const;
    // The leading decimal digits of the value; def when missing or empty names.
    int GetInt(const std::string& section, const std::string& key, long def) const;
    // The same in section "Settings".
    std::string GetMainStr(const std::string& key, const std::string& def) const;
    int GetMainInt(const std::string& key, long def) const;
    // [Settings] DataPath as a folder ending in "/"; empty when not set. It
    // holds the library's own files (the trace "zelvan.log", the terminal-id
    // file "jl.txt"), which otherwise lie beside the library: on an
    // installed system a folder the cash register cannot write.
    std::string GetDataPath() const;

    // Writes key=value, creating the file, section and key as needed.
    // Nothing is written for an empty section or key.
    void SetStr(const std::string& section, const std::string& key, const std::string& value);
    void SetInt(const std::string& section, const std::string& key, long value);
    void SetMainStr(const std::string& key, const std::string& value);
    void SetMainInt(const std::string& key, long value);

    // Appends the section's name=value lines to out (out is not cleared):
    // lines that are empty, start with ";" or "#", or have no name before
    // "=" are skipped. Nothing happens when out is null or section empty.
    void GetSection(const std::string& section, DataList* out) const;
    // Replaces out with the names of all sections, in file order.
    void GetSections(std::vector<std::string>* out) const;

    // Parses the file into the section map (its own parser: lines stripped of
    // blanks, "#"/";" comments skipped, "[name]" switches section, name=value
    // lines appended, untrimmed, under the current non-empty section).
    void ReadIniFile();
    const std::map<std::string, DataList>& Sections() const { return sections_; }

    // Finds name in, in this order: the current directory, "./ini/",
    // "../ini/", root + "it/", the folder of this library's own module; else
    // the folder named by [Settings] Path of root + "itsettings.ini"; else
    // root. Returns the path; dir (when not null) receives its folder.
    static std::string IniPath(const std::string& name, std::string* dir = nullptr);
    // The root folder of the search, ending in "/".
    static std::string Root();

private:
    std::string file_;
    std::shared_ptr<const platform::ProfileText> held_;  // Held(): the reading answered from
    std::map<std::string, DataList> sections_;
};

}  // namespace ri
