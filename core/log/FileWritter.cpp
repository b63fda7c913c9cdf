#include "log/FileWritter.h"

#include "log/Logger.h"
#include "platform/FileFacts.h"
#include "platform/FileReplace.h"
#include "ri/File.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace {

// How a file to be written from its start is made empty.
enum class Emptied {
    Missing,   // there was none
    Yes,       // it is empty now
    InMemory,  // a regular file in memory, to be truncated as it is opened
    AsItStands,  // to be truncated as it is opened, whatever it is
};

// Empties the file, when it holds a text, by putting an empty file in its
// place (keeping its mode and owner, through a link the file it names):
// truncating a file whose pages are still being written back waits for the
// disk, and ext4 flushes a file truncated and written again when it is
// closed; a receipt is rewritten several times in an operation. A file kept
// in memory (tmpfs), which has nothing to write back, is truncated as it is
// opened, which spares making a file and renaming it. Anything but a regular
// file (a pipe, a device), and a file beside which none can be made, is
// truncated as it stands.
Emptied EmptiedWithoutTruncation(const std::string& name) {
    std::string file;
    struct stat facts{};
    if (!platform::ExamineResolvedFile(name, file, facts))
        return errno == ENOENT ? Emptied::Missing : Emptied::AsItStands;
    if (!S_ISREG(facts.st_mode))
        return Emptied::AsItStands;
    if (facts.st_size == 0)
        return Emptied::Yes;
    if (platform::InMemory(file, facts.st_dev))
        return Emptied::InMemory;
    return platform::ReplaceFile(file, {}, platform::kDataFileMode, platform::Durability::Unsynced, &facts)
               ? Emptied::Yes
               : Emptied::AsItStands;
}

// "[name] what result: [result]", the line each open, write and close
// leaves in the operation log; put together without formatting, as an
// operation leaves a dozen of them.
std::string ReportLine(const std::string& name, std::string_view what, int result) {
    char number[16];
    const auto end = std::to_chars(number, number + sizeof number, result).ptr;
    std::string line;
    line.reserve(name.size() + what.size() + 32);
    line.append("[").append(name).append("] ").append(what).push_back(' ');
    line.append("result: [").append(number, end).push_back(']');
    return line;
}

}  // namespace

FileWritter::~FileWritter() = default;
FileWritter::FileWritter(FileWritter&&) noexcept = default;
FileWritter& FileWritter::operator=(FileWritter&&) noexcept = default;

int FileWritter::OpenFile() {
    const Emptied emptied = EmptiedWithoutTruncation(name_);
    // Receipts and results are kept from other users: a file made here is
    // made with the data mode (one emptied above kept its own).
    if (emptied == Emptied::Missing || emptied == Emptied::AsItStands)
        platform::CreateDataFile(name_);
    const bool truncate = emptied == Emptied::InMemory || emptied == Emptied::AsItStands;
    return file_.Open(name_, truncate) ? 0 : -1;
}

void FileWritter::Report(const char* what, int result) {
    if (log_)
        log_->Write(ReportLine(ri::File::GetFileName(name_), what, result));
}

int FileWritter::Open(const std::string& name, int mode) {
    int result = -1;
    if (!file_.IsOpen() && !name.empty()) {
        // The name stays even when the open fails: a later write tries again.
        if (replaced_ && name != name_)
            replaced_->Close();
        name_ = name;
        mode_ = mode;
        result = OpenFile();
    }
    if (log_)
        log_->Write(ReportLine(ri::File::GetFileName(name), "open", result));
    return result;
}

int FileWritter::Close() {
    int result = -1;
    if (file_.IsOpen()) {
        file_.Close();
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
        return file_.Write({text, "\n"});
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
    file_.Close();
    std::string text = encoder_ ? encoder_->encode(line) : line;
    text += '\n';
    int result = 0;
    // Through a link, the file it names is replaced, not the link.
    unsynced_ = true;
    // A code of the same length as the one in the file (999, then 000), or
    // the first code into the file that Open emptied, is written over it in
    // one write, which a kill cannot split: no new file and no rename, which
    // on ext4 sends the new file to the disk at once.
    // Tried through the name itself first: the open there refuses a link,
    // and only then is the name resolved (no look at it before the open).
    // The file stays open for the next code and for MakeDurable, each of
    // which looks the name up once to see that it still gives this file.
    if (!replaced_)
        replaced_ = std::make_unique<platform::SameSizeFile>();
    bool written = replaced_->Overwrite(name_, text, platform::Durability::Unsynced, true, true);
    if (!written) {
        const std::string file = platform::ResolvedFile(name_);
        written = (file != name_ && platform::OverwriteSameSizeOrEmpty(file, text, platform::Durability::Unsynced)) ||
                  platform::ReplaceFile(file, text, platform::kDataFileMode, platform::Durability::Unsynced);
    }
    if (!written) {
        result = OpenFile();
        if (result == 0) {
            if (!file_.Write({text}))
                result = -1;
            file_.Close();
        }
    }
    Report("write", result);
    Report("close", result);
    return result;
}

int FileWritter::MakeDurable() {
    if (!unsynced_)
        return 0;
    // Through the file held when the name still gives it, else by the name.
    bool synced = false;
    if (replaced_) {
        synced = replaced_->Sync(name_);
        if (!synced && errno != ESTALE)
            return -1;
    }
    if (!synced && !platform::SyncResolvedFile(name_))
        return -1;
    unsynced_ = false;
    return 0;
}

int FileWritter::WriteChar(char c) {
    if (name_.empty())
        return -1;
    return Emit([&] { return file_.Write({std::string_view(&c, 1)}); });
}

template <typename Put>
int FileWritter::Emit(Put put) {
    int result = file_.IsOpen() ? 0 : OpenFile();
    // A failed write is reported, not hidden behind a success.
    if (result == 0 && !put())
        result = -1;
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
