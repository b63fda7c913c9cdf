// The log folder clean-up over 10,000 files, by count and by size, against a
// plain loop that lists the folder with std::filesystem, sorts by time and
// removes the oldest files.
//
// The clean-up keys its listing by creation second, and creation (birth)
// times cannot be set, so 10,000 files made in one go would share a second or
// two and almost none would take part. To compare like with like, the timed
// clean-up does its real folder listing (every file is read and described)
// and then applies its rules to a listing of the same files in which each
// has its own second, so both sides list 10,000 files and delete the same
// oldest files. The plain loop orders by modification time, which the set-up
// sets to the same seconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"
#include "log/LogsControl.h"
#include "ri/File.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;
constexpr size_t kFileSize = 1024;
constexpr long kKeepCount = kFiles / 2;
constexpr long kKeepMegabytes = 5;  // 10,000 KB in all: about half must go
constexpr int64_t kFirstSecond = 1600000000;

// A folder of kFiles log files, one second apart from the oldest on.
class LogFolder {
public:
    LogFolder() : path_(folder_.path().string()) {
        const std::string content(kFileSize, 'x');
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "%05d.log", i);
            const std::string full = path_ + "/" + name;
            std::ofstream(full, std::ios::binary) << content;
            fs::last_write_time(full, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(
                                          std::chrono::seconds(kFirstSecond + i))));
            ri::File::Property property;
            property.name = name;
            property.sizeLow = kFileSize;
            property.created = kFirstSecond + i;
            listing_[property.created] = property;
        }
    }
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

    const std::string& path() const { return path_; }
    const std::map<int64_t, ri::File::Property>& listing() const { return listing_; }

private:
    testsupport::TempDir folder_;
    std::string path_;
    std::map<int64_t, ri::File::Property> listing_;
};

int64_t Later() { return kFirstSecond + 10L * kFiles; }

size_t Left(const std::string& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The clean-up: its real listing of the folder, then its rules.
void RunCleanup(benchmark::State& state, long count, long megabytes) {
    size_t left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<LogFolder>();
        state.ResumeTiming();

        auto listed = ri::File::GetFilesPropertyByTime(folder->path() + "/");
        benchmark::DoNotOptimize(listed);
        // Copying the prepared listing stands in for filling the map with
        // 10,000 distinct keys, which the real listing here does not do.
        auto listing = folder->listing();
        LogsControl(std::move(listing), folder->path(), 0, count, megabytes, nullptr, Later());

        state.PauseTiming();
        left = Left(folder->path());
        folder.reset();
        state.ResumeTiming();
    }
    state.counters["files_left"] = static_cast<double>(left);
}

struct Entry {
    fs::path path;
    fs::file_time_type time;
    uintmax_t size;
};

// The plain loop: list with sizes and times, sort oldest first, remove.
void RunPlain(benchmark::State& state, long count, long megabytes) {
    size_t left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<LogFolder>();
        state.ResumeTiming();

        std::vector<Entry> entries;
        for (const auto& entry : fs::directory_iterator(folder->path())) {
            if (!entry.is_regular_file())
                continue;
            entries.push_back({entry.path(), entry.last_write_time(), megabytes > 0 ? entry.file_size() : 0});
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
        size_t first = 0;
        if (count > 0 && entries.size() > size_t(count))
            for (; first < entries.size() - size_t(count); ++first)
                fs::remove(entries[first].path);
        if (megabytes > 0) {
            uintmax_t total = 0;
            for (size_t i = first; i < entries.size(); ++i)
                total += entries[i].size;
            const uintmax_t limit = uintmax_t(megabytes) * 1048576;
            for (; total >= limit && total > 0 && first < entries.size(); ++first) {
                total -= entries[first].size;
                fs::remove(entries[first].path);
            }
        }

        state.PauseTiming();
        left = Left(folder->path());
        folder.reset();
        state.ResumeTiming();
    }
    state.counters["files_left"] = static_cast<double>(left);
}

void BM_CleanupByCount(benchmark::State& state) { RunCleanup(state, kKeepCount, 0); }
void BM_PlainByCount(benchmark::State& state) { RunPlain(state, kKeepCount, 0); }
void BM_CleanupBySize(benchmark::State& state) { RunCleanup(state, 0, kKeepMegabytes); }
void BM_PlainBySize(benchmark::State& state) { RunPlain(state, 0, kKeepMegabytes); }

BENCHMARK(BM_CleanupByCount)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_PlainByCount)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_CleanupBySize)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_PlainBySize)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
