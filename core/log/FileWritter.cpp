#include "log/FileWritter.h"

#include "log/Logger.h"
#include "platform/FileReplace.h"
#include "ri/File.h"

FileWritter::~FileWritter() = default;

int FileWritter::OpenFile() {
    file_.clear();
    // Receipts and results are kept from other users.
    platform::CreateDataFile(name_);
    file_.open(name_, std::ios::out | std::ios::trunc | std::ios::binary);
    return file_.is_open() ? 0 : -1;
}

void FileWritter::Report(const char* what, int result) {
    if (log_)
        log_->Write("[%s] %s result: [%d]", ri::File::GetFileName(name_).c_str(), what, result);
}

int FileWritter::Open(const std::string& name, int mode) {
    int result = -1;
    if (!file_.is_open() && !name.empty()) {
        // The name stays even when the open fails: a later write tries again.
        name_ = name;
        mode_ = mode;
        result = OpenFile();
    }
    if (log_)
        log_->Write("[%s] open result: [%d]", ri::File::GetFileName(name).c_str(), result);
    return result;
}

int FileWritter::Close() {
    int result = -1;
    if (file_.is_open()) {
        file_.close();
        result = 0;
    }
    Report("close", result);
    return result;
}

int FileWritter::Write(const std::string& line, bool withTime) {
    if (name_.empty() || line.empty())
        return -1;
    return Emit([&] {
        std::string text = withTime ? Logger::GetTimeStamp(mode_) + " " + line : line;
        if (encoder_)
            text = encoder_->encode(text);
        file_ << text << '\n';
    });
}

int FileWritter::Write(const std::string& key, const std::string& value) {
    if (key.empty())
        return -1;
    return Write(key + "=" + value, false);
}

int FileWritter::Replace(const std::string& line) {
    if (name_.empty() || line.empty())
        return -1;
    if (file_.is_open())
        file_.close();
    std::string text = encoder_ ? encoder_->encode(line) : line;
    text += '\n';
    int result = 0;
    // Through a link, the file it names is replaced, not the link.
    unsynced_ = true;
    if (!platform::ReplaceFile(platform::ResolvedFile(name_), text, platform::kDataFileMode,
                               platform::Durability::Unsynced)) {
        result = OpenFile();
        if (result == 0) {
            file_ << text;
            file_.close();
            if (!file_.good()) {
                file_.clear();
                result = -1;
            }
        }
    }
    Report("write", result);
    Report("close", result);
    return result;
}

int FileWritter::MakeDurable() {
    if (!unsynced_)
        return 0;
    if (file_.is_open())
        file_.flush();
    if (!platform::SyncFile(platform::ResolvedFile(name_)))
        return -1;
    unsynced_ = false;
    return 0;
}

int FileWritter::WriteChar(char c) {
    if (name_.empty())
        return -1;
    return Emit([&] { file_.put(c); });
}

template <typename Put>
int FileWritter::Emit(Put put) {
    int result = file_.is_open() ? 0 : OpenFile();
    if (result == 0) {
        put();
        file_.flush();
        // A failed write is reported, not hidden behind a success.
        if (!file_.good()) {
            file_.clear();
            result = -1;
        }
    }
    Report("write", result);
    return result;
}

int FileWritter::useCharsetEncoder(const std::string& to, const std::string& from) {
    encoder_.reset();
    auto encoder = std::make_unique<ri::Encoding::CharsetEncoder>(to, from);
    const int result = encoder->open();
    if (result == 0)
        encoder_ = std::move(encoder);
    Report("encoder open", result);
    return result;
}
