#include "ri/File.h"

#include "ri/Exception.h"
#include "platform/FileFacts.h"
#include "platform/FileSnapshots.h"
#include "platform/FileReplace.h"
#include "platform/ModulePath.h"


#include <algorithm>
#include <cctype>
#include <filesystem>

namespace ri {
namespace {

std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

namespace fs = std::filesystem;

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Name matching as the Windows folder listing does it: "*" any run of
// characters, "?" one character, letters without regard to case, and the dot
// of a trailing ".*" matching a dot or the end of the name (so "*.*" also
// lists names without a dot, and "x.log*.*" lists "x.log").
bool Match(const char* pattern, const char* name) {
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' ||
                   std::tolower(static_cast<unsigned char>(*pattern)) ==
                       std::tolower(static_cast<unsigned char>(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool MatchName(const std::string& pattern, const std::string& name) {
    if (Match(pattern.c_str(), name.c_str()))
        return true;
    const size_t n = pattern.size();
    return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 &&
           Match(pattern.substr(0, n - 2).c_str(), name.c_str());
}

}  // namespace

File::~File() {
    if (stream_.is_open())
        stream_.close();
}

bool File::Exists(const std::string& path) {
    // A file that cannot be read counts as missing, as it always has.
    return !path.empty() && platform::ReadableStampOf(path).has_value();
}

bool File::Delete(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code ec;
    // One look at the name itself answers the usual cases: nothing there
    // (most calls forget a file that is already gone), a folder (it stays),
    // a file. Only a link needs a second look: one to a folder stays too.
    const fs::file_status own = fs::symlink_status(path, ec);
    if (own.type() == fs::file_type::not_found || fs::is_directory(own))
        return false;
    if (!fs::is_regular_file(own) && IsFolder(path))
        return false;
    return fs::remove(path, ec) && !ec;
}

int File::WriteFile(const std::string& path, const std::string& text, std::ios::openmode mode) {
    return platform::WriteDataFile(path, text, (mode & std::ios::app) != 0) ? 0 : -1;
}

std::string File::GetFullPath(const std::string& path) {
    const std::string slashed = Slashed(path);
    const size_t last = slashed.rfind('/');
    if (last == std::string::npos)
        return {};
    return slashed.substr(0, last);
}

std::string File::GetFileName(const std::string& path) {
    const std::string slashed = Slashed(path);
    const size_t last = slashed.rfind('/');
    if (last == std::string::npos)
        return {};
    return slashed.substr(last + 1);
}

std::string File::GetDllPath() {
    static const char marker = 0;  // any address inside this module
    // A loaded module never moves: its folder is resolved once per process
    // (the configuration search and the trace ask for it in every operation).
    static const std::string folder = GetFullPath(platform::ModuleFile(&marker));
    return folder;
}

int File::MakeFolders(const std::string& path, unsigned mode) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (prefix.empty())
            continue;  // the root of an absolute path
        if (prefix.size() == 2 && prefix[1] == ':')
            continue;  // a drive
        if (IsFolder(prefix))
            continue;
        if (!platform::MakeDataFolder(prefix, mode) && !IsFolder(prefix))
            return -1;
    }
    return 0;
}

std::map<int64_t, File::Property> File::GetFilesPropertyByTime(const std::string& path,
                                                               const std::set<std::string>& extensions) {
    std::string spec = path;
    if (spec.empty() || spec.back() != '*')
        spec += "*.*";
    const std::string slashed = Slashed(spec);
    const size_t last = slashed.rfind('/');
    const std::string folder = last == std::string::npos ? std::string() : slashed.substr(0, last + 1);
    const std::string pattern = last == std::string::npos ? slashed : slashed.substr(last + 1);

    std::map<int64_t, Property> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!MatchName(pattern, name))
            continue;
        if (!extensions.empty()) {
            const size_t dot = name.rfind('.');
            if (dot == std::string::npos || !extensions.count(name.substr(dot + 1)))
                continue;
        }
        const auto facts = platform::DescribeRegularFile(folder + name);
        if (!facts)
            continue;
        Property property;
        property.name = name;
        property.sizeLow = static_cast<uint32_t>(facts->size & 0xFFFFFFFFu);
        property.sizeHigh = static_cast<uint32_t>(facts->size >> 32);
        property.created = facts->created;
        files[facts->created] = property;  // the one found last keeps the key
    }
    return files;
}

FileIn::FileIn(const std::string& path) {
    if (path.empty())
        throw Exception("File name is empty");
    if (!IsFolder(path))
        stream_.open(path, std::ios::in | std::ios::binary);
    if (!stream_.is_open())
        throw Exception("File is not opened: %s", path.c_str());
}

std::string FileIn::ReadLine() {
    std::string line;
    if (!stream_.good())
        return line;
    std::getline(stream_, line, '\n');
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return line;
}

bool FileIn::IsEndFile() const { return stream_.eof() || stream_.fail(); }

FileOut::FileOut(const std::string& path, std::ios::openmode mode) {
    if (path.empty())
        throw Exception("File name is empty");
    if (!IsFolder(path))
        stream_.open(path, std::ios::out | mode);
    if (!stream_.is_open())
        throw Exception("File is not opened: %s", path.c_str());
}

int FileOut::Write(const std::string& text) {
    stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
    return stream_.fail() ? -1 : 0;
}

}  // namespace ri
