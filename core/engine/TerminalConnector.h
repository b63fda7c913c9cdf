// Reaching the terminal: the operations table chosen by the terminal id, the
// link opened from the settings (TCP or a serial line), the terminal's clock
// request, and the reports of an operation that ends before the terminal is
// reached or because it fell silent, told where an installer looks.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "engine/Transport.h"

class Cashreq;
class DeviceChannel;
class Dialog;
class Logger;
class Tags;
class Terminal;
namespace ri {
class COMPort;
class Trace;
}  // namespace ri

class TerminalConnector {
public:
    // What the reports need of the installation: the folder of the settings
    // files, the dialogs library, and the registry store key naming them.
    struct Installation {
        const std::string& settingsFolder;
        const std::string& dialogsLibrary;
        const char* storeKey;
    };
    // tags is the session's current tag set (the address may come from it);
    // the device channel is released whenever a link is opened.
    TerminalConnector(Terminal& terminal, Tags* const& tags, Cashreq& settings, Dialog& dialog, Logger& log,
                      const Installation& installation, DeviceChannel& devices, ri::Trace* trace)
        : terminal_(terminal),
          tags_(tags),
          settings_(settings),
          dialog_(dialog),
          log_(log),
          installation_(installation),
          devices_(devices),
          trace_(trace) {}

    // The link opened from the settings, handed to the session; null when it
    // cannot be opened, and ConnectFailure() says why. A positive timeout
    // replaces TIMEOUT on the serial line.
    std::unique_ptr<ITransport> ComConnect(long timeout);
    std::unique_ptr<ITransport> EthConnect();
    const std::string& ConnectFailure() const { return connectFailure_; }
    // For a program that opens the link itself: where it goes, as the
    // silence report names it ("at ADDR:PORT", "on the serial port NAME").
    void SetTerminalPlace(const std::string& place) { terminalPlace_ = place; }

    // With AUTODETECT_OPS the operations table and the terminal id are
    // looked up by the configured terminal id (OPS_CONV_INI_FILE,
    // TID_CONV_INI_FILE).
    void ChooseOperationsTable();
    // "TIMESYNC:": the local date and time, or "ER" when NOTIMESYNC is set.
    int SyncPPADTime();

    // An "ERROR: " line on the operation log, which hands it on to the
    // trace; on the trace alone when there is no operation log.
    void LogError(const std::string& why);
    // An operation that ends before the terminal is reached says why: as
    // LogError does and on standard error.
    void ReportNotReached(const std::string& why);
    // An operation that ends because the terminal stayed silent says so
    // once, as ReportNotReached does: "no answer from the terminal at
    // ADDR:PORT within N ms" (or "on the serial port NAME").
    void ReportSilence(std::chrono::steady_clock::duration waited);
    // An operation that ends because the terminal closed the line says so
    // the same way: "the terminal at ADDR:PORT closed the line before it
    // ended the operation".
    void ReportDropped();
    // Why the dialogs library or the operations table could not start, and
    // why a serial port did not open (code as its Connect gave it).
    std::string DialogsFailure() const;
    std::string OperationsTableFailure();
    std::string SerialFailure(const ri::COMPort& port, int code);

private:
    // What keeps the installation's registry store from naming the folders,
    // as " (...)"; empty when its key is there.
    std::string InstallationNote() const;
    // A configured file name placed in the settings folder.
    std::string IniFile(const std::string& name) const;

    Terminal& terminal_;
    Tags* const& tags_;
    Cashreq& settings_;
    Dialog& dialog_;
    Logger& log_;
    const Installation installation_;
    DeviceChannel& devices_;
    ri::Trace* trace_;
    std::string connectFailure_;
    // Where the link goes, for the installer: "at ADDR:PORT" or "on the
    // serial port NAME"; set when a link is opened.
    std::string terminalPlace_;
};
