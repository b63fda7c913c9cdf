// Files the terminal fetches from and stores on the cash register's disk, and
// its terminal-management identifiers. A file name the terminal sends is only
// ever used inside its folder.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/Frame.h"
#include "engine/LogMask.h"
#include "engine/Ppad.h"

namespace {

namespace fs = std::filesystem;

// Between the file name and the content of "PUTFILE:" and "PUTBIGFILE:".
constexpr char kNameSeparator = 0x1C;

// A piece of "PUTBIGFILE:" shorter than this ends the file.
constexpr std::size_t kBigFilePiece = 1000;

// The folder's own directory: the folder itself when it ends with its
// separator, else the part up to its last separator (folder and name are
// joined without a separator in between).
fs::path BaseDirectory(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return fs::path(".");
    return fs::path(folder.substr(0, slash + 1));
}

// folder + name, or empty when the name could lead anywhere but into the
// folder: empty, absolute, a ".." step, a zero byte, a dangling symbolic link,
// or a path that resolves (links followed) outside the folder or onto the
// folder itself.
std::string PlaceInFolder(const std::string& folder, const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return {};
    for (const auto& part : fs::path(name))
        if (part == "..") return {};

    const std::string path = folder + name;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(BaseDirectory(folder), ec);
    if (ec) return {};
    // A dangling link is not resolved by weakly_canonical, but writing
    // through it would create its target wherever that is.
    if (fs::is_symlink(fs::symlink_status(path, ec)) && !fs::exists(path, ec)) return {};
    const fs::path resolved = fs::weakly_canonical(fs::path(path), ec);
    if (ec) return {};

    // Component by component, so "/work2" does not count as inside "/work".
    auto b = base.begin(), r = resolved.begin();
    for (; b != base.end() && !b->empty(); ++b, ++r)
        if (r == resolved.end() || *r != *b) return {};
    if (r == resolved.end() || r->empty()) return {};
    return path;
}

// A whole regular file as raw bytes; false when it cannot be read.
bool ReadRegularFile(const std::string& path, std::string& content) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The word-th whitespace-separated word of a regular file (counting from 0);
// false when the file cannot be opened. Missing words are empty.
bool ReadWord(const std::string& path, int word, std::string& out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path);
    if (!in) return false;
    out.clear();
    for (int i = 0; i <= word; ++i) {
        out.clear();
        in >> out;
    }
    return true;
}

// Opens a file to store what the terminal sends; only regular files are
// written (a device or pipe of the same name is refused rather than waited on).
bool OpenForWriting(std::ofstream& out, const std::string& path, std::ios::openmode mode) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) return false;
    out.open(path, std::ios::binary | mode);
    return bool(out);
}

}  // namespace

int PPAD::SendFile(const std::string& payload) {
    const std::string name = LogMask::Printable(payload);
    trace_->Debug4("SendFile: %s", name.c_str());
    log_.Write("SendFile: " + name);

    const std::string folder =
        settings_.IsExist("GETFILEPATH") && !settings_["GETFILEPATH"].empty() ? settings_["GETFILEPATH"]
                                                                               : registry_.WorkPath;
    const std::string path = PlaceInFolder(folder, payload);
    if (path.empty()) {
        trace_->Warning("SendFile: file name outside its folder: %s", name.c_str());
        log_.Write("SendFile: file name outside its folder");
        SendError();
        return -2;
    }
    log_.Write("GetFile: opening ... " + path);

    std::string content;
    if (!ReadRegularFile(path, content)) {
        trace_->Debug4("SendFile: open file error.");
        log_.Write("SendFile: open file error");
        SendError();
        return -2;
    }
    // One message carries the whole file; a longer one would not fit the
    // frame's length field and would break the link.
    if (content.size() > frame::kMaxPayload) {
        trace_->Error("SendFile: file too large: %zu bytes", content.size());
        log_.Write("SendFile: file too large: %zu bytes", content.size());
        SendError();
        return -2;
    }
    log_.Write("SendFile: got " + LogMask::Printable(content));
    return SendMsg(content);
}

int PPAD::ReceiveFile(const std::string& payload) {
    const std::string shown = LogMask::Printable(payload);
    trace_->Debug4("PutFile:%s", shown.c_str());
    log_.Write("PutFile:" + shown);

    const std::size_t separator = payload.find(kNameSeparator);
    if (separator == std::string::npos) {
        log_.Write("PutFile: no delimetr :(");
        SendError();
        return -2;
    }
    const std::string name = payload.substr(0, separator);

    const std::string folder =
        settings_.IsExist("PUTFILEPATH") && !settings_["PUTFILEPATH"].empty() ? settings_["PUTFILEPATH"]
                                                                               : registry_.WorkPath;
    const std::string path = PlaceInFolder(folder, name);
    if (path.empty()) {
        trace_->Warning("PutFile: file name outside its folder: %s", LogMask::Printable(name).c_str());
        log_.Write("PutFile: file name outside its folder");
        SendError();
        return -2;
    }
    log_.Write("PutFile: opening ... " + path);

    std::ofstream out;
    if (!OpenForWriting(out, path, std::ios::trunc)) {
        trace_->Debug4("GetFile: open file error.");
        SendError();
        return -2;
    }
    out.write(payload.data() + separator + 1, std::streamsize(payload.size() - separator - 1));
    out.close();
    if (!out) {
        // The terminal must not take a file cut short for a stored one.
        trace_->Error("PutFile: write error: %s", path.c_str());
        log_.Write("PutFile: write error");
        SendError();
        return -2;
    }
    log_.Write("PutFile: data put");
    return SendOk();
}

int PPAD::ReceiveBigFile(const std::string& payload) {
    // A file arrives in pieces over several commands, across engine objects.
    static bool transmission_in_progress = false;

    const std::size_t separator = payload.find(kNameSeparator);
    if (separator == std::string::npos) {
        log_.Write("ReceiveBigFile: no delimeter :(");
        SendError();
        return -2;
    }
    const std::string name = payload.substr(0, separator);
    const std::size_t pieceSize = payload.size() - separator - 1;
    trace_->Debug4("ReceiveBigFile: %s [%zu]", LogMask::Printable(name).c_str(), pieceSize);

    const std::string path = PlaceInFolder(registry_.WorkPath, name);
    if (path.empty()) {
        trace_->Warning("ReceiveBigFile: file name outside its folder: %s", LogMask::Printable(name).c_str());
        log_.Write("ReceiveBigFile: file name outside its folder");
        SendError();
        return -2;
    }

    std::ofstream out;
    if (!OpenForWriting(out, path, transmission_in_progress ? std::ios::app : std::ios::trunc)) {
        SendError();
        return -2;
    }
    transmission_in_progress = true;
    out.write(payload.data() + separator + 1, std::streamsize(pieceSize));
    out.close();
    if (pieceSize < kBigFilePiece) transmission_in_progress = false;
    if (!out) {
        trace_->Error("ReceiveBigFile: write error: %s", path.c_str());
        log_.Write("ReceiveBigFile: write error");
        SendError();
        return -2;
    }
    return SendOk();
}

int PPAD::TMSIDRequest() {
    trace_->Debug4("TMSIDRequest");
    std::string word;
    if (!ReadWord(GetPathFile(settings_["TMS_SCRIPT_FILE"], registry_.ExchangePath), 0, word)) return SendError();
    return SendMsg(word);
}

int PPAD::TMSSCRIPTRequest() {
    trace_->Debug4("TMSSCRIPTRequest");
    std::string word;
    if (!ReadWord(GetPathFile(settings_["TMS_SCRIPT_FILE"], registry_.ExchangePath), 1, word)) return SendError();
    return SendMsg(word);
}
