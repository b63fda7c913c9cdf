/*
 * Queues trace lines from any thread and writes them to one file from a single writer thread. The
 * constructor picks rotation or append for the file, then starts Run. Write formats a line outside
 * the lock and adds it to the queue. Run swaps out the whole queue and appends it to the file with
 * the lock released. Close marks the log as closing, wakes the writer and joins it; after that,
 * Write drops every line.
 */
#include "AnchorLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/InstalledFolders.h"

namespace portanchor {

// The program counts as installed when there is no "data" folder beside it but PORTANCHOR_DATA_DIR
// is there; a failed check reads as no folder.
std::string AnchorLog::PathFor(const std::string& program) {
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    std::error_code ec;
    const bool installed = !std::filesystem::is_directory(folder / "data", ec) &&
                           std::filesystem::is_directory(folder / PORTANCHOR_DATA_DIR, ec);
    if (installed)
        return platform::InstalledFolders::ForProgram(program).logs + "portanchor.log";
    return std::filesystem::path(program).replace_extension(".log").string();
}

AnchorLog::AnchorLog(std::string path, int threshold) : path_(std::move(path)), threshold_(threshold) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    // On error, file_size returns the largest uintmax value, so the ec test keeps a missing file
    // from being rotated. The copy goes to "<stem>_bac<ext>" before the file is truncated.
    if (std::filesystem::file_size(path_, ec) > kRotateSize && !ec) {
        auto backup = std::filesystem::path(path_);
        backup.replace_filename(backup.stem().string() + "_bac" + backup.extension().string());
        std::filesystem::copy_file(path_, backup, std::filesystem::copy_options::overwrite_existing, ec);
        std::ofstream(path_, std::ios::trunc);
    } else {
        std::ofstream(path_, std::ios::app);
    }
    // The writer starts last, because Run uses path_ and the file set up above.
    writer_ = std::thread(&AnchorLog::Run, this);
}

AnchorLog::~AnchorLog() { Close(); }

void AnchorLog::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    // The joinable test lets Close run again from the destructor after an explicit call.
    if (writer_.joinable())
        writer_.join();
}

std::string AnchorLog::FormatLine(const std::tm& time, int milliseconds, int level, const std::string& module,
                                  const std::string& text) {
    char head[96];
    std::snprintf(head, sizeof head, "%02d/%02d/%04d %02d:%02d:%02d.%03d  %2d  %-15s     | ", time.tm_mon + 1,
                  time.tm_mday, time.tm_year + 1900, time.tm_hour, time.tm_min, time.tm_sec, milliseconds, level,
                  module.c_str());
    return head + text;
}

void AnchorLog::Write(const std::string& module, const std::string& text) {
    // Below level 6, nothing is formatted or queued.
    if (threshold_ < kMessageLevel)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::string line = FormatLine(local, milliseconds, kMessageLevel, module, text) + "\n";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Once closing, lines are dropped, so none can arrive after the writer's last pass.
        if (closing_)
            return;
        queue_.push_back(std::move(line));
    }
    wake_.notify_one();
}

void AnchorLog::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        std::deque<std::string> lines;
        lines.swap(queue_);
        // This is read under the lock; a close seen here ends the loop only if no line came in
        // while the batch was being written.
        const bool last = closing_;
        lock.unlock();
        if (!lines.empty()) {
            // The file is reopened for each batch while the lock is released, so callers of Write
            // never wait on the disk.
            std::ofstream out(path_, std::ios::app | std::ios::binary);
            for (const auto& line : lines)
                out << line;
        }
        lock.lock();
        if (last && queue_.empty())
            return;
    }
}

AnchorLog::Scope::Scope(AnchorLog& log, std::string name) : log_(log), name_(std::move(name)) {
    log_.Write("Enter>>>> ", name_);
}

AnchorLog::Scope::~Scope() { log_.Write("Leave<<<< ", name_); }

}  // namespace portanchor
