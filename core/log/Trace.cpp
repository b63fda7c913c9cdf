#include "log/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <map>

#include "ri/Conv.h"
#include "ri/Encoding.h"
#include "ri/File.h"
#include "ri/Format.h"
#include "ri/TimeFormat.h"

namespace ri {

namespace {

// The registry of named traces. Created on first use and never freed, like the
// traces in it: classes keep trace pointers for their whole life, and some of
// them may live in static objects that are destroyed after any registry would.
struct TraceRegistry {
    std::mutex lock;  // guards the map only; each trace has its own lock for writing
    std::map<std::string, Trace*> log_list;
};

TraceRegistry& Registry() {
    static TraceRegistry* registry = new TraceRegistry;
    return *registry;
}

const char* Prefix(int messageLevel) {
    switch (messageLevel) {
        case Trace::LEVEL_ERROR: return " [ERR] *** ";
        case Trace::LEVEL_WARNING: return " [WAR] * ";
        case Trace::LEVEL_INFO: return " [INF] ";
        case Trace::LEVEL_DEBUG:
        case Trace::LEVEL_DEBUG4:
        case Trace::LEVEL_DEBUG5:
        case Trace::LEVEL_DEBUG6: return " [DBG] ";
        default: return " [FATAL] ***** ";
    }
}

std::string Stamp() { return TimeFormat::Get(TimeFormat::TT_DDMMYY, '/', true, ':'); }

bool IsUtf8(const std::string& encoding) { return Conv::Upper(encoding) == "UTF-8"; }

std::string DefaultPath() { return File::GetDllPath() + "/" + "tmp.log"; }

// Creates a trace and registers it; the caller holds the registry lock.
Trace* Register(TraceRegistry& registry, const std::string& key, const std::string& path, int level,
                int console) {
    auto trace = new Trace(path, level, console);
    try {
        registry.log_list.emplace(key, trace);
    } catch (...) {
        delete trace;
        throw;
    }
    return trace;
}

}  // namespace

Trace::Trace(const std::string& path, int level, int console) : path_(path), level_(level), console_(console) {}

Trace* Trace::Get(const std::string& name, int level, int console) {
    if (console < 0)
        console = level;
    try {
        TraceRegistry& registry = Registry();
        Trace* created = nullptr;
        {
            std::lock_guard<std::mutex> guard(registry.lock);
            if (name.empty()) {
                if (!registry.log_list.empty())
                    return registry.log_list.begin()->second;
                const std::string path = DefaultPath();
                return Register(registry, path, path, level, console);
            }
            for (const auto& [registered, trace] : registry.log_list)
                if (registered.find(name) != std::string::npos)
                    return trace;
            const std::string path =
                name.find('/') != std::string::npos ? name : File::GetDllPath() + "/" + name;
            created = Register(registry, name, path, level, console);
        }
        // Marks the start of a new process in a file that many processes append to.
        if (level >= LEVEL_WARNING)
            created->Write("%s", std::string(60, '-').c_str());
        return created;
    } catch (...) {
        return nullptr;
    }
}

Trace* Trace::Get() { return Get("", LEVEL_INFO, LEVEL_INFO); }

void Trace::SetEncoding(const std::string& encoding) {
    if (encoding.empty() || !IsUtf8(encoding))
        return;
    try {
        std::lock_guard<std::mutex> guard(lock_);
        encoding_ = encoding;
    } catch (...) {
    }
}

void Trace::WriteFormatted(int messageLevel, const char* format, va_list args) {
    std::string message;
    try {
        message = Print(format, args);
    } catch (...) {
        return;  // the line is lost
    }
    WriteLogString(messageLevel, message);
}

// Every level gives up before any formatting when the line would not be
// written: the writers are called for every frame and command, and a trace
// that is off must cost nothing but this test.
#define RI_TRACE_WRITER(Name, level)                \
    void Trace::Name(const char* format, ...) {     \
        if (level_ < level)                         \
            return;                                 \
        va_list args;                               \
        va_start(args, format);                     \
        WriteFormatted(level, format, args);        \
        va_end(args);                               \
    }

RI_TRACE_WRITER(Debug6, LEVEL_DEBUG6)
RI_TRACE_WRITER(Debug5, LEVEL_DEBUG5)
RI_TRACE_WRITER(Debug4, LEVEL_DEBUG4)
RI_TRACE_WRITER(Debug, LEVEL_DEBUG)
RI_TRACE_WRITER(Info, LEVEL_INFO)
RI_TRACE_WRITER(Warning, LEVEL_WARNING)
RI_TRACE_WRITER(Error, LEVEL_ERROR)
RI_TRACE_WRITER(Fatal, LEVEL_FATAL)

#undef RI_TRACE_WRITER

void Trace::Emit(const std::string& line, bool echo) {
    std::string out = IsUtf8(encoding_) ? Encoding::win1251_utf(line) : line;
    if (echo) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    File::WriteFile(path_, out, std::ios::app);
}

void Trace::WriteLogString(int messageLevel, const std::string& text) {
    if (level_ < messageLevel)
        return;
    try {
        std::lock_guard<std::mutex> guard(lock_);
        Emit(Stamp() + Prefix(messageLevel) + text + "\n", console_ >= messageLevel);
    } catch (...) {
        // A trace line that cannot be written is lost; the caller is not told.
    }
}

void Trace::Write(const char* format, ...) {
    if (level_ < LEVEL_WARNING || !format)
        return;
    // Leading "[" characters give the line its level: "[[ text" is level 2.
    int messageLevel = 0;
    while (messageLevel < 100 && format[messageLevel] == '[')
        ++messageLevel;
    if (level_ < messageLevel)
        return;
    try {
        std::lock_guard<std::mutex> guard(lock_);
        va_list args;
        va_start(args, format);
        std::string message;
        bool formatted = true;
        try {
            message = Print(format, args);
        } catch (...) {
            formatted = false;
        }
        va_end(args);
        if (formatted)
            Emit(Stamp() + " " + message + "\n", messageLevel < console_);
    } catch (...) {
    }
}

void Trace::Dump(const std::string& bytes) {
    if (level_ < LEVEL_DEBUG4)
        return;
    constexpr size_t kPiece = 16;
    try {
        for (size_t at = 0; at < bytes.size(); at += kPiece) {
            std::string piece = bytes.substr(at, kPiece);
            piece.resize(kPiece, '\0');
            std::string shown = piece;
            for (char& c : shown) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte >= 0x80)
                    c = '.';
            }
            WriteLogString(LEVEL_DEBUG4, Conv::HEX::ToString(piece, " ") + " " + shown);
        }
        File::WriteFile(path_, "\n", std::ios::app);
    } catch (...) {
    }
}

}  // namespace ri
