/*
 * Thin wrappers put the platform's replace, remove and append behind launcher names, and
 * RecordFile makes each change a whole read followed by a whole rewrite or a deletion.
 */
#include "StateFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/FileReplace.h"

namespace dorvixrun {

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Store(const std::string& path, std::string_view bytes) { return platform::ReplaceFile(path, bytes); }

bool Discard(const std::string& path) { return platform::RemoveFile(path); }

bool Append(const std::string& path, std::string_view bytes) { return platform::AppendFile(path, bytes); }

// An empty list returns true without any write; otherwise the joined records follow the file's
// current bytes.
bool RecordFile::Add(const std::vector<CancelRecord>& records) {
    if (records.empty())
        return true;
    return Store(path_, ReadAll(path_) + CancelRecord::Join(records));
}

bool RecordFile::Remove(const CancelRecord& record) {
    return Replace(Without(Records(), {record}));
}

bool RecordFile::Replace(const std::vector<CancelRecord>& records) {
    // An empty set deletes the file rather than storing nothing.
    return records.empty() ? Discard(path_) : Store(path_, CancelRecord::Join(records));
}

}  // namespace dorvixrun
