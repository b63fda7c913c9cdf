// Writer of the engine's other text files (cheque file, terminal trace file,
// result file): line by line, optionally time-stamped and recoded, with every
// open, close and write reported into a shared operation log.
#pragma once

#include <memory>
#include <string>

#include "platform/AppendFile.h"
#include "ri/Encoding.h"

class Logger;

namespace platform {
class SameSizeFile;
}

class FileWritter {
public:
    FileWritter() = default;
    virtual ~FileWritter();
    FileWritter(const FileWritter&) = delete;
    FileWritter& operator=(const FileWritter&) = delete;
    // A writer can be set aside whole (its open file included) and put back.
    FileWritter(FileWritter&&) noexcept;
    FileWritter& operator=(FileWritter&&) noexcept;

    // Creates or empties the file and keeps its name and time-stamp mode
    // (the formats of Logger). 0, or -1 when a file is already open, the name
    // is empty or the file cannot be opened.
    int Open(const std::string& name, int mode);
    // 0, or -1 when nothing was open.
    int Close();
    // One line, time-stamped when withTime; the file is reopened (emptied)
    // when it was closed. -1 for an empty line or a writer without a name.
    int Write(const std::string& line, bool withTime);
    // The line key=value without time stamp; the key must not be empty.
    int Write(const std::string& key, const std::string& value);
    int Write(const std::string& key, const char* value) { return Write(key, std::string(value ? value : "")); }
    // The whole file becomes this one line, replaced atomically (a killed
    // process leaves the old text or the new one, never an empty file): for
    // a file that is the caller's only record, such as the response code.
    // The replacement is not flushed to the disk here: an operation stores
    // its code several times and only the last one has to survive a power
    // cut, which MakeDurable sees to. Where no file can be made beside it,
    // the file is rewritten in place. Reported as a write and a close; 0, or
    // -1 on failure.
    int Replace(const std::string& line);
    // Makes the last replacement durable (see Replace): 0, or -1 when it
    // could not be flushed. Nothing to do when none is pending.
    int MakeDurable();
    // One byte, flushed at once.
    int WriteChar(char c);
    // Recodes every later line from the character set from to the set to.
    // 0 when the pair could be opened; otherwise no recoding and non-zero.
    int useCharsetEncoder(const std::string& to, const std::string& from);
    void ShareLog(Logger* log) { log_ = log; }

    const std::string& GetName() const { return name_; }
    bool IsOpen() const { return file_.IsOpen(); }

private:
    int OpenFile();
    void Report(const char* what, int result);
    // Opens the file when needed, lets put write (each write goes to the
    // kernel at once) and reports.
    template <typename Put>
    int Emit(Put put);

    platform::AppendFile file_;
    std::string name_;
    int mode_ = 0;
    Logger* log_ = nullptr;
    std::unique_ptr<ri::Encoding::CharsetEncoder> encoder_;
    bool unsynced_ = false;  // a replacement not yet made durable
    // The file Replace wrote over in place, held open for the next code and
    // for MakeDurable while the name still gives it.
    std::unique_ptr<platform::SameSizeFile> replaced_;
};
