// The protocol engine for one operation: owns the settings, the operation
// log, the link to the terminal and the device channel, and serves the
// terminal's commands. One engine is built for every operation and destroyed
// when it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "config/Settings.h"
#include "dialogs/Dialog.h"
#include "engine/Tags.h"
#include "engine/Transport.h"
#include "log/Logger.h"
#include "log/Trace.h"

class PPAD {
public:
    explicit PPAD(Tags* tags = nullptr);
    virtual ~PPAD();
    PPAD(const PPAD&) = delete;
    PPAD& operator=(const PPAD&) = delete;

    // Link primitives. SendMsg returns 0 when the frame went out, else 1.
    int SendMsg(const std::string& payload, bool sendEmpty = false);
    int SendOk();
    int SendError();
    // Answers "NAK" while budget lasts and DISABLE_NAK is off; otherwise
    // raises the integer -1.
    void SendNak(int& budget);
    // One frame's payload; empty when nothing could be received.
    std::string WaitMessage(int budget, int seconds);
    // "DLSDATAGET:": the next chunk of the process-wide SWS data, or "ER".
    int SendSwsAdditionalData();

    // Connection set-up from the settings; 0 when the link is open.
    int ComConnect(long timeout);
    int EthConnect();
    // "TIMESYNC:": the local date and time, or "ER" when NOTIMESYNC is set.
    int SyncPPADTime();
    // An operator text converted into OPCHARSET.
    std::string Encoding(const std::string& text);

    // Closes and destroys the terminal link.
    void ShutDown();

    Cashreq& Settings() { return settings_; }
    Tags& GetTags() { return *tags_; }
    Logger& Log() { return log_; }
    bool IsConnected() const { return link_ != nullptr; }

    // Caller data streamed to the terminal by "DLSDATAGET:"; the bytes stay
    // the caller's and are not copied.
    static void SetSwsAdditionalData(const char* data, int length);

protected:
    // The wait of WaitMessage, ending also at an absolute deadline so a wait
    // on a line that is not answered stays within the operation's idle limit.
    std::string WaitMessage(int budget, int seconds, std::chrono::steady_clock::time_point until);
    int SendMsg(const std::string& payload, bool sendEmpty, bool isTlv);

    bool printerEsc_ = false;
    Tags ownTags_;
    Tags* tags_;
    ri::Trace* trace_;
    Logger log_;
    Cashreq settings_;
    Dialog dialog_;
    std::string lastOpFile_ = "lastop.stb";
    std::atomic<int> phase_{-1};
    std::atomic<bool> stopRequest_{false};
    std::unique_ptr<ITransport> link_;
    std::unique_ptr<ITransport> device_;
    bool receiptPrinted_ = false;
};
