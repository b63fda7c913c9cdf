// The protocol engine for one operation: owns the settings, the operation
// log, the link to the terminal and the device channel, and serves the
// terminal's commands. One engine is built for every operation and destroyed
// when it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/Registry.h"
#include "config/Settings.h"
#include "config/SettingsView.h"
#include "dialogs/Dialog.h"
#include "engine/CallerData.h"
#include "engine/ContactlessCards.h"
#include "engine/DeviceChannel.h"
#include "engine/DialogExchange.h"
#include "engine/FileTransfer.h"
#include "engine/LastOperationGuard.h"
#include "engine/OperationPhase.h"
#include "engine/OperationParams.h"
#include "engine/OperatorRequests.h"
#include "engine/Receipts.h"
#include "engine/ResultFiles.h"
#include "engine/SwsAdditionalData.h"
#include "engine/TerminalConnector.h"
#include "engine/TerminalLink.h"
#include "protocol/Tags.h"
#include "log/FileWritter.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "platform/WakeEvent.h"

namespace ri {
class COMPort;
}  // namespace ri

class PPAD {
public:
    // Builds the engine from the installation paths, "zudorur.ini" and the
    // caller's parameters. A null tags makes the engine use its own.
    explicit PPAD(Tags* tags = nullptr);
    virtual ~PPAD();
    PPAD(const PPAD&) = delete;
    PPAD& operator=(const PPAD&) = delete;

    // One card operation: its response code, or -1 before any answer.
    int Run(int operation, void* callback);
    // Sends the start message and serves the terminal: 0 when it ended the
    // operation, -1 without a link, -2 when it did not answer or fell silent.
    int Start(const std::string& startMessage);
    // One terminal command; -3 means the operation is over.
    int ProcessCommand(const std::string& message);
    int EndProcess();
    // From another thread: asks the terminal to cancel at its next "ISALIVE"
    // or "PING:". 0 before the operation, 1 after its end, -1 in between.
    int Stop();
    // Checks that a terminal answers, outside any operation:
    // 0 it answered, -1 no TCP link, -2 no serial port / no answer, -3 bad PORT.
    int Ping();

    // "key:value" sent to the terminal as a settings update; results as Ping.
    int SetSettings(const std::string& keyAndValue);
    void StoreCode(int code);

    // Callbacks registered on the API object, handed over before the run.
    void SetCallbackFunction(void* function, int kind);


    Cashreq& Settings() { return settings_; }
    // The dialog front end and the operations table, which Run prepares.
    Dialog& Dialogs() { return dialog_; }
    Operations& OperationTable() { return operations_; }
    // The link to the terminal: its line, the frames and the serve loop.
    TerminalLink& Link() { return link_; }
    // Opening the link to the terminal, and the reports when it is not reached.
    TerminalConnector& Connector() { return connector_; }
    // The caller's parameters and the operation's tags.
    OperationParams& Params() { return params_; }
    // Whether the terminal printed a receipt in this operation.
    bool ReceiptPrinted() const { return receiptPrinted_; }
    // The output, environment and result files of the operation.
    ResultFiles& Results() { return resultFiles_; }

    // Caller data streamed to the terminal by "DLSDATAGET:" (the data of the
    // API object that built the engine, which lives longer); none until given.
    void UseSwsAdditionalData(SwsAdditionalData& data) { sws_ = &data; }

protected:
    // For a program that assembles the configuration of its engines itself
    // (the Linux console client): the installation paths are the given ones,
    // the settings hold the built-in defaults, and nothing is read, opened,
    // deleted or logged here. The program fills settings, tables and writers
    // before the engine serves the terminal.
    PPAD(Tags* tags, const Registry& paths);

    // Ping and SetSettings: send one message outside an operation and serve
    // the terminal until it ends the exchange.
    int ExchangeOutsideOperation(const std::string& message);

    // The stop request, taken (and cleared) by the terminal's "ISALIVE" or
    // "PING:"; waits of the device channel are no longer cut short by it.
    bool TakeStopRequest();
    // Drops a stop asked for before now, request and signal.
    void ForgetStopRequest();

    // Files the engine keeps for itself, which the terminal's file commands
    // may not touch: the last-operation file, the result, receipt, output,
    // environment and trace files and the operation log.
    std::vector<std::string> EngineFiles();

    friend struct CommandTable;

    bool printerEsc_ = false;
    Tags ownTags_;
    Tags* tags_;
    ri::Trace* trace_;
    Logger log_;
    Operations operations_;
    Cashreq settings_;
    Registry registry_;
    RcConv rcConv_;
    RcResult rcResult_;
    Dialog dialog_;
    FileWritter cheque_;
    FileWritter result_;
    FileWritter terminalTrace_;
    // How far the terminal got with the operation, as its "INFO:" codes and
    // "ENDTR" tell; it decides what Stop answers.
    using Phase = OperationPhase;
    std::atomic<Phase> phase_{Phase::Unknown};
    std::atomic<bool> stopRequest_{false};
    // Raised by Stop: ends a wait of the device channel at once.
    platform::WakeEvent stopWake_;
    // Held while the request and its signal change together: a stop is
    // asked for, taken or forgotten as one step, so a stop that is taken
    // never leaves its signal raised to cut the next wait short.
    std::mutex stopLock_;
    // The terminal's line and the frames on it.
    // The settings the link and the simpler command handlers read.
    SettingsView settingsView_{settings_};
    // The terminal's line and the frames on it. A terminal reading a
    // contactless card, or told so by the caller, may stay silent.
    TerminalLink link_{settingsView_, log_,
                       [this] { return !tags_->Get("MF_TIMEOUT").empty() || !tags_->Get("SKIP_NAK").empty(); },
                       trace_};
    // The device channel the terminal opens to reach its bank host.
    DeviceChannel devices_{link_, settingsView_, log_, dialog_, trace_, stopWake_};
    // Files the terminal fetches and stores.
    FileTransfer files_{link_, settingsView_, log_, registry_, trace_, [this] { return EngineFiles(); }};
    bool receiptPrinted_ = false;
    bool filesEnabled_ = true;
    // The terminal began the operation being served ("BEGINTR:") and has
    // not ended it yet.
    bool transactionBegun_ = false;
    // The terminal's approving code while the operation has not ended:
    // stored when "ENDTR" comes (see StoreCode).
    std::optional<int> heldApproval_;
    ResultFiles resultFiles_{settings_, tags_, result_, filesEnabled_, trace_};
    // The terminal's receipts and printing.
    Receipts receipts_{link_,
                       {tags_, cheque_, receiptPrinted_, terminalTrace_, printerEsc_, filesEnabled_},
                       settings_,
                       operations_,
                       rcConv_,
                       rcResult_,
                       dialog_,
                       log_,
                       trace_};
    // The terminal-id check and the guard against an unfinished operation.
    LastOperationGuard lastOperation_{
        link_,
        {tags_, result_, cheque_, receiptPrinted_, filesEnabled_},
        {[this](const std::string& name) { receipts_.OpenChequeWriter(name); },
         [this](int code) { StoreCode(code); }, [this](const std::string& message) { return Start(message); },
         [this](const std::string& why) { connector_.LogError(why); }},
        settings_,
        operations_,
        dialog_,
        log_,
        registry_,
        trace_};
    // Operator dialogs requested by the terminal.
    OperatorRequests requests_{link_, phase_, settingsView_, dialog_};
    // The terminal's data-entry dialog and the mirror of its display.
    DialogExchange exchange_{link_, tags_, dialog_, log_, trace_, [this](int code) { StoreCode(code); }};
    std::map<int, void*> callbacks_;
    // The caller's data the terminal reads and fills in, and the contactless
    // cards, all kept in the tags.
    CallerData callerData_{link_, tags_, callbacks_, log_, trace_};
    ContactlessCards cards_{link_, tags_, [this](int code) { StoreCode(code); }};
    SwsAdditionalData ownSws_;
    SwsAdditionalData* sws_ = &ownSws_;
    // Opening the link to the terminal and the reports when it is not reached.
    TerminalConnector connector_{link_, tags_, settings_, dialog_, log_,
                                 {registry_.IniPath, registry_.DialogsPath, Registry::Key}, devices_, trace_};
    // The caller's parameters, the start message and the tags.
    OperationParams params_{link_, tags_, settings_, operations_, dialog_, log_, resultFiles_, registry_.IniPath,
                            trace_};
};
