// Files the terminal fetches from and stores on the cash register's disk, and
// its terminal-management identifiers. A file name the terminal sends is only
// ever used inside its folder.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/Registry.h"
#include "config/PathFile.h"
#include "config/SettingsView.h"
#include "engine/FileTransfer.h"
#include "engine/Terminal.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "platform/FolderFile.h"
#include "protocol/Frame.h"
#include "protocol/LogMask.h"

namespace {

using platform::FolderFile;

// Between the file name and the content of "PUTFILE:" and "PUTBIGFILE:".
constexpr char kNameSeparator = 0x1C;

// A piece of "PUTBIGFILE:" shorter than this ends the file.
constexpr std::size_t kBigFilePiece = 1000;

// Whether a big file is being received: one for the process, so that a
// transfer cut off in one operation goes on in the next, whichever engine
// serves it. The lock keeps engines on other threads from reading and
// changing it halfway through a piece.
struct BigFileState {
    std::mutex lock;
    bool transmission_in_progress = false;
};
BigFileState g_bigFile;

// Folder and name joined without a separator, as the terminal's file names
// are placed: the folder's own directory (the part up to its last "/"), and
// the rest of the folder text put before the name.
struct Placed {
    std::string directory;
    std::string name;
};
Placed Place(const std::string& folder, const std::string& name) {
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return {".", folder + name};
    return {folder.substr(0, slash + 1), folder.substr(slash + 1) + name};
}

// The word-th whitespace-separated word of a regular file (counting from 0);
// false when the file cannot be opened. Missing words are empty.
bool ReadWord(const std::string& path, int word, std::string& out) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path);
    if (!in) return false;
    out.clear();
    for (int i = 0; i <= word; ++i) {
        out.clear();
        in >> out;
    }
    return true;
}

}  // namespace

// Opens a file the terminal names. A name leading out of its folder and a
// file of the engine are logged here with the command's own words; a file
// that cannot be opened is left to the caller's words. Any refusal is
// answered "ER" by the caller.
FolderFile::Refusal FileTransfer::OpenTerminalFile(FolderFile& file, const char* command, const std::string& folder,
                            const std::string& name, FolderFile::Access access) {
    const Placed placed = Place(folder, name);
    const FolderFile::Refusal refusal = file.Open(placed.directory, placed.name, access, engineFiles_());
    switch (refusal) {
        case FolderFile::Refusal::None:
        case FolderFile::Refusal::Unavailable:
            break;
        case FolderFile::Refusal::Outside:
            trace_->Warning("%s: file name outside its folder: %s", command, LogMask::Printable(name).c_str());
            log_.Write("%s: file name outside its folder", command);
            break;
        case FolderFile::Refusal::Reserved:
            // The last-operation mark, the result, receipt and output files
            // and the logs are the engine's own: a terminal that rewrote the
            // mark could have a finished payment cancelled.
            trace_->Warning("%s: file of the engine refused: %s", command, LogMask::Printable(name).c_str());
            log_.Write("%s: file of the engine refused", command);
            break;
    }
    return refusal;
}

int FileTransfer::SendFile(const std::string& payload) {
    const std::string name = LogMask::Printable(payload);
    trace_->Debug4("SendFile: %s", name.c_str());
    log_.Write("SendFile: " + name);

    std::string folder = settings_.FetchFolder();
    if (folder.empty()) folder = registry_.WorkPath;
    log_.Write("GetFile: opening ... " + LogMask::Printable(folder + payload));

    FolderFile file;
    std::string content;
    const FolderFile::Refusal refusal = OpenTerminalFile(file, "SendFile", folder, payload, FolderFile::Access::Read);
    if (refusal != FolderFile::Refusal::None || !file.ReadAll(content, frame::kMaxPayload)) {
        if (refusal == FolderFile::Refusal::None || refusal == FolderFile::Refusal::Unavailable) {
            trace_->Debug4("SendFile: open file error.");
            log_.Write("SendFile: open file error");
        }
        terminal_.SendError();
        return -2;
    }
    // One message carries the whole file; a longer one would not fit the
    // frame's length field and would break the link.
    if (content.size() > frame::kMaxPayload) {
        trace_->Error("SendFile: file too large: more than %zu bytes", frame::kMaxPayload);
        log_.Write("SendFile: file too large: more than %zu bytes", frame::kMaxPayload);
        terminal_.SendError();
        return -2;
    }
    log_.Write("SendFile: got " + LogMask::Printable(content));
    return terminal_.SendMsg(content);
}

int FileTransfer::ReceiveFile(const std::string& payload) {
    const std::string shown = LogMask::Printable(payload);
    trace_->Debug4("PutFile:%s", shown.c_str());
    log_.Write("PutFile:" + shown);

    const std::size_t separator = payload.find(kNameSeparator);
    if (separator == std::string::npos) {
        log_.Write("PutFile: no delimetr :(");
        terminal_.SendError();
        return -2;
    }
    const std::string name = payload.substr(0, separator);

    std::string folder = settings_.StoreFolder();
    if (folder.empty()) folder = registry_.WorkPath;
    log_.Write("PutFile: opening ... " + LogMask::Printable(folder + name));

    FolderFile file;
    const FolderFile::Refusal refusal = OpenTerminalFile(file, "PutFile", folder, name, FolderFile::Access::Replace);
    if (refusal != FolderFile::Refusal::None) {
        if (refusal == FolderFile::Refusal::Unavailable) trace_->Debug4("GetFile: open file error.");
        terminal_.SendError();
        return -2;
    }
    const bool written = file.Write(std::string_view(payload).substr(separator + 1));
    if (!file.Close() || !written) {
        // The terminal must not take a file cut short for a stored one.
        trace_->Error("PutFile: write error: %s", LogMask::Printable(folder + name).c_str());
        log_.Write("PutFile: write error");
        terminal_.SendError();
        return -2;
    }
    log_.Write("PutFile: data put");
    return terminal_.SendOk();
}

int FileTransfer::ReceiveBigFile(const std::string& payload) {
    const std::size_t separator = payload.find(kNameSeparator);
    if (separator == std::string::npos) {
        log_.Write("ReceiveBigFile: no delimeter :(");
        terminal_.SendError();
        return -2;
    }
    const std::string name = payload.substr(0, separator);
    const std::size_t pieceSize = payload.size() - separator - 1;
    trace_->Debug4("ReceiveBigFile: %s [%zu]", LogMask::Printable(name).c_str(), pieceSize);

    bool written = false;
    {
        const std::lock_guard<std::mutex> hold(g_bigFile.lock);
        FolderFile file;
        if (OpenTerminalFile(file, "ReceiveBigFile", registry_.WorkPath, name,
                             g_bigFile.transmission_in_progress ? FolderFile::Access::Append
                                                                : FolderFile::Access::Replace) !=
            FolderFile::Refusal::None) {
            terminal_.SendError();
            return -2;
        }
        g_bigFile.transmission_in_progress = true;
        written = file.Write(std::string_view(payload).substr(separator + 1));
        written = file.Close() && written;
        if (pieceSize < kBigFilePiece) g_bigFile.transmission_in_progress = false;
    }
    if (!written) {
        trace_->Error("ReceiveBigFile: write error: %s", LogMask::Printable(name).c_str());
        log_.Write("ReceiveBigFile: write error");
        terminal_.SendError();
        return -2;
    }
    return terminal_.SendOk();
}

int FileTransfer::TMSIDRequest() {
    trace_->Debug4("TMSIDRequest");
    std::string word;
    if (!ReadWord(GetPathFile(settings_.TmsScriptFile(), registry_.ExchangePath, registry_.IniPath, trace_), 0, word)) return terminal_.SendError();
    return terminal_.SendMsg(word);
}

int FileTransfer::TMSSCRIPTRequest() {
    trace_->Debug4("TMSSCRIPTRequest");
    std::string word;
    if (!ReadWord(GetPathFile(settings_.TmsScriptFile(), registry_.ExchangePath, registry_.IniPath, trace_), 1, word)) return terminal_.SendError();
    return terminal_.SendMsg(word);
}
