// The protocol engine for one operation: owns the settings, the operation
// log, the link to the terminal and the device channel, and serves the
// terminal's commands. One engine is built for every operation and destroyed
// when it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/Registry.h"
#include "config/Settings.h"
#include "dialogs/Dialog.h"
#include "engine/BasketOfGoods.h"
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
#include "engine/Terminal.h"
#include "engine/TerminalConnector.h"
#include "engine/Transport.h"
#include "protocol/Tags.h"
#include "log/FileWritter.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "platform/WakeEvent.h"

class PPAD : public Terminal {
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
    // Closes and destroys the terminal link.
    void ShutDown();
    // Checks that a terminal answers, outside any operation:
    // 0 it answered, -1 no TCP link, -2 no serial port / no answer, -3 bad PORT.
    int Ping();

    // "key:value" sent to the terminal as a settings update; results as Ping.
    int SetSettings(const std::string& keyAndValue);
    void StoreCode(int code);

    // Callbacks registered on the API object, handed over before the run.
    void SetCallbackFunction(void* function, int kind);

    // Link primitives. SendMsg returns 0 when the frame went out, else 1.
    int SendMsg(const std::string& payload, bool sendEmpty = false) override;
    int SendOk() override;
    int SendError() override;
    // Answers "NAK" while budget lasts and DISABLE_NAK is off; otherwise
    // raises the integer -1.
    void SendNak(int& budget);
    // One frame's payload; empty when nothing could be received.
    std::string WaitMessage(int budget, int seconds);
    // An operator text converted into OPCHARSET.
    std::string Encoding(const std::string& text) override;

    Cashreq& Settings() { return settings_; }
    // The dialog front end and the operations table, which Run prepares.
    Dialog& Dialogs() { return dialog_; }
    Operations& OperationTable() { return operations_; }
    // The terminal link, null when not connected; the connection set-up
    // hands the link it opens over to it.
    std::unique_ptr<ITransport>& Link() { return link_; }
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

    // The wait of WaitMessage, ending also at an absolute deadline so a wait
    // on a line that is not answered stays within the operation's idle limit.
    std::string WaitMessage(int budget, int seconds, std::chrono::steady_clock::time_point until);
    // The next message before the deadline. On a line that is not answered
    // each WaitMessage gives up after one TIMEOUT, so silence is waited out
    // here; empty when the deadline passed or the terminal hung up, and,
    // once stopEndsWaits_ is set, when a stop is asked for.
    std::string WaitNextMessage(int budget, int seconds, std::chrono::steady_clock::time_point until);
    int SendMsg(const std::string& payload, bool sendEmpty, bool isTlv) override;
    // Up to count bytes of the frame being received: reads go on while bytes
    // keep coming and end once the line has been silent for silenceMs since
    // the last byte (or the peer hung up, or until passed).
    std::string ReceiveRest(std::size_t count, long silenceMs, std::chrono::steady_clock::time_point until);
    // A trace line of label and payload with card data masked; nothing is
    // built while the level is off, since commands pass here one by one.
    void TraceMasked(int level, const char* label, const std::string& payload,
                     std::string (*mask)(const std::string&)) override;
    // Bytes in the operation log sixteen a line: the hexadecimal pairs, then
    // the bytes as text with "." for the unprintable; the last line is
    // padded with zero bytes. Callers mask card data first.
    void LogHexLines(const std::string& bytes) override;
    // Ping and SetSettings: send one message outside an operation and serve
    // the terminal until it ends the exchange.
    int ExchangeOutsideOperation(const std::string& message);

    // The stop request, taken (and cleared) by the terminal's "ISALIVE" or
    // "PING:"; waits of the device channel are no longer cut short by it.
    bool TakeStopRequest();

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
    // Waits on the terminal's line end when a stop is asked for (the link
    // is given stopWake_), without a NAK: the caller leads, not the terminal.
    bool stopEndsWaits_ = false;
    // The device channel the terminal opens to reach its bank host.
    DeviceChannel devices_{*this, settings_, log_, dialog_, trace_, stopWake_};
    // Files the terminal fetches and stores.
    FileTransfer files_{*this, settings_, log_, registry_, trace_, [this] { return EngineFiles(); }};
    std::unique_ptr<ITransport> link_;
    bool receiptPrinted_ = false;
    bool filesEnabled_ = true;
    ResultFiles resultFiles_{settings_, tags_, result_, filesEnabled_, trace_};
    // The terminal's receipts and printing.
    Receipts receipts_{*this,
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
        *this,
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
    OperatorRequests requests_{*this, {tags_, phase_, callbacks_}, settings_, dialog_, log_, trace_};
    // The terminal's data-entry dialog and the mirror of its display.
    DialogExchange exchange_{*this, tags_, dialog_, log_, trace_, [this](int code) { StoreCode(code); }};
    // The basket of goods and the contactless cards, both kept in the tags.
    BasketOfGoods basket_{*this, tags_, log_};
    ContactlessCards cards_{*this, tags_, [this](int code) { StoreCode(code); }};

    std::map<int, void*> callbacks_;
    SwsAdditionalData ownSws_;
    SwsAdditionalData* sws_ = &ownSws_;
    // Opening the link to the terminal and the reports when it is not reached.
    TerminalConnector connector_{*this, tags_, settings_, dialog_, log_,
                                 {registry_.IniPath, registry_.DialogsPath, Registry::Key}, devices_, trace_};
    // The caller's parameters, the start message and the tags.
    OperationParams params_{*this, tags_, settings_, operations_, dialog_, log_, resultFiles_, registry_.IniPath,
                            trace_};
};
