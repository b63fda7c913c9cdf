#include "log/Logger.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ri/File.h"
#include "ri/Format.h"
#include "platform/LocalTime.h"

namespace {

constexpr char kErrorPrefix[] = "ERROR: ";
constexpr size_t kErrorPrefixLength = sizeof(kErrorPrefix) - 1;

// Held lines: a line longer than this (a frame of kilobytes) is not copied
// but written as it stands; the held lines are written once they pass the
// second size, so a busy stretch without waits still writes in big pieces.
constexpr size_t kLongestHeldLine = 4096;
constexpr size_t kHeldBytes = 65536;

std::string LocalTime(const char* pattern, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const std::tm local = platform::LocalTime(seconds);
    char text[32];
    const size_t length = std::strftime(text, sizeof(text), pattern, &local);
    return std::string(text, length);
}

// The time stamp of a line in one of the formats, made without allocating:
// it starts every line of a busy log.
class Stamp {
public:
    explicit Stamp(int format) {
        const auto now = std::chrono::system_clock::now();
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        if (format == Logger::TS_EPOCH_MS) {
            length_ = std::size_t(std::to_chars(text_, text_ + sizeof text_, ms).ptr - text_);
            return;
        }
        // Most lines fall into the second of the line before: the local-time
        // text is made once a second.
        struct Cache {
            long long second = -1;
            int format = 0;
            std::string text;
        };
        thread_local Cache cache;
        const long long second = ms / 1000;
        const int kind = format == Logger::TS_COMPACT_MS ? Logger::TS_COMPACT_MS : 0;
        if (cache.second != second || cache.format != kind) {
            cache.text = LocalTime(kind == Logger::TS_COMPACT_MS ? "%Y%m%d %H%M%S" : "%Y/%m/%d %H:%M:%S", now);
            cache.second = second;
            cache.format = kind;
        }
        length_ = std::min(cache.text.size(), sizeof text_ - 4);
        std::memcpy(text_, cache.text.data(), length_);
        if (kind == Logger::TS_COMPACT_MS) {
            const int millis = int(ms % 1000);
            text_[length_++] = '.';
            text_[length_++] = char('0' + millis / 100);
            text_[length_++] = char('0' + millis / 10 % 10);
            text_[length_++] = char('0' + millis % 10);
        }
    }
    std::string_view Text() const { return {text_, length_}; }

private:
    char text_[40];
    std::size_t length_ = 0;
};

bool IsError(std::string_view line) {
    return line.compare(0, kErrorPrefixLength, kErrorPrefix) == 0;
}

}  // namespace

Logger::Logger(ri::Trace* trace) : trace_(trace) {}

Logger::~Logger() { Flush(); }

void Logger::SetPath(const std::string& folder, unsigned mode, int format) {
    Flush();
    folder_ = folder;
    for (char& c : folder_)
        if (c == '\\')
            c = '/';
    folderMode_ = mode != 0 ? mode : platform::kDataFolderMode;
    format_ = format;
}

void Logger::SetFile(const std::string& path) {
    Flush();
    filePath_ = path;
    folder_ = ri::File::GetFullPath(path);
    if (!folder_.empty())
        folder_ += '/';
}

void Logger::Stop() {
    Flush();
    stopped_ = true;
}

void Logger::HoldLines() { holding_ = true; }

void Logger::Flush() {
    if (held_.empty())
        return;
    // Lines that cannot be written are lost, as a line written at once would be.
    if (file_.IsOpen())
        file_.Write({held_});
    held_.clear();
}

bool Logger::Hold(std::string_view stamp, std::string_view separator, std::string_view label,
                  std::string_view message) {
    const size_t length = stamp.size() + separator.size() + label.size() + message.size() + 1;
    if (!holding_ || length > kLongestHeldLine) {
        // What was held goes first: the lines stay in order.
        Flush();
        return false;
    }
    held_.append(stamp).append(separator).append(label).append(message).push_back('\n');
    if (held_.size() >= kHeldBytes)
        Flush();
    return true;
}

std::string Logger::GetCurrentDateTime() {
    return LocalTime("%y%m%d%H%M%S", std::chrono::system_clock::now());
}

std::string Logger::GetTimeStamp(int format) {
    const Stamp stamp(format);
    return std::string(stamp.Text());
}

void Logger::Write(const char* format, ...) {
    if (stopped_ || !format)
        return;
    std::string message;
    va_list args;
    va_start(args, format);
    try {
        message = ri::Print(format, args);
    } catch (...) {
        va_end(args);
        return;
    }
    va_end(args);
    Write(message);
}

void Logger::Write(const std::string& text) { WriteLabelled({}, text); }

void Logger::WriteLabelled(std::string_view label, const std::string& text) {
    if (stopped_)
        return;
    try {
        // A line ends at a zero byte, as a text does.
        const std::string_view message(text.data(), std::min(text.find('\0'), text.size()));
        const std::string_view whole = label.substr(0, std::min(label.find('\0'), label.size()));
        if (trace_ && (trace_->Enabled(ri::Trace::LEVEL_DEBUG6) || (label.empty() && IsError(message)))) {
            const std::string line = std::string(whole) + std::string(message);
            trace_->Debug6("LogMessage: %s", line.c_str());
            if (IsError(line))
                trace_->Error("%s", line.c_str() + kErrorPrefixLength);
        }
        if (!file_.IsOpen())
            Open();
        if (!file_.IsOpen())
            return;  // the line is lost
        // The parts go to the kernel as they are, in one call: a payload of
        // many kilobytes is not copied into a line first.
        if (filePath_.empty()) {
            const Stamp stamp(format_);
            if (!Hold(stamp.Text(), " ", whole, message))
                file_.Write({stamp.Text(), " ", whole, message, "\n"});
        } else {
            char seconds[24];
            const auto end = std::to_chars(seconds, seconds + sizeof seconds, static_cast<long long>(std::time(nullptr))).ptr;
            const std::string_view stamp(seconds, std::size_t(end - seconds));
            if (!Hold(stamp, " - ", whole, message))
                file_.Write({stamp, " - ", whole, message, "\n"});
        }
    } catch (...) {
        // The operation never fails because of its log.
    }
}

void Logger::Open() {
    if (trace_)
        trace_->Debug6("LOG Path: %s", folder_.c_str());
    const std::string name = filePath_.empty() ? folder_ + GetCurrentDateTime() + ".log" : filePath_;
    // Two operations that start within the same second share the name: the
    // later one appends, so the earlier one's log is not wiped. The folders
    // are made only when the file cannot be opened: they are there for all
    // but the first operation, and looking at each of them costs a call.
    if (!file_.Open(name)) {
        if (ri::File::MakeFolders(folder_, folderMode_) != 0 && trace_)
            trace_->Error("cann't create folder for logs: [%s]", folder_.c_str());
        if (!file_.Open(name))
            return;
    }
    fileName_ = name;
}
