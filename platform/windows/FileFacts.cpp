#include "platform/FileFacts.h"

#include "platform/windows/Win32Files.h"

#include <atomic>
#include <random>

namespace platform {

std::optional<RegularFileFacts> DescribeRegularFile(const std::string& path) {
    const win32::Handle handle = win32::OpenPath(path, FILE_READ_ATTRIBUTES);
    win32::OpenFileFacts facts;
    if (!handle.Valid() || !win32::FactsOf(handle.Get(), facts) || !facts.onDisk || facts.folder)
        return std::nullopt;
    // Windows keeps a creation time for every file.
    return RegularFileFacts{facts.size, std::int64_t(win32::TimeOf(facts.created).tv_sec)};
}

// Windows keeps no file system of its own in memory that a till would use:
// every file is written back.
bool InMemory(const std::string&, dev_t) { return false; }

bool InMemory(int, dev_t) { return false; }

std::string MakeUniqueFolder(const std::string& prefix) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> made{0};
    std::mt19937_64 draw(std::random_device{}() ^ (std::uint64_t(GetCurrentProcessId()) << 32) ^
                         GetTickCount64() ^ made.fetch_add(1));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix;
        for (int i = 0; i < 6; ++i)
            path += kLetters[draw() % (sizeof kLetters - 1)];
        if (CreateDirectoryW(win32::WidePath(path).c_str(), nullptr))
            return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            win32::Failed();
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

}  // namespace platform
