// Clean-up of the operation log folder at the end of a run: removes the
// oldest files by age, then by count, then by total size. Every file of the
// folder counts, not only logs. Files that cannot be deleted stay; the
// clean-up itself never fails. Progress goes to the trace at Debug4.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "log/Trace.h"
#include "ri/File.h"

// The largest age limit in days (five years); larger values act as this one.
inline constexpr long kLogsMaxDays = 1825;

// Lists the folder and cleans it: days 0, count 0 or megabytes 0 switch the
// rule off. The listing is keyed by creation second, so of several files
// created within the same second only one takes part.
// inUse names the log file still being written (any path; its base name is
// compared): it is never deleted, as an open file cannot be deleted
// elsewhere, while here unlinking it would silently lose the rest of the run.
void LogsControl(const std::string& folder, long days, long count, long megabytes, ri::Trace* trace,
                 const std::string& inUse = std::string());

// The clean-up as an operation ends: LogsControl of the folder, but for one
// folder at most once per kLogsControlInterval in a process. A busy process
// (an operation every few milliseconds, from many threads) would otherwise
// list the folder and look at every file after each operation, while the
// limits are in days, files and megabytes; the first operation of a process
// always cleans, and what a skipped run left is cleaned by a later one.
inline constexpr long kLogsControlIntervalSeconds = 60;
void LogsControlAfterOperation(const std::string& folder, long days, long count, long megabytes, ri::Trace* trace,
                               const std::string& inUse = std::string());

// The rules applied to a listing already made (ordered by creation time,
// names relative to folder), with now in seconds since 1970.
void LogsControl(std::map<int64_t, ri::File::Property> files, const std::string& folder, long days,
                 long count, long megabytes, ri::Trace* trace, int64_t now,
                 const std::string& inUse = std::string());
