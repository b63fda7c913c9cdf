// The launcher's small files in the working directory.
//
// Money hangs on two of them: "prevrrn" holds the cancel records of approved
// authorisations not yet committed, "canretr" those of reversals still to be
// done. Every write replaces a file whole (temporary file, fsync, rename,
// fsync of the folder) and every deletion is flushed to the folder, so after
// a crash or a power cut at any instant each file holds either its old or its
// new content. "prev", "prevn" and the journal "intent" (Intent.h) are
// written the same way. The log
// "env.txt" and the receipt spool "SPOOL" are plain appends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "CancelRecord.h"

namespace dorvixrun {

namespace files {
inline constexpr const char* Env = "env.txt";
inline constexpr const char* Prev = "prev";
inline constexpr const char* PrevN = "prevn";
inline constexpr const char* PrevRrn = "prevrrn";
inline constexpr const char* CanRetr = "canretr";
inline constexpr const char* CanRetrB = "canretrb";
inline constexpr const char* Spool = "SPOOL";
inline constexpr const char* Intent = "intent";
}  // namespace files

bool Exists(const std::string& path);
// The whole file; empty when it is missing.
std::string ReadAll(const std::string& path);
// Replaces the file atomically and durably.
bool Store(const std::string& path, std::string_view bytes);
// Deletes the file durably; true when it is gone.
bool Discard(const std::string& path);
// Appends to the file, creating it.
bool Append(const std::string& path, std::string_view bytes);

// A file of cancel records, rewritten whole on every change; it exists only
// while it holds a record.
class RecordFile {
public:
    explicit RecordFile(std::string path) : path_(std::move(path)) {}

    std::vector<CancelRecord> Records() const { return CancelRecord::Parse(ReadAll(path_)); }
    bool Exists() const { return dorvixrun::Exists(path_); }
    // The records after those already there.
    bool Add(const std::vector<CancelRecord>& records);
    // Takes out one record equal to this one.
    bool Remove(const CancelRecord& record);
    // Holds exactly these records from now on.
    bool Replace(const std::vector<CancelRecord>& records);

private:
    std::string path_;
};

}  // namespace dorvixrun
