// One operation: preparation, the start message, serving the terminal's
// commands until it ends the operation, and the way out.
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "lastop/LastOperationMark.h"
#include "protocol/LogMask.h"
#include "engine/Ppad.h"
#include "ri/Exception.h"
#include "log/LogsControl.h"
#include "platform/FileAccess.h"
#include "ri/ComPort.h"
#include "ri/Conv.h"
#include "ri/Format.h"
#include "ri/Texts.h"

namespace {

// How long Ping and SetSettings wait for the terminal's next command.
constexpr auto kExchangeIdle = std::chrono::seconds(5);

}  // namespace

// The terminal's commands, matched in this order by the whole prefix up to
// and including the first colon; a prefix outside the table is answered "ER".
struct CommandTable {
    using Handler = int (*)(PPAD&, const std::string& payload);
    // A table entry: the exact prefix, colon included, and the handler that receives the text
    // after it and returns the handler's result to ProcessCommand.
    struct Row {
        const char* prefix;
        Handler handle;
    };

    // Compares the prefix for equality, not as a leading substring, and the first matching row
    // wins; with no match the result is whatever sending "ER" returns.
    static int Dispatch(PPAD& engine, const std::string& prefix, const std::string& payload) {
        for (const Row& row : kRows) {
            if (prefix != row.prefix) continue;
            return row.handle(engine, payload);
        }
        return engine.link_.SendError();
    }

    // The mark is written only when LastOperationMark::KeptUnder allows it, and transactionBegun_
    // is set only after the write succeeds. The thrown ri::Exception leaves Serve: Run's catch
    // then shuts the link and restores the screen before rethrowing, while
    // ExchangeOutsideOperation turns it into its result code.
    static int BeginTransaction(PPAD& e, const std::string&) {
        if (LastOperationMark::KeptUnder(e.settings_) &&
            !e.lastOperation_.MarkLastOperation(LastOperationMark::kBegun)) {
            // Without the mark an operation cut off from here on would never
            // be cancelled: the terminal must not go on with it.
            e.link_.SendError();
            throw ri::Exception("BEGINTR: last operation file cannot be written: %s",
                                e.lastOperation_.MarkPath().c_str());
        }
        e.transactionBegun_ = true;
        return e.link_.SendOk();
    }

    // CARDREQ: returns 0 without sending anything. PING: answers "CANCEL" instead of "OK" when a
    // stop was requested, and taking it clears the request so only one PING reports it.
    static constexpr Row kRows[] = {
        {"CARDREQ:", [](PPAD&, const std::string&) { return 0; }},  // no answer at all
        {"SETTAGS:", [](PPAD& e, const std::string& p) { return e.params_.RecvOWTags(p); }},
        {"GETFILE:", [](PPAD& e, const std::string& p) { return e.files_.SendFile(p); }},
        {"PUTFILE:", [](PPAD& e, const std::string& p) { return e.files_.ReceiveFile(p); }},
        {"PUTBIGFILE:", [](PPAD& e, const std::string& p) { return e.files_.ReceiveBigFile(p); }},
        {"GETTAGS:", [](PPAD& e, const std::string&) { return e.params_.SendOWTags(); }},
        {"TRACE:", [](PPAD& e, const std::string& p) { return e.receipts_.TraceMessage(p); }},
        {"TIMESYNC:", [](PPAD& e, const std::string&) { return e.connector_.SyncPPADTime(); }},
        {"STATUS:", [](PPAD& e, const std::string& p) { return e.requests_.StatusMessage(p); }},
        {"PRINT:", [](PPAD& e, const std::string& p) { return e.receipts_.PrintMessage(p); }},
        {"DEVICEOPEN:", [](PPAD& e, const std::string& p) { return e.devices_.OpenDevice(p); }},
        {"DEVICECLOSE:", [](PPAD& e, const std::string& p) { return e.devices_.CloseDevice(p); }},
        {"IOCTL:", [](PPAD& e, const std::string& p) { return e.devices_.IoctlDevice(p); }},
        {"CONNECT:", [](PPAD& e, const std::string& p) { return e.devices_.ConnectDevice(p); }},
        {"WRITE:", [](PPAD& e, const std::string& p) { return e.devices_.WriteDevice(p); }},
        {"READ:", [](PPAD& e, const std::string& p) { return e.devices_.ReadDevice(p); }},
        {"DISCONNECT:", [](PPAD& e, const std::string& p) { return e.devices_.DisconnectDevice(p); }},
        {"MENU:", [](PPAD& e, const std::string& p) { return e.requests_.MenuRequest(p); }},
        {"AMOUNTENTRY:", [](PPAD& e, const std::string& p) { return e.requests_.AmountRequest(p); }},
        {"DATAENTRY:", [](PPAD& e, const std::string& p) { return e.requests_.DataRequest(p); }},
        {"WARNING:", [](PPAD& e, const std::string& p) { return e.requests_.Warning(p); }},
        {"YESNO:", [](PPAD& e, const std::string& p) { return e.requests_.YesNoRequest(p); }},
        {"OPDET:", [](PPAD& e, const std::string& p) { return e.receipts_.PrintOperation(p); }},
        {"TMSID:", [](PPAD& e, const std::string&) { return e.files_.TMSIDRequest(); }},
        {"TMSSCRIPT:", [](PPAD& e, const std::string&) { return e.files_.TMSSCRIPTRequest(); }},
        {"INFO:", [](PPAD& e, const std::string& p) { return e.requests_.Info(p); }},
        {"I344:", [](PPAD& e, const std::string& p) { return e.exchange_.I344Process(p); }},
        {"MF:", [](PPAD& e, const std::string& p) { return e.cards_.MifareProcess(p); }},
        {"DIALOGRQ:", [](PPAD& e, const std::string& p) { return e.exchange_.DialogRequest(p); }},
        {"DIALOGRES:", [](PPAD& e, const std::string& p) { return e.exchange_.DialogResponse(p); }},
        {"PHONENUMBER:", [](PPAD& e, const std::string& p) { return e.callerData_.PhoneNumber(p); }},
        {"DATAJSON:", [](PPAD& e, const std::string& p) { return e.callerData_.ProcessJsonData(p, p.size()); }},
        {"BHEADERGET:", [](PPAD& e, const std::string& p) { return e.callerData_.RequestBasketHeader(p); }},
        {"BITEMGET:", [](PPAD& e, const std::string& p) { return e.callerData_.RequestBasketItem(p); }},
        {"BITEMSET:", [](PPAD& e, const std::string& p) { return e.callerData_.UpdateBasketItem(p); }},
        {"SEND_TOTALS:", [](PPAD& e, const std::string& p) { return e.callerData_.SendTotals(p); }},
        {"SEND_CARD:", [](PPAD& e, const std::string& p) { return e.callerData_.SendCard(p); }},
        {"PRINTRQ:", [](PPAD& e, const std::string& p) { return e.receipts_.PrintRQ(p); }},
        {"SPRESULT:", [](PPAD& e, const std::string& p) { return e.receipts_.SpecialResult(p); }},
        {"DLSDATAGET:", [](PPAD& e, const std::string&) { return e.sws_->SendNextChunk(e.link_); }},
        {"PAYMENTSGET:", [](PPAD& e, const std::string& p) { return e.callerData_.PaymentGetData(p); }},
        {"PING:",
         [](PPAD& e, const std::string&) { return e.link_.SendMsg(e.TakeStopRequest() ? "CANCEL" : "OK"); }},
        {"BEGINTR:", &BeginTransaction},
        {"STORERC:",
         [](PPAD& e, const std::string& p) {
             // The payload is converted with ri::Conv::String::ToInt and stored as the response
             // code, and OK is sent whatever the text held; for example "STORERC:0" stores 0.
             e.StoreCode(int(ri::Conv::String::ToInt(p)));
             return e.link_.SendOk();
         }},
    };
};

// Splits at the first colon, so "GETFILE:a:b" goes to the "GETFILE:" row with payload "a:b".
int PPAD::ProcessCommand(const std::string& message) {
    link_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "ProcessCommand: ", message, LogMask::Payload);
    // "ENDTR" must match exactly and is checked before the colon split.
    if (message == "ENDTR") return EndProcess();
    const auto colon = message.find(':');
    if (colon == std::string::npos) {
        // A bare "ISALIVE" is answered "ISALIVE:0" only while a stop request is pending, and that
        // request is taken; with no request it gets "ER" like any other text without a colon.
        if (message == "ISALIVE" && TakeStopRequest()) return link_.SendMsg("ISALIVE:0");
        return link_.SendError();
    }
    return CommandTable::Dispatch(*this, message.substr(0, colon + 1), message.substr(colon + 1));
}

// Phase is set to Ended first, so a Stop arriving from another thread during the steps below
// already returns 1.
int PPAD::EndProcess() {
    trace_->Debug4("EndProcess");
    phase_ = Phase::Ended;
    transactionBegun_ = false;
    // An approval held back during the operation becomes the stored code only here, once the
    // terminal has ended the operation.
    if (heldApproval_) StoreCode(*heldApproval_);
    // The response code is stored without a flush while the operation runs;
    // before the mark says "ended" the last one must be on the disk: after a
    // power cut an ended mark with a lost code would leave the caller a
    // finished payment whose result the file no longer tells.
    if (result_.MakeDurable() != 0)
        connector_.LogError("result file cannot be flushed: " + result_.GetName() + ": " + platform::ErrorText(errno));
    if (LastOperationMark::KeptUnder(settings_)) lastOperation_.MarkLastOperation(LastOperationMark::kEnded);
    cheque_.Close();
    link_.SendOk();
    // Returns -3 whether or not the final OK could be sent.
    return -3;
}

// May be called from another thread: the flag and the wake event change together under stopLock_,
// and the command loop or a PING takes them later.
int PPAD::Stop() {
    trace_->Debug4("Stop");
    {
        const std::lock_guard<std::mutex> held(stopLock_);
        stopRequest_ = true;
        stopWake_.Raise();
    }
    // The phase is read after the request is set: 0 means no operation has begun, 1 means it has
    // already ended, and -1 means one is running.
    switch (phase_.load()) {
        case Phase::NotBegun: return 0;
        case Phase::Ended: return 1;
        default: return -1;
    }
}

bool PPAD::TakeStopRequest() {
    // Cheap while no stop was asked for; the lock makes the taking whole.
    if (!stopRequest_) return false;
    // The unlocked check above can race with another taker; the exchange under the lock makes sure
    // exactly one caller gets true for each request.
    const std::lock_guard<std::mutex> held(stopLock_);
    if (!stopRequest_.exchange(false)) return false;
    stopWake_.Clear();
    return true;
}

// Called at the start of Run, so a stop requested before this operation cannot cancel it.
void PPAD::ForgetStopRequest() {
    const std::lock_guard<std::mutex> held(stopLock_);
    stopRequest_ = false;
    stopWake_.Clear();
}

// Returns 0 when the terminal ends the operation with ENDTR, -1 without a link, and -2 for every
// other way the serving ends.
int PPAD::Start(const std::string& startMessage) {
    trace_->Debug4("Start");
    if (!link_.IsConnected()) {
        log_.Write("Not connected");
        return -1;
    }
    log_.Write("PORT: %s", settings_["PORT"].c_str());
    log_.Write("External Command");
    // Both are reset so a flag or approval left by an earlier operation cannot carry into this
    // one.
    transactionBegun_ = false;
    heldApproval_.reset();

    // The terminal must keep giving commands: the idle limit runs from the
    // last one served. The seconds of each wait are the limit as it stands,
    // see WaitMessage.
    const long idleMs = settings_.GetLong("PPAD_IDLE_TO");
    // PPAD_IDLE_TO is read in milliseconds; a zero or negative value gives an idle limit of 0 ms,
    // for example -5 gives 0 ms.
    const ServePolicy policy{.firstBudget = 10,
                             .firstSeconds = int(idleMs),
                             .budget = 10,
                             .seconds = int(idleMs),
                             .idle = std::chrono::milliseconds(idleMs > 0 ? idleMs : 0),
                             .heard = ServePolicy::Heard::Commands,
                             .firstWaitBounded = true,
                             .firstSilenceEnds = true,
                             .pauseAfterFailedWait = false};
    const TerminalLink::Served served =
        link_.Serve(startMessage, policy, [this](const std::string& message) { return ProcessCommand(message); });
    if (served.end == TerminalLink::Served::End::Ended) return 0;

    // A link still connected whose peer has not closed means silence and is reported with the time
    // since the last command; a closed peer is reported as dropped; a link that is already gone
    // gets neither report.
    if (link_.IsConnected() && !link_.Line()->PeerClosed())
        connector_.ReportSilence(served.sinceHeard);
    else if (link_.IsConnected())
        connector_.ReportDropped();
    if (heldApproval_) {
        log_.Write("Approved without ENDTR: not completed, cancelled before the next operation");
        connector_.ReportNotReached(
            "the terminal approved but did not end the operation: not completed (response code 998), "
            "its cancellation runs before the next operation");
    }
    // With no answer the link is only dropped; on the other endings it is closed, and the operator
    // sees the terminal-silent message, which also goes to the log.
    if (served.end == TerminalLink::Served::End::NoAnswer) {
        link_.Drop();
        return -2;
    }
    link_.Close();
    dialog_.ErrorReport(link_.Encoding(ri::Texts::PinPadSilent));
    log_.Write(link_.Encoding(ri::Texts::PinPadSilentLog));
    return -2;
}

// Returns the response code from the tags once the operation has run, and -1 when it never reached
// the terminal. Each of those failures stores the unreached code through resultFiles_ first.
int PPAD::Run(int operation, void* callback) {
    trace_->Debug6("Run: %d", operation);
    // With NO_HRS nonzero the encrypted data tag is removed before the operation and its result
    // counterpart after it.
    if (settings_.GetInt("NO_HRS") != 0) tags_->Delete("enc_data");

    // The caller's callback records come as their addresses in decimal text.
    auto address = [this](const char* name) -> uintptr_t {
        // An absent parameter gives a null pointer; text without leading digits also gives 0,
        // because strtoull returns 0.
        if (!tags_->IsExistParams(name)) return 0;
        return uintptr_t(std::strtoull(settings_[name].c_str(), nullptr, 10));
    };
    dialog_.SetDialogs(reinterpret_cast<const DialogsCBs*>(address("DialogsCBs")),
                       reinterpret_cast<const DialogsI344CBs*>(address("DialogsI344CBs")));
    ForgetStopRequest();

    // No RestoreScreen on this path: it is called only once the dialogs library has started.
    if (dialog_.Init(registry_.DialogsPath, settings_.GetLong("PPAD_IDLE_TO"), !settings_.IsExist("NODIALOGS"),
                     settings_.IsExist("USE_CALLBACK")) < 0) {
        trace_->Error("Zelvan: Dialog Init fail");
        log_.Write("Zelvan: Dialog Init fail");
        connector_.ReportNotReached(connector_.DialogsFailure());
        resultFiles_.StoreUnreachedCode();
        return -1;
    }
    // The caller's callback is installed only when USE_CALLBACK is set and the pointer is
    // non-null.
    if (settings_.IsExist("USE_CALLBACK") && callback) dialog_.SetCallback(callback);
    dialog_.StatusReportConst(link_.Encoding(ri::Texts::WorkStarted).c_str());
    lastOperation_.CheckJL();
    connector_.ChooseOperationsTable();

    // The path comes from OPERATION_INI_FILE as resolved against the ini folder; any nonzero
    // return counts as failure.
    if (operations_.SetFile(params_.GetPathFile(settings_["OPERATION_INI_FILE"], registry_.IniPath)) != 0) {
        trace_->Error("open OPS file fail, see debug log");
        log_.Write("Zelvan: open OPS file fail");
        connector_.ReportNotReached(connector_.OperationsTableFailure());
        resultFiles_.StoreUnreachedCode();
        // The dialogs library was started: it gets its screen back.
        dialog_.RestoreScreen();
        return -1;
    }

    const std::string port = settings_["PORT"];
    log_.Write("PORT: %s", port.c_str());
    log_.Flush();  // a connection may take its time
    std::string failure;  // a PORT that names no link; else the set-up says why
    if (port == "ETH")
        link_.Attach(connector_.EthConnect());
    else if (ri::COMPort::IsCorrectName(port))
        link_.Attach(connector_.ComConnect(-1));
    else {
        // The operator sees the port name, and failure keeps the reason, so the report below uses
        // it instead of asking connector_ why the link failed.
        dialog_.ErrorReport(link_.Encoding(ri::Texts::WrongPort.str() + port));
        failure = "PORT=" + port + " is neither ETH nor a serial port (COM1 to COM9, \\\\.\\COMn, /dev/tty...)";
    }
    const bool connected = link_.IsConnected();
    log_.Write(connected ? "Connection OK" : "Connection ERROR");
    trace_->Debug("Run connection: [%d]", connected ? 1 : 0);

    // Stays -1 unless the operation is found in the table and has been run.
    int result = -1;
    if (!connected) {
        connector_.ReportNotReached(failure.empty() ? connector_.ConnectFailure() : failure);
        resultFiles_.StoreUnreachedCode();
    } else {
        trace_->Debug("Run command: [%d]", operation);
        if (!operations_.IsExist(operation)) {
            trace_->Error("operation not supported");
            dialog_.ErrorReport(link_.Encoding(ri::Texts::OperationNotSupported));
            connector_.ReportNotReached("operation " + std::to_string(operation) + " is not in the operations table " +
                                        params_.GetPathFile(settings_["OPERATION_INI_FILE"], registry_.IniPath));
            resultFiles_.StoreUnreachedCode();
        } else {
            // An operation the engine has to end (its last-operation mark
            // cannot be kept) leaves the operator's screen as it found it.
            try {
                // Operation 2 skips this check; for every other operation a status of 1 cancels
                // the earlier operation and waits 100 ms before the new one starts.
                if (operation != 2 && lastOperation_.CheckLastStatus() == 1) {
                    lastOperation_.CancelLastOperation();
                    ri::Sleep(100);
                }
                dialog_.StatusReportConst(link_.Encoding(ri::Texts::TransactionInProgress).c_str());
                // What the files say from here on belongs to this operation.
                resultFiles_.ForgetResultFiles();
                // StoreCode writes the technical receipt of 999 unless the
                // terminal printed a receipt; it is not written a second time.
                StoreCode(999);
                if (receiptPrinted_) receipts_.PrintTechCheck(999);
                log_.Write("START");
                // The value Start returns is not used: the result comes from the response_code tag
                // read below.
                Start(params_.InitParamOperation(operation));
            } catch (...) {
                // The link is shut and the screen restored before rethrowing, so the exception
                // still reaches the caller.
                link_.ShutDown();
                dialog_.RestoreScreen();
                throw;
            }
            const std::string enc = tags_->Get("result_enc_data");
            // Only the first 32 bytes are kept and written back as hex under the same tag; for
            // example 40 bytes become 64 hex characters.
            const std::string hex = ri::Conv::HEX::ToString(enc.substr(0, 32));
            tags_->Add("result_enc_data", hex, int(hex.size()), Tags::TAG_RAW);
            link_.ShutDown();
            // The returned value is the terminal's response code, not an engine status; for
            // example "0" gives 0.
            result = int(ri::Conv::String::ToInt(tags_->Get("response_code")));
        }
    }

    // Reached on every path past the operations table, including connection failures and unknown
    // operations.
    dialog_.RestoreScreen();
    if (settings_.GetInt("NO_HRS") != 0) tags_->Delete("result_enc_data");
    // DEBUG set to 1 writes every tag to the log.
    if (settings_.IsExist("DEBUG") && settings_.GetInt("DEBUG") == 1)
        log_.Write("ALL SUPPORTED TAGS:\n%s", tags_->PrintTags().c_str());
    if (settings_.IsExist("USEAPPLOG")) {
        trace_->Debug4("*** start LogsControl");
        long days = settings_.GetLong("NDAYS");
        // NDAYS is capped at kLogsMaxDays, while NFILES and NSIZE are passed through as read.
        if (days > kLogsMaxDays) days = kLogsMaxDays;
        LogsControlAfterOperation(registry_.WorkPath + settings_["LOG_FOLDER_NAME"] + "/", days,
                                  settings_.GetLong("NFILES"), settings_.GetLong("NSIZE"), trace_, log_.GetFileName());
    }
    return result;
}

// Returns 0 when the terminal ends the exchange, -1 when ETH fails to connect, -3 for a port name
// that is neither ETH nor serial, and -2 when a serial port fails to connect or the serving ends
// any other way; an ri::Exception gives its own code.
int PPAD::ExchangeOutsideOperation(const std::string& message) {
    // NODIALOGS is forced only for this exchange and removed afterwards only when this method
    // added it, so a value the caller set stays.
    const bool forcedNoDialogs = !settings_.IsExist("NODIALOGS");
    if (forcedNoDialogs) settings_["NODIALOGS"] = "1";

    int result = 0;
    const std::string port = settings_["PORT"];
    if (port == "ETH") {
        link_.Attach(connector_.EthConnect());
        result = link_.IsConnected() ? 0 : -1;
    } else if (!ri::COMPort::IsCorrectName(port)) {
        // No connection is attempted for an unrecognised port.
        result = -3;
    } else {
        link_.Attach(connector_.ComConnect(3000));
        result = link_.IsConnected() ? 0 : -2;
    }

    if (result == 0) {
        // One message and the terminal's commands after it, each within a
        // few seconds of the one before.
        const ServePolicy policy{.firstBudget = 1,
                                 .firstSeconds = -1,
                                 .budget = 2,
                                 .seconds = -1,
                                 .idle = kExchangeIdle,
                                 .heard = ServePolicy::Heard::Commands,
                                 .firstWaitBounded = false,
                                 .firstSilenceEnds = true,
                                 .pauseAfterFailedWait = true};
        try {
            const TerminalLink::Served served =
                link_.Serve(message, policy, [this](const std::string& command) { return ProcessCommand(command); });
            // Any ending other than ENDTR gives -2, for example silence within the five-second
            // idle limit.
            result = served.end == TerminalLink::Served::End::Ended ? 0 : -2;
        } catch (const ri::Exception& e) {
            result = int(e.Error());
        }
        // Runs after both a normal ending and a caught ri::Exception.
        link_.ShutDown();
    }
    if (forcedNoDialogs) settings_.Delete("NODIALOGS");
    return result;
}

int PPAD::Ping() {
    // A connected link means an operation already holds the terminal, so 0 is returned without
    // sending anything.
    if (link_.IsConnected()) return 0;
    // A start message of type 9, code 6 with every other field empty.
    return ExchangeOutsideOperation(std::string("9\x1b" "6\x1b\x1b\x1b\x1b"));
}

// Expects "KEY:VALUE" and splits it at the first colon only, so the value may contain colons; for
// example "PORT:COM3" sends key PORT and value COM3.
int PPAD::SetSettings(const std::string& keyAndValue) {
    // Both refusals below log a trace error and return 0 without any exchange.
    if (link_.IsConnected()) {
        trace_->Error("PPAD: SetSettings: no interface");
        return 0;
    }
    const auto colon = keyAndValue.find(':');
    if (colon == std::string::npos) {
        trace_->Error("PPAD: SetSettings: invalid data: [%s]", keyAndValue.c_str());
        return 0;
    }
    // The fields of the start message are separated by the escape byte 0x1B: message type 9, code
    // 9, the key, the value and two empty fields.
    return ExchangeOutsideOperation("9\x1b" "9\x1b" + keyAndValue.substr(0, colon) + "\x1b" +
                                    keyAndValue.substr(colon + 1) + "\x1b\x1b");
}
