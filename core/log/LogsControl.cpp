/*
 * Trims a log folder by age, then by count, then by total size, and always takes the oldest listed
 * file first. A Cleaner works on a reference to the listing, which is keyed by creation second,
 * and erases each entry it handles. Later rules therefore see only what earlier rules left. The
 * folder overload lists the folder and passes the current time to the listing overload.
 * LogsControlAfterOperation throttles that per folder through a static map guarded by a mutex.
 * Exceptions from listing or cleaning end the run quietly.
 */
#include "log/LogsControl.h"

#include <chrono>
#include <ctime>
#include <limits>
#include <mutex>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr uint64_t kBytesPerMegabyte = 1048576;

std::string WithSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder;
    return folder + "/";
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The byte limit for a size in megabytes, computed in 64 bits so that even
// very large settings give a limit instead of an overflow.
uint64_t ByteLimit(long megabytes) {
    const auto value = static_cast<uint64_t>(megabytes);
    // Caps the product instead of letting it wrap. BySize only passes positive values, so the cast
    // cannot see a negative number.
    if (value > std::numeric_limits<uint64_t>::max() / kBytesPerMegabyte)
        return std::numeric_limits<uint64_t>::max();
    return value * kBytesPerMegabyte;
}

// Stands in for a missing trace: a level below Fatal writes nothing.
ri::Trace& Silent() {
    // Created once and never freed. With level -2, each writer returns before formatting, because
    // each one tests level_ against a higher level.
    static ri::Trace* silent = new ri::Trace("", -2, -2);
    return *silent;
}

class Cleaner {
public:
    Cleaner(std::map<int64_t, ri::File::Property>& files, const std::string& folder, ri::Trace& trace,
            const std::string& inUse)
        : files_(files), folder_(WithSlash(folder)), trace_(trace), inUse_(BaseName(inUse)) {}

    void ByDays(long days, int64_t now) {
        if (days <= 0 || files_.empty())
            return;
        trace_.Debug4("*** clear by days: %ld", days);
        // With days 7 and now 1000000, the cutoff is 1000000 - 604800 = 395200. Files created at
        // or before that second go.
        const int64_t oldest = now - static_cast<int64_t>(days) * kSecondsPerDay;
        int removed = 0;
        // The loop ends even when a file cannot be deleted, because RemoveOldest always drops the
        // entry from the listing.
        while (!files_.empty() && files_.begin()->first <= oldest)
            removed += RemoveOldest();
        trace_.Debug4("*** clear by days end");
        if (removed)
            trace_.Debug4("*** files removed by days: [%d]", removed);
    }

    void ByCount(long count) {
        if (count <= 0 || static_cast<size_t>(count) >= files_.size())
            return;
        // With count 5 and 8 listed files, the surplus is 3 and the three oldest are removed.
        const size_t surplus = files_.size() - static_cast<size_t>(count);
        trace_.Debug4("*** clear by count: %ld", count);
        trace_.Debug4("*** files removed by count: [%d]", static_cast<int>(surplus));
        for (size_t i = 0; i < surplus; ++i)
            RemoveOldest();
        trace_.Debug4("*** clear by count end");
    }

    void BySize(long megabytes) {
        if (megabytes <= 0)
            return;
        trace_.Debug4("*** clear by size: %ld", megabytes);
        const uint64_t limit = ByteLimit(megabytes);
        uint64_t total = 0;
        for (const auto& [created, file] : files_)
            total += file.Size();
        if (total > limit) {
            int removed = 0;
            // Removal goes on until the total is below the limit. For example, with a 10 MB limit
            // and files of 6, 5 and 4 MB (15 MB), removing the 6 MB file leaves 9 MB and the loop
            // stops.
            while (total >= limit && !files_.empty()) {
                // The size is subtracted before removal, even for a file that stays on disk.
                total -= files_.begin()->second.Size();
                removed += RemoveOldest();
            }
            if (removed)
                trace_.Debug4("*** files removed by size: [%d]", removed);
        }
        trace_.Debug4("*** clear by size end");
    }

private:
    // Deletes the oldest listed file and drops it from the listing; 1 when the
    // file is gone, 0 when it stays (in use or not deletable).
    int RemoveOldest() {
        const std::string name = files_.begin()->second.name;
        files_.erase(files_.begin());
        // Only base names are compared. The in-use file leaves the listing but is not deleted.
        if (!inUse_.empty() && name == inUse_)
            return 0;
        return ri::File::Delete(folder_ + name) ? 1 : 0;
    }

    std::map<int64_t, ri::File::Property>& files_;
    std::string folder_;
    ri::Trace& trace_;
    std::string inUse_;
};

}  // namespace

void LogsControl(std::map<int64_t, ri::File::Property> files, const std::string& folder, long days,
                 long count, long megabytes, ri::Trace* trace, int64_t now, const std::string& inUse) {
    if (days > kLogsMaxDays)
        days = kLogsMaxDays;
    try {
        // A null trace falls back to Silent, so the Cleaner always holds a valid reference.
        Cleaner cleaner(files, folder, trace ? *trace : Silent(), inUse);
        cleaner.ByDays(days, now);
        cleaner.ByCount(count);
        cleaner.BySize(megabytes);
    } catch (...) {
        // The clean-up never fails the run; what is left stays for next time.
    }
}

void LogsControl(const std::string& folder, long days, long count, long megabytes, ri::Trace* trace,
                 const std::string& inUse) {
    if (trace)
        trace->Debug4("*** start LogsControl");
    std::map<int64_t, ri::File::Property> files;
    try {
        files = ri::File::GetFilesPropertyByTime(WithSlash(folder));
    } catch (...) {
        return;
    }
    // std::time gives seconds since the epoch, the same unit the listing keys use.
    LogsControl(std::move(files), folder, days, count, megabytes, trace, static_cast<int64_t>(std::time(nullptr)),
                inUse);
}

void LogsControlAfterOperation(const std::string& folder, long days, long count, long megabytes, ri::Trace* trace,
                               const std::string& inUse) {
    using Clock = std::chrono::steady_clock;
    static std::mutex lock;
    static std::map<std::string, Clock::time_point> cleaned;  // folder -> when its last clean-up began
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto now = Clock::now();
        const auto last = cleaned.find(folder);
        // With an interval of 60 seconds, a second call for the same folder 30 seconds later
        // returns without cleaning.
        if (last != cleaned.end() && now - last->second < std::chrono::seconds(kLogsControlIntervalSeconds))
            return;
        // The start time is recorded before cleaning, and the clean-up runs outside the lock.
        // Callers for the same folder skip while a run is in progress, and other folders are not
        // blocked.
        cleaned[folder] = now;
    }
    LogsControl(folder, days, count, megabytes, trace, inUse);
}
