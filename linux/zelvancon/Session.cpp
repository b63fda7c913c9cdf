// The session loop of the client and its command table.
#include "Session.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "CommandLine.h"
#include "engine/Receipts.h"
#include "engine/TransportCOM.h"
#include "engine/TransportSocket.h"
#include "protocol/Frame.h"
#include "protocol/LogMask.h"
#include "protocol/TagDictionary.h"
#include "platform/FileAccess.h"
#include "platform/RegistryStore.h"
#include "ri/ComPort.h"
#include "ri/Conv.h"
#include "ri/File.h"
#include "ri/Format.h"
#include "ri/Texts.h"

namespace zelvancon {

namespace {

constexpr char kEsc = '\x1b';
// "NAK" answers a wait may send on a silent or garbled line.
constexpr int kNakBudget = 10;

// The engine's installation paths are the client's folders: the settings
// folder and, for everything written, the working folder. The paths start
// from a store that holds nothing, so no installation of the core library
// on the same machine is read.
Registry FolderPaths(const Folders& folders) {
    Registry paths{platform::RegistryStore(std::string())};
    paths.IniPath = folders.settings;
    paths.WorkPath = paths.ExchangePath = folders.work;
    return paths;
}

}  // namespace

// The terminal's commands as the client serves them, matched in this order
// at the start of the message; anything else is answered "ER".
//   Engine: served as the engine serves it (the whole message goes to
//           PPAD::ProcessCommand, which finds the same prefix);
//   Silent: taken without an answer;
//   Own:    the client's handler, given the text after the prefix.
enum class Service { Engine, Silent, Own };

struct CommandRow {
    const char* prefix;
    Service service;
    int (*handle)(Session&, const std::string& payload) = nullptr;
};

struct Commands {
    static constexpr Service Engine = Service::Engine;
    static constexpr Service Silent = Service::Silent;
    static constexpr Service Own = Service::Own;

    static constexpr CommandRow kRows[] = {
        {"SETTAGS:", Own, [](Session& s, const std::string& p) { return s.RecvOWTags(p); }},
        {"GETTAGS:", Own, [](Session& s, const std::string&) { return s.SendOWTags(); }},
        {"TRACE:", Engine},
        {"TIMESYNC:", Engine},
        {"STATUS:", Engine},
        {"PRINT:", Engine},
        {"DEVICEOPEN:", Engine},
        {"DEVICECLOSE:", Engine},
        {"IOCTL:", Engine},
        {"CONNECT:", Engine},
        {"WRITE:", Engine},
        {"READ:", Engine},
        {"DISCONNECT:", Engine},
        {"MENU:", Engine},
        {"AMOUNTENTRY:", Engine},
        {"DATAENTRY:", Engine},
        {"CARDREQ:", Silent},
        {"WARNING:", Engine},
        {"I344:", Engine},
        {"YESNO:", Engine},
        {"OPDET:", Engine},
        {"TMSID:", Engine},
        {"TMSSCRIPT:", Engine},
        {"SPRESULT:", Silent},
        {"INFO:", Engine},
        {"ZIRUVA_CARDHOLDER:", Own, [](Session& s, const std::string&) { return s.CardholderData(); }},
        {"ZIRUVA_BALANCE:", Own, [](Session& s, const std::string& p) { return s.CardBalance(p); }},
        {"ZIRUVA_ACTIVITES:", Own, [](Session& s, const std::string&) { return s.CardholderData(); }},
        {"ENDTR", Own, [](Session& s, const std::string&) { return s.EndTransaction(); }},
        {"BEGINTR:", Own, [](Session& s, const std::string&) { return s.BeginTransaction(); }},
        {"STORERC:", Own, [](Session& s, const std::string& p) { return s.StoreResponseCode(p); }},
        // The client has no stop request to hand over.
        {"PING:", Own, [](Session& s, const std::string&) { return s.link_.SendOk(); }},
    };
};

Session::Session(const Configuration& config, const Folders& folders, const std::string& logFile,
                 const SessionFiles& files, MTAuth& record, TextMode& screen)
    : PPAD(nullptr, FolderPaths(folders)), config_(config), files_(files), record_(record), screen_(screen) {
    // The settings the engine's own handlers read.
    settings_["PORT"] = config.port;
    settings_["TIMEOUT"] = std::to_string(config.timeout);
    settings_["PPAD_IDLE_TO"] = std::to_string(config.idleTimeout);
    settings_["TMS_SCRIPT_FILE"] = config.tmsScriptFile;
    // Receipts are recoded for the printer when it has a character set.
    settings_["PPCHARSET"] = config.sourceCharset;
    if (!config.printerCharset.empty()) settings_["PRINTERCHARSET"] = config.printerCharset;
    if (!config.outputFile.empty()) settings_["OUTPUT_FILE"] = InFolder(config.outputFile);
    const std::pair<const char*, bool> flags[] = {
        {"DISABLE_NAK", config.disableNak},   {"NODIALOGS", config.noDialogs},
        {"NOTIMESYNC", !config.timeSync},     {"INFO_DIALOG", config.infoDialog},
        {"USEORIGINALRC", config.useOriginalRc}, {"NO_PA_DSS", config.noPaDss},
    };
    for (const auto& [key, on] : flags)
        if (on) settings_[key] = "1";

    if (config.useAppLog)
        log_.SetFile(logFile);
    else
        log_.Stop();
    // The terminal's own trace lines ("TRACE:") go beside the operation log.
    if (config.usePpadTrace) {
        settings_["USEPPADTRACE"] = "1";
        settings_["TRACE_FILE"] = logFile + ".t";
        ri::File::MakeFolders(logFile);
    }
    result_.ShareLog(&log_);
    cheque_.ShareLog(&log_);
    screen.Attach(dialog_);
}

Session::~Session() { dialog_.RestoreScreen(); }

bool Session::Connect() {
    if (config_.port.find("ETH") != std::string::npos) {
        auto socket = TransportFactory::getTransportSocket();
        const bool hasAddress = socket->SetAddress(config_.tcpAddress, unsigned(config_.tcpPort) % 65536);
        socket->SetTimeouts(unsigned(config_.timeout), unsigned(config_.timeout));
        link_.Attach(std::move(socket));
        const std::string peer = config_.tcpAddress + ":" + std::to_string(unsigned(config_.tcpPort) % 65536);
        connector_.SetTerminalPlace("at " + peer);
        if (link_.Line()->Connect() == 0) return true;
        screen_.Error(ri::Texts::ServiceConnectError);
        connector_.ReportNotReached(hasAddress ? "cannot connect to the terminal at " + peer + " (ADDR_IP, PORT_IP of " +
                                          SettingsFile() + "): " + platform::ErrorText(int(link_.Line()->LastError()))
                                    : "ADDR_IP=" + config_.tcpAddress + " of " + SettingsFile() +
                                          " is not an IPv4 address");
    } else {
        auto serial = TransportFactory::getTransportCOM();
        ri::COMPort& port = serial->Port();
        port.SetPortName(config_.port);
        port.SetPortBaud(config_.speed);
        port.SetPortData(config_.dataBits);
        port.SetPortParity(0);
        port.SetPortStop(config_.stopBits == 2 ? 2 : 0);
        port.SetPortTimeout(config_.timeout);
        link_.Attach(std::move(serial));
        connector_.SetTerminalPlace("on the serial port " + config_.port);
        const int opened = link_.Line()->Connect();
        if (opened == 0) return true;
        screen_.Error(ri::Texts::SerialOpenError);
        connector_.ReportNotReached(connector_.SerialFailure(port, opened) + " (PORT of " + SettingsFile() + ")");
    }
    link_.Drop();
    return false;
}

int Session::StartFunc(const std::string& startMessage) {
    using Field = MTAuth::Field;
    rcResult_.SetFile(InSettings(config_.rcResolveFile));
    rcResult_.SetDefault(config_.defaultRcString);
    rcConv_.SetFile(InSettings(config_.rcConvertFile));
    // This generation has no installation paths to show.
    for (const char* line : {"Ini path:", "", "Dialogs library path:", "", "Work path:", "", "Output & Exchange path:", ""})
        log_.Write(std::string(line));
    Connect();
    operations_.SetFile(InSettings(config_.operationFile));
    log_.Write("version 2.3 (linux)");

    for (const std::string& name : {files_.result, files_.receipt, config_.outputFile})
        if (!name.empty()) ri::File::Delete(InFolder(name));
    if (!files_.keepCancellationFiles)
        for (const std::string& name : {config_.cancelResultFile, config_.cancelChequeFile})
            if (!name.empty()) ri::File::Delete(InFolder(name));
    if (!files_.result.empty()) result_.Open(InFolder(files_.result), 0);
    if (!files_.receipt.empty()) receipts_.OpenChequeWriter(InFolder(files_.receipt));

    // A session the terminal never answers leaves the no-answer code and its
    // receipt behind.
    StoreCode(999);
    TakeResponse();
    log_.Write("START");
    log_.Write("Structure modifications:");

    if (link_.IsConnected() && !finished_) {
        log_.Write("External Command");
        // Any message of the terminal counts as heard; the idle limit runs
        // from the first wait of a silence. The wait's seconds are the idle
        // limit as it stands, as the engine passes it.
        const long idleMs = config_.idleTimeout > 0 ? config_.idleTimeout : 0;
        const ServePolicy policy{.firstBudget = kNakBudget,
                                 .firstSeconds = int(idleMs),
                                 .budget = kNakBudget,
                                 .seconds = int(idleMs),
                                 .idle = std::chrono::milliseconds(idleMs),
                                 .heard = ServePolicy::Heard::AnyMessage,
                                 .firstWaitBounded = true,
                                 .firstSilenceEnds = false,
                                 .pauseAfterFailedWait = true};
        const TerminalLink::Served served = link_.Serve(startMessage, policy, [this](const std::string& message) {
            Dispatch(message);
            return finished_ ? -3 : 0;
        });
        if (served.end != TerminalLink::Served::End::Ended) {
            if (link_.IsConnected() && !link_.Line()->PeerClosed()) connector_.ReportSilence(served.sinceHeard);
            link_.ShutDown();
            screen_.Error(ri::Texts::PinPadSilent);
            log_.Write(ri::Texts::ConsolePinPadSilentLog.str());
        }
    }
    link_.ShutDown();
    return std::atoi(record_.Get(Field::responseCode).c_str());
}

int Session::Dispatch(const std::string& message) {
    for (const CommandRow& row : Commands::kRows) {
        const std::string_view prefix(row.prefix);
        if (message.compare(0, prefix.size(), prefix) != 0) continue;
        switch (row.service) {
            case Service::Engine: return ProcessCommand(message);
            case Service::Silent:
                link_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "Dispatch: no answer: ", message, LogMask::Payload);
                return 0;
            case Service::Own:
                link_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "Dispatch: ", message, LogMask::Payload);
                return row.handle(*this, message.substr(prefix.size()));
        }
    }
    link_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "Dispatch: unknown: ", message, LogMask::Payload);
    return link_.SendError();
}

int Session::BeginTransaction() {
    if (!config_.noDialogs && !lastOperation_.MarkLastOperation(0x01)) {
        // Without the mark an operation cut off from here on would never be
        // cancelled: the session ends before the terminal goes on with it,
        // leaving the no-answer code (the log says why).
        link_.SendError();
        finished_ = true;
        return -3;
    }
    return link_.SendOk();
}

int Session::EndTransaction() {
    if (!config_.noDialogs) lastOperation_.MarkLastOperation(0x00);
    cheque_.Close();
    terminalTrace_.Close();
    finished_ = true;
    link_.SendOk();
    return -3;
}

int Session::StoreResponseCode(const std::string& payload) {
    StoreCode(int(ri::Conv::String::ToInt(payload)));
    TakeResponse();
    return link_.SendOk();
}

void Session::TakeResponse() {
    record_.Set(MTAuth::Field::responseCode, tags_->Get("response_code"));
    record_.Set(MTAuth::Field::text_message, tags_->Get("text_message"));
}

std::string Session::init_param_operation(const _op_converter& operation, const CommandLine& options,
                                          const Configuration& config, TextMode& screen) {
    const long minor = std::strtol(options.Option(option::Amount).c_str(), nullptr, 10);
    const std::string amount =
        ri::Format("%s%ld.%02ld", minor < 0 ? "-" : "", std::labs(minor) / 100, std::labs(minor) % 100);
    const std::string track = options.Option(option::Track);
    std::string card = track;
    if (!card.empty() && card[0] != ';' && card[0] != 'M') card.insert(0, ";");

    std::string message = std::to_string(operation.type) + kEsc + std::to_string(operation.ow_ind) + kEsc +
                          options.Option(option::Currency) + kEsc + amount + kEsc + kEsc + card;
    if (!message.empty() && message.back() == '?') message.pop_back();

    if (operation.ind != 2) {
        std::string text = config.infoMessage;
        if (text.empty()) {
            text = ri::Texts::OperationLabel.str() + operation.NAME + "\n" + ri::Texts::AmountLabel.str() + amount + "\n";
            if (!track.empty()) {
                std::string pan, expiry;
                Receipts::GetPanExpDate(track, pan, expiry);
                // The screen is seen by anyone at the till: the number masked as on a receipt.
                constexpr uint32_t kPanTag = 0x5A;
                text += ri::Texts::CardNumberLabel.str() + TagDictionary::MaskForLog(kPanTag, pan) + "\n" +
                        ri::Texts::ExpiryLabel.str() + expiry;
            }
        }
        screen.Info(text);
    }
    return message;
}

std::string Session::CancellationMessage(const _op_converter* cancellation) {
    // Without an entry 2 the engine's operation table gives "-1" for both.
    const std::string type = cancellation ? std::to_string(cancellation->type) : "-1";
    const std::string code = cancellation ? std::to_string(cancellation->ow_ind) : "-1";
    return type + kEsc + code + kEsc + kEsc + kEsc + kEsc;
}

}  // namespace zelvancon
