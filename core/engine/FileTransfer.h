// Files the terminal fetches from and stores on the cash register's disk
// ("GETFILE:", "PUTFILE:", "PUTBIGFILE:") and its terminal-management
// identifiers ("TMSID:", "TMSSCRIPT:"). A file name the terminal sends is
// only ever used inside its folder, and never names a file of the engine.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/FolderFile.h"

class Logger;
class Registry;
class SettingsView;
class Terminal;
namespace ri {
class Trace;
}  // namespace ri

class FileTransfer {
public:
    // engineFiles: the files the engine keeps for itself, which the
    // terminal's file commands may not touch.
    FileTransfer(Terminal& terminal, const SettingsView& settings, Logger& log, const Registry& paths, ri::Trace* trace,
                 std::function<std::vector<std::string>()> engineFiles)
        : terminal_(terminal),
          settings_(settings),
          log_(log),
          registry_(paths),
          trace_(trace),
          engineFiles_(std::move(engineFiles)) {}

    int SendFile(const std::string& payload);
    int ReceiveFile(const std::string& payload);
    int ReceiveBigFile(const std::string& payload);
    int TMSIDRequest();
    int TMSSCRIPTRequest();

private:
    platform::FolderFile::Refusal OpenTerminalFile(platform::FolderFile& file, const char* command,
                                                   const std::string& folder, const std::string& name,
                                                   platform::FolderFile::Access access);

    Terminal& terminal_;
    const SettingsView& settings_;
    Logger& log_;
    const Registry& registry_;
    ri::Trace* trace_;
    std::function<std::vector<std::string>()> engineFiles_;
};
