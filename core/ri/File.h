// File helpers: existence, deletion, whole-file writes, path splitting,
// folder chains, line reading and time-ordered folder listings.
// Path helpers treat "\" and "/" alike and produce "/".
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <ios>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/FileReplace.h"

namespace ri {

class File {
public:
    struct Property {
        std::string name;
        uint32_t sizeLow = 0;
        uint32_t sizeHigh = 0;
        int64_t created = 0;  // seconds since 1970-01-01 UTC

        uint64_t Size() const { return (uint64_t(sizeHigh) << 32) | sizeLow; }
    };

    File() = default;
    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return stream_.is_open(); }

    static bool Exists(const std::string& path);
    static bool Delete(const std::string& path);
    // Opens for writing with the extra mode flags (append, binary), writes the
    // whole text, closes. 0, or -1 when it cannot be opened or written. A new
    // file is a data file, kept from other users (platform/FileReplace.h).
    static int WriteFile(const std::string& path, const std::string& text,
                         std::ios::openmode mode = std::ios::openmode());
    static std::string GetFullPath(const std::string& path);
    static std::string GetFileName(const std::string& path);
    // Folder of the module (shared library or program) this code is linked into.
    static std::string GetDllPath();
    // Creates every missing folder of the path up to its last "/", each with
    // the mode less other users' rights (data folders). 0, or -1.
    static int MakeFolders(const std::string& path, unsigned mode = platform::kDataFolderMode);
    // Regular files matched by path ("" = current folder; "*.*" appended when
    // the path does not end in "*"), filtered by extension when the set is not
    // empty, keyed by creation time in seconds (birth time where the file
    // system reports it, else modification time). Same key: the last one wins.
    static std::map<int64_t, Property> GetFilesPropertyByTime(
        const std::string& path, const std::set<std::string>& extensions = {});

protected:
    std::fstream stream_;
};

class FileIn : public File {
public:
    // Raises ri::Exception "File name is empty" or "File is not opened: <path>".
    explicit FileIn(const std::string& path);
    ~FileIn() override = default;

    std::string ReadLine();
    bool IsEndFile() const;
};

// Calls each with every line of bytes as FileIn::ReadLine gives them: cut at
// "\n", every "\r" removed; a last line without its "\n" counts.
template <typename Each>
void ForEachLine(std::string_view bytes, Each&& each) {
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string line(bytes.substr(0, end));
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        each(std::move(line));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
}

class FileOut : public File {
public:
    // Raises ri::Exception like FileIn; the file is created or emptied.
    explicit FileOut(const std::string& path, std::ios::openmode mode = std::ios::trunc);
    ~FileOut() override = default;

    int Write(const std::string& text);
};

}  // namespace ri
