// One operation: preparation, the start message, serving the terminal's
// commands until it ends the operation, and the way out.
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "lastop/LastOperationMark.h"
#include "protocol/Frame.h"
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

using Clock = std::chrono::steady_clock;

// How long Ping and SetSettings wait for the terminal's next command.
constexpr auto kExchangeIdle = std::chrono::seconds(5);

}  // namespace

// The terminal's commands, matched in this order by the whole prefix up to
// and including the first colon; a prefix outside the table is answered "ER".
struct CommandTable {
    using Handler = int (*)(PPAD&, const std::string& payload);
    struct Row {
        const char* prefix;
        Handler handle;
    };

    static int Dispatch(PPAD& engine, const std::string& prefix, const std::string& payload) {
        for (const Row& row : kRows) {
            if (prefix != row.prefix) continue;
            return row.handle(engine, payload);
        }
        return engine.SendError();
    }

    static int BeginTransaction(PPAD& e, const std::string&) {
        if (LastOperationMark::KeptUnder(e.settings_) &&
            !e.lastOperation_.MarkLastOperation(LastOperationMark::kBegun)) {
            // Without the mark an operation cut off from here on would never
            // be cancelled: the terminal must not go on with it.
            e.SendError();
            throw ri::Exception("BEGINTR: last operation file cannot be written: %s",
                                e.lastOperation_.MarkPath().c_str());
        }
        return e.SendOk();
    }

    static constexpr Row kRows[] = {
        {"CARDREQ:", [](PPAD&, const std::string&) { return 0; }},  // no answer at all
        {"SETTAGS:", [](PPAD& e, const std::string& p) { return e.RecvOWTags(p); }},
        {"GETFILE:", [](PPAD& e, const std::string& p) { return e.files_.SendFile(p); }},
        {"PUTFILE:", [](PPAD& e, const std::string& p) { return e.files_.ReceiveFile(p); }},
        {"PUTBIGFILE:", [](PPAD& e, const std::string& p) { return e.files_.ReceiveBigFile(p); }},
        {"GETTAGS:", [](PPAD& e, const std::string&) { return e.SendOWTags(); }},
        {"TRACE:", [](PPAD& e, const std::string& p) { return e.receipts_.TraceMessage(p); }},
        {"TIMESYNC:", [](PPAD& e, const std::string&) { return e.SyncPPADTime(); }},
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
        {"PHONENUMBER:", [](PPAD& e, const std::string& p) { return e.requests_.PhoneNumber(p); }},
        {"DATAJSON:", [](PPAD& e, const std::string& p) { return e.requests_.ProcessJsonData(p, p.size()); }},
        {"BHEADERGET:", [](PPAD& e, const std::string& p) { return e.basket_.RequestBasketHeader(p); }},
        {"BITEMGET:", [](PPAD& e, const std::string& p) { return e.basket_.RequestBasketItem(p); }},
        {"BITEMSET:", [](PPAD& e, const std::string& p) { return e.basket_.UpdateBasketItem(p); }},
        {"SEND_TOTALS:", [](PPAD& e, const std::string& p) { return e.requests_.SendTotals(p); }},
        {"SEND_CARD:", [](PPAD& e, const std::string& p) { return e.requests_.SendCard(p); }},
        {"PRINTRQ:", [](PPAD& e, const std::string& p) { return e.receipts_.PrintRQ(p); }},
        {"SPRESULT:", [](PPAD& e, const std::string& p) { return e.receipts_.SpecialResult(p); }},
        {"DLSDATAGET:", [](PPAD& e, const std::string&) { return e.SendSwsAdditionalData(); }},
        {"PAYMENTSGET:", [](PPAD& e, const std::string& p) { return e.requests_.PaymentGetData(p); }},
        {"PING:",
         [](PPAD& e, const std::string&) { return e.SendMsg(e.TakeStopRequest() ? "CANCEL" : "OK"); }},
        {"BEGINTR:", &BeginTransaction},
        {"STORERC:",
         [](PPAD& e, const std::string& p) {
             e.StoreCode(int(ri::Conv::String::ToInt(p)));
             return e.SendOk();
         }},
    };
};

int PPAD::ProcessCommand(const std::string& message) {
    TraceMasked(ri::Trace::LEVEL_DEBUG4, "ProcessCommand: ", message, LogMask::Payload);
    if (message == "ENDTR") return EndProcess();
    const auto colon = message.find(':');
    if (colon == std::string::npos) {
        if (message == "ISALIVE" && TakeStopRequest()) return SendMsg("ISALIVE:0");
        return SendError();
    }
    return CommandTable::Dispatch(*this, message.substr(0, colon + 1), message.substr(colon + 1));
}

int PPAD::EndProcess() {
    trace_->Debug4("EndProcess");
    phase_ = Phase::Ended;
    // The response code is stored without a flush while the operation runs;
    // before the mark says "ended" the last one must be on the disk: after a
    // power cut an ended mark with a lost code would leave the caller a
    // finished payment whose result the file no longer tells.
    if (result_.MakeDurable() != 0)
        LogError("result file cannot be flushed: " + result_.GetName() + ": " + platform::ErrorText(errno));
    if (LastOperationMark::KeptUnder(settings_)) lastOperation_.MarkLastOperation(LastOperationMark::kEnded);
    cheque_.Close();
    SendOk();
    return -3;
}

int PPAD::Stop() {
    trace_->Debug4("Stop");
    stopRequest_ = true;
    stopWake_.Raise();
    switch (phase_.load()) {
        case Phase::NotBegun: return 0;
        case Phase::Ended: return 1;
        default: return -1;
    }
}

bool PPAD::TakeStopRequest() {
    if (!stopRequest_.exchange(false)) return false;
    stopWake_.Clear();
    return true;
}

int PPAD::Start(const std::string& startMessage) {
    trace_->Debug4("Start");
    if (!link_) {
        log_.Write("Not connected");
        return -1;
    }
    log_.Write("PORT: %s", settings_["PORT"].c_str());
    log_.Write("External Command");

    const long idleMs = settings_.GetLong("PPAD_IDLE_TO");
    const auto idle = std::chrono::milliseconds(idleMs > 0 ? idleMs : 0);
    const int waitArg = int(idleMs);  // passed on as it stands, see WaitMessage
    auto idleDeadline = Clock::now() + idle;

    SendMsg(startMessage);
    auto lastHeard = Clock::now();
    std::string answer = WaitMessage(10, waitArg, idleDeadline);
    if (answer.empty()) {
        if (!link_->PeerClosed()) ReportSilence(Clock::now() - lastHeard);
        link_.reset();
        return -2;
    }
    for (;;) {
        if (frame::CarriesCommand(answer)) {
            if (ProcessCommand(answer) == -3) return 0;
            lastHeard = Clock::now();
            idleDeadline = lastHeard + idle;
        }
        answer = WaitMessage(10, waitArg, idleDeadline);
        // A terminal that hung up sends nothing more: no use waiting out
        // the idle limit at the till.
        if (answer.empty() && (Clock::now() >= idleDeadline || link_->PeerClosed())) break;
    }

    if (!link_->PeerClosed()) ReportSilence(Clock::now() - lastHeard);
    link_->Close();
    link_.reset();
    dialog_.ErrorReport(Encoding(ri::Texts::PinPadSilent));
    log_.Write(Encoding(ri::Texts::PinPadSilentLog));
    return -2;
}

void PPAD::ChooseOperationsTable() {
    if (settings_["AUTODETECT_OPS"] != "1") return;
    log_.Write("AUTODETECT_OPS ENABLED");
    // Both tables are looked up by the configured terminal id.
    const std::string tid = tags_->Get("terminal_id");
    if (settings_.IsExist("OPS_CONV_INI_FILE")) {
        if (opsConv_.SetFile(GetPathFile(settings_["OPS_CONV_INI_FILE"], registry_.IniPath)) != 0) {
            trace_->Error("open OPS CONV INI FILE failed, see debug log");
            log_.Write("Zelvan: open OPS CONV INI FILE failed");
        } else {
            log_.Write("Zelvan: OPS CONV INI FILE loaded");
            if (opsConv_.IsExist(tid)) settings_["OPERATION_INI_FILE"] = opsConv_[tid];
        }
    }
    if (settings_.IsExist("TID_CONV_INI_FILE")) {
        if (tidConv_.SetFile(GetPathFile(settings_["TID_CONV_INI_FILE"], registry_.IniPath)) != 0) {
            trace_->Error("open TID CONV INI FILE failed, see debug log");
            log_.Write("Zelvan: open TID CONV INI FILE failed");
        } else {
            log_.Write("Zelvan: TID CONV INI FILE loaded");
            if (tidConv_.IsExist(tid)) {
                const std::string converted = tidConv_[tid];
                tags_->Add("terminal_id", converted, int(converted.size()), Tags::TAG_RAW);
            }
        }
    }
    log_.Write("Updated ops.ini = " + settings_["OPERATION_INI_FILE"]);
    log_.Write("Updated TID = " + tags_->Get("terminal_id"));
}

int PPAD::Run(int operation, void* callback) {
    trace_->Debug6("Run: %d", operation);
    if (settings_.GetInt("NO_HRS") != 0) tags_->Delete("enc_data");

    // The caller's callback records come as their addresses in decimal text.
    auto address = [this](const char* name) -> uintptr_t {
        if (!tags_->IsExistParams(name)) return 0;
        return uintptr_t(std::strtoull(settings_[name].c_str(), nullptr, 10));
    };
    dialog_.SetDialogs(reinterpret_cast<const DialogsCBs*>(address("DialogsCBs")),
                       reinterpret_cast<const DialogsI344CBs*>(address("DialogsI344CBs")));
    stopRequest_ = false;
    stopWake_.Clear();

    if (dialog_.Init(registry_.DialogsPath, settings_.GetLong("PPAD_IDLE_TO"), !settings_.IsExist("NODIALOGS"),
                     settings_.IsExist("USE_CALLBACK")) < 0) {
        trace_->Error("Zelvan: Dialog Init fail");
        log_.Write("Zelvan: Dialog Init fail");
        ReportNotReached(DialogsFailure());
        resultFiles_.StoreUnreachedCode();
        return -1;
    }
    if (settings_.IsExist("USE_CALLBACK") && callback) dialog_.SetCallback(callback);
    dialog_.StatusReportConst(Encoding(ri::Texts::WorkStarted).c_str());
    lastOperation_.CheckJL();
    ChooseOperationsTable();

    if (operations_.SetFile(GetPathFile(settings_["OPERATION_INI_FILE"], registry_.IniPath)) != 0) {
        trace_->Error("open OPS file fail, see debug log");
        log_.Write("Zelvan: open OPS file fail");
        ReportNotReached(OperationsTableFailure());
        resultFiles_.StoreUnreachedCode();
        // The dialogs library was started: it gets its screen back.
        dialog_.RestoreScreen();
        return -1;
    }

    const std::string port = settings_["PORT"];
    log_.Write("PORT: %s", port.c_str());
    log_.Flush();  // a connection may take its time
    bool connected = false;
    if (port == "ETH")
        connected = EthConnect() == 0;
    else if (ri::COMPort::IsCorrectName(port))
        connected = ComConnect(-1) == 0;
    else {
        dialog_.ErrorReport(Encoding(ri::Texts::WrongPort.str() + port));
        connectFailure_ = "PORT=" + port + " is neither ETH nor a serial port (COM1 to COM9, \\\\.\\COMn, /dev/tty...)";
    }
    log_.Write(connected ? "Connection OK" : "Connection ERROR");
    trace_->Debug("Run connection: [%d]", connected ? 1 : 0);

    int result = -1;
    if (!connected) {
        ReportNotReached(connectFailure_);
        resultFiles_.StoreUnreachedCode();
    } else {
        trace_->Debug("Run command: [%d]", operation);
        if (!operations_.IsExist(operation)) {
            trace_->Error("operation not supported");
            dialog_.ErrorReport(Encoding(ri::Texts::OperationNotSupported));
            ReportNotReached("operation " + std::to_string(operation) + " is not in the operations table " +
                             GetPathFile(settings_["OPERATION_INI_FILE"], registry_.IniPath));
            resultFiles_.StoreUnreachedCode();
        } else {
            // An operation the engine has to end (its last-operation mark
            // cannot be kept) leaves the operator's screen as it found it.
            try {
                if (operation != 2 && lastOperation_.CheckLastStatus() == 1) {
                    lastOperation_.CancelLastOperation();
                    ri::Sleep(100);
                }
                dialog_.StatusReportConst(Encoding(ri::Texts::TransactionInProgress).c_str());
                // What the files say from here on belongs to this operation.
                resultFiles_.ForgetResultFiles();
                // StoreCode writes the technical receipt of 999 unless the
                // terminal printed a receipt; it is not written a second time.
                StoreCode(999);
                if (receiptPrinted_) PrintTechCheck(999);
                log_.Write("START");
                Start(InitParamOperation(operation));
            } catch (...) {
                ShutDown();
                dialog_.RestoreScreen();
                throw;
            }
            const std::string enc = tags_->Get("result_enc_data");
            const std::string hex = ri::Conv::HEX::ToString(enc.substr(0, 32));
            tags_->Add("result_enc_data", hex, int(hex.size()), Tags::TAG_RAW);
            ShutDown();
            result = int(ri::Conv::String::ToInt(tags_->Get("response_code")));
        }
    }

    dialog_.RestoreScreen();
    if (settings_.GetInt("NO_HRS") != 0) tags_->Delete("result_enc_data");
    if (settings_.IsExist("DEBUG") && settings_.GetInt("DEBUG") == 1)
        log_.Write("ALL SUPPORTED TAGS:\n%s", tags_->PrintTags().c_str());
    if (settings_.IsExist("USEAPPLOG")) {
        trace_->Debug4("*** start LogsControl");
        long days = settings_.GetLong("NDAYS");
        if (days > kLogsMaxDays) days = kLogsMaxDays;
        LogsControlAfterOperation(registry_.WorkPath + settings_["LOG_FOLDER_NAME"] + "/", days,
                                  settings_.GetLong("NFILES"), settings_.GetLong("NSIZE"), trace_, log_.GetFileName());
    }
    return result;
}

int PPAD::ExchangeOutsideOperation(const std::string& message) {
    const bool forcedNoDialogs = !settings_.IsExist("NODIALOGS");
    if (forcedNoDialogs) settings_["NODIALOGS"] = "1";

    int result = 0;
    const std::string port = settings_["PORT"];
    if (port == "ETH")
        result = EthConnect() == 0 ? 0 : -1;
    else if (!ri::COMPort::IsCorrectName(port))
        result = -3;
    else
        result = ComConnect(3000) == 0 ? 0 : -2;

    if (result == 0) {
        try {
            SendMsg(message);
            std::string answer = WaitMessage(1, -1);
            result = -2;
            auto idle = Clock::now() + kExchangeIdle;
            while (!answer.empty()) {
                if (frame::CarriesCommand(answer)) {
                    if (ProcessCommand(answer) == -3) {
                        result = 0;
                        break;
                    }
                    idle = Clock::now() + kExchangeIdle;
                }
                // Silence before the idle limit is waited out; after it, -2.
                answer = WaitNextMessage(2, -1, idle);
            }
        } catch (const ri::Exception& e) {
            result = int(e.Error());
        }
        ShutDown();
    }
    if (forcedNoDialogs) settings_.Delete("NODIALOGS");
    return result;
}

int PPAD::Ping() {
    if (link_) return 0;
    // A start message of type 9, code 6 with every other field empty.
    return ExchangeOutsideOperation(std::string("9\x1b" "6\x1b\x1b\x1b\x1b"));
}

int PPAD::SetSettings(const std::string& keyAndValue) {
    if (link_) {
        trace_->Error("PPAD: SetSettings: no interface");
        return 0;
    }
    const auto colon = keyAndValue.find(':');
    if (colon == std::string::npos) {
        trace_->Error("PPAD: SetSettings: invalid data: [%s]", keyAndValue.c_str());
        return 0;
    }
    return ExchangeOutsideOperation("9\x1b" "9\x1b" + keyAndValue.substr(0, colon) + "\x1b" +
                                    keyAndValue.substr(colon + 1) + "\x1b\x1b");
}
