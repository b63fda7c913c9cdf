// Named questions on the main settings table, for the parts of the engine
// that only read a few settings: the link to the terminal, the device
// channel, the operator dialogs and the file transfer. The keys and what
// their values mean are written here once, and a reader cannot change the
// table. Every answer is read from the table when it is asked, since the
// caller's parameters and some commands change the table while the engine
// runs. Defined in Settings.cpp, beside the table.
#pragma once

#include <string>

class Cashreq;

class SettingsView {
public:
    explicit SettingsView(Cashreq& settings) : settings_(settings) {}

    // TIMEOUT: how long one read of the terminal's line may stay silent, in
    // milliseconds (0 when not a number).
    long LineTimeoutMs() const;
    // DISABLE_NAK: a broken frame is not answered with "NAK".
    bool NakDisabled() const;
    // OPCHARSET=UTF-8: operator texts are recoded from the terminal's
    // Windows-1251 into UTF-8.
    bool OperatorTextsInUtf8() const;
    // The character set the operator texts are handed over in ("UTF-8" or
    // "CP1251") by the main settings file at that path (the defaults when it
    // cannot be read), for programs that show them.
    static std::string OperatorTextCharset(const std::string& settingsFile);
    // PPAD_IDLE_TO: how long the bank host may stay silent, in milliseconds.
    long HostIdleMs() const;
    // INFO_DIALOG: the operator sees progress texts of the terminal and the
    // device channel.
    bool InfoDialogs() const;
    // NODIALOGS: no dialog waits for the operator.
    bool DialogsOff() const;
    // GETFILEPATH / PUTFILEPATH: the folder of the files the terminal fetches
    // / stores; empty when not set.
    std::string FetchFolder() const;
    std::string StoreFolder() const;
    // TMS_SCRIPT_FILE: the terminal-management script (as configured).
    std::string TmsScriptFile() const;

private:
    Cashreq& settings_;
};
