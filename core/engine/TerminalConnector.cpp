// Opening the terminal link from the settings, the terminal's clock request,
// and the reports of an operation that ends before the terminal is reached.
#include "engine/TerminalConnector.h"

#include <cerrno>
#include <ctime>

#include "config/PathFile.h"
#include "config/Settings.h"
#include "dialogs/Dialog.h"
#include "engine/DeviceChannel.h"
#include "engine/Terminal.h"
#include "engine/TransportCOM.h"
#include "engine/TransportSocket.h"
#include "platform/FileAccess.h"
#include "platform/MessageLine.h"
#include "platform/RegistryStore.h"
#include "platform/SerialDevice.h"
#include "ri/ComPort.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "protocol/Tags.h"
#include "ri/Conv.h"
#include "ri/Format.h"
#include "ri/Texts.h"
#include "platform/LocalTime.h"

// Configures the serial port from PORT, SPEED, PARITY, BYTE, TIMEOUT and STOP, with a positive
// timeout argument replacing TIMEOUT. Returns the open transport, or null after the error dialogs,
// with the reason in connectFailure_.
std::unique_ptr<ITransport> TerminalConnector::ComConnect(long timeout) {
    trace_->Debug4("ComConnect");
    devices_.Release();

    auto com = TransportFactory::getTransportCOM();
    ri::COMPort& port = com->Port();
    port.SetPortName(settings_["PORT"]);
    port.SetPortBaud(settings_.GetInt("SPEED"));
    port.SetPortParity(static_cast<unsigned char>(settings_.GetChar("PARITY")));
    port.SetPortData(static_cast<unsigned char>(settings_.GetChar("BYTE")));
    port.SetPortTimeout(settings_.GetInt("TIMEOUT"));
    const std::string stop = settings_["STOP"];
    // STOP "1.5" gives 1 and "2" gives 2; any other text, "1" included, gives 0.
    port.SetPortStop(stop == "1.5" ? 1 : stop == "2" ? 2 : 0);
    if (timeout > 0) port.SetPortTimeout(int(timeout));
    // terminalPlace_ names the link in the reports of an operation that never ended, such as
    // ReportSilence.
    terminalPlace_ = "on the serial port " + port.GetPortName();

    // Cleared first so that a reason kept from an earlier attempt is not reported for this one.
    connectFailure_.clear();
    const int opened = com->Connect();
    if (opened == 0) return com;

    connectFailure_ = SerialFailure(port, opened);
    dialog_.ErrorReport(terminal_.Encoding(ri::Texts::SerialOpenError));
    dialog_.WarningDlg(terminal_.Encoding(ri::Texts::SerialOpenWarning));
    com->Close();
    return nullptr;
}

// ADDR_IP and PORT_IP fall back to the addr_ip and port_ip tags when they are empty, and TIMEOUT
// serves as both socket timeouts. Returns the connected transport, or null with connectFailure_
// set.
std::unique_ptr<ITransport> TerminalConnector::EthConnect() {
    trace_->Debug4("EthConnect");
    auto socket = TransportFactory::getTransportSocket();
    const unsigned timeoutMs = unsigned(settings_.GetInt("TIMEOUT"));

    std::string portText = settings_["PORT_IP"];
    if (portText.empty()) portText = tags_->Get("port_ip");
    std::string address = settings_["ADDR_IP"];
    if (address.empty()) address = tags_->Get("addr_ip");

    // A text that is no address leaves the link without one: it cannot connect.
    const unsigned tcpPort = unsigned(ri::Conv::String::ToInt(portText) % 65536);
    // hasAddress only picks the failure wording below; the port was reduced modulo 65536, so
    // PORT_IP=70000 gives 4464.
    const bool hasAddress = socket->SetAddress(address, tcpPort);
    socket->SetTimeouts(timeoutMs, timeoutMs);

    const std::string peer = address + ":" + std::to_string(tcpPort);
    terminalPlace_ = "at " + peer;
    connectFailure_.clear();
    int result = 0;
    // A negative Connect is the failure case; both settings go to the trace and the operator sees
    // the dialogs.
    if (socket->Connect() < 0) {
        connectFailure_ = hasAddress ? "cannot connect to the terminal at " + peer + " (ADDR_IP, PORT_IP): " +
                                           platform::ErrorText(int(socket->LastError()))
                                     : "ADDR_IP=" + address + " is not an IPv4 address";
        trace_->Error("%s", ri::Texts::ServiceConnectFail.c_str());
        trace_->Error("ADDR_IP: %s", address.c_str());
        trace_->Error("PORT_IP: %s", portText.c_str());
        dialog_.ErrorReport(terminal_.Encoding(ri::Texts::ServiceConnectError));
        dialog_.WarningDlg(terminal_.Encoding(ri::Texts::ServiceConnectFail));
        result = -1;
    } else if (settings_.IsExist("VELTA_ID")) {
        // The network service in front of the terminal wants the register's
        // identifier, bare, and accepts it with the single byte 0x05.
        socket->Send(settings_["VELTA_ID"]);
        const std::string answer = socket->Recive(1);
        // No byte at all and a wrong byte are both refusals with result -1; only the trace text
        // differs, and the kept reason adds "(no answer)" for an empty read.
        if (answer.size() != 1) {
            trace_->Error("%s", ri::Texts::ServiceRefusedLen.c_str());
            result = -1;
        } else if (answer[0] != 0x05) {
            trace_->Error("%s", ri::Texts::ServiceRefusedByte.c_str());
            result = -1;
        }
        if (result != 0)
            connectFailure_ = "the network service at " + peer + " did not accept VELTA_ID=" + settings_["VELTA_ID"] +
                              (answer.empty() ? " (no answer)" : "");
    }
    // A failed link is closed and dropped here, so every failure returns null.
    if (result != 0) {
        socket->Close();
        socket.reset();
    }
    devices_.Release();
    trace_->Debug("EthConnect result: [%d]", result);
    return socket;
}

// Builds one installer line for each failed serial open. A name with no device path, or ENOTTY,
// means the port is no serial device. Codes -1 and -2 mean the device did not open. Any other code
// means its line settings were refused, and all four settings are listed.
std::string TerminalConnector::SerialFailure(const ri::COMPort& port, int code) {
    const std::string name = port.GetPortName();
    const std::string device = platform::SerialDevicePath(name);
    if (device.empty() || port.LastError() == ENOTTY) return "PORT=" + name + " names no serial device";
    const std::string what = "serial port " + name + (device == name ? "" : " (" + device + ")");
    // Without a system error the port refused a code of its own (the stop
    // bits set above are always one it takes).
    const std::string reason = port.LastError() ? platform::ErrorText(port.LastError())
                               : code == -3     ? "PARITY takes 0, 1 or 2"
                                                : "refused";
    if (code == -1 || code == -2) return "cannot open " + what + ": " + reason;
    // The device opened; the line settings were refused.
    return "cannot set up " + what + " with SPEED=" + settings_["SPEED"] + " PARITY=" + settings_["PARITY"] +
           " BYTE=" + settings_["BYTE"] + " STOP=" + settings_["STOP"] + ": " + reason;
}

// Runs only with AUTODETECT_OPS=1. The terminal_id tag may replace OPERATION_INI_FILE from one
// table and the terminal_id tag itself from the other. A table that fails to open is logged and
// skipped, and an id the table lacks changes nothing.
void TerminalConnector::ChooseOperationsTable() {
    if (settings_["AUTODETECT_OPS"] != "1") return;
    log_.Write("AUTODETECT_OPS ENABLED");
    // Both tables are looked up by the configured terminal id.
    const std::string tid = tags_->Get("terminal_id");
    if (settings_.IsExist("OPS_CONV_INI_FILE")) {
        OpsTIDConv opsConv;
        if (opsConv.SetFile(IniFile(settings_["OPS_CONV_INI_FILE"])) != 0) {
            trace_->Error("open OPS CONV INI FILE failed, see debug log");
            log_.Write("Zelvan: open OPS CONV INI FILE failed");
        } else {
            log_.Write("Zelvan: OPS CONV INI FILE loaded");
            if (opsConv.IsExist(tid)) settings_["OPERATION_INI_FILE"] = opsConv[tid];
        }
    }
    if (settings_.IsExist("TID_CONV_INI_FILE")) {
        OpsTIDConv tidConv;
        if (tidConv.SetFile(IniFile(settings_["TID_CONV_INI_FILE"])) != 0) {
            trace_->Error("open TID CONV INI FILE failed, see debug log");
            log_.Write("Zelvan: open TID CONV INI FILE failed");
        } else {
            log_.Write("Zelvan: TID CONV INI FILE loaded");
            if (tidConv.IsExist(tid)) {
                const std::string converted = tidConv[tid];
                tags_->Add("terminal_id", converted, int(converted.size()), Tags::TAG_RAW);
            }
        }
    }
    // Logged whether or not either table changed anything.
    log_.Write("Updated ops.ini = " + settings_["OPERATION_INI_FILE"]);
    log_.Write("Updated TID = " + tags_->Get("terminal_id"));
}

// With NOTIMESYNC set, the clock request gets an error. Otherwise the answer is local time as
// DDMMYYYY, ESC, hh:mm; tm_mon counts from 0 and tm_year from 1900, hence the additions.
int TerminalConnector::SyncPPADTime() {
    trace_->Debug4("SyncPPADTime");
    if (settings_.IsExist("NOTIMESYNC")) return terminal_.SendError();
    const std::time_t now = std::time(nullptr);
    const std::tm local = platform::LocalTime(now);
    return terminal_.SendMsg(ri::Format("%02d%02d%04d\x1b%02d:%02d", local.tm_mday, local.tm_mon + 1,
                                        local.tm_year + 1900, local.tm_hour, local.tm_min));
}

// Failures that end an operation before the terminal is reached, told where
// an installer looks: the operation log (whose "ERROR: " lines also reach
// the trace) and one line on standard error, naming the file, the setting
// or the address and the system's reason. The system's own lines and the
// result codes stay as they were; these lines come on top of them.

void TerminalConnector::LogError(const std::string& why) {
    // While the operation log is stopped, the line goes straight to the trace, so it still lands
    // somewhere.
    if (log_.IsStopped())
        trace_->Error("%s", why.c_str());
    else
        log_.Write("ERROR: " + why);
}

// ReportDropped and ReportSilence both end here, each giving where the terminal was looked for.
void TerminalConnector::ReportNotReached(const std::string& why) {
    LogError(why);
    platform::MessageLine().Show(why, "ERROR");
}

void TerminalConnector::ReportDropped() {
    ReportNotReached("the terminal " + terminalPlace_ + " closed the line before it ended the operation");
}

// The wait is truncated to whole milliseconds: 1.5 s reads 1500 ms, and anything under 1 ms reads
// 0.
void TerminalConnector::ReportSilence(std::chrono::steady_clock::duration waited) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    ReportNotReached("no answer from the terminal " + terminalPlace_ + " within " + std::to_string(ms) + " ms");
}

// Empty when the registry store has the installation's key. Otherwise it is a bracketed note with
// the store path and either its read error or the missing section, for appending to a failure
// text.
std::string TerminalConnector::InstallationNote() const {
    const platform::RegistryStore store;
    if (store.KeyExists(installation_.storeKey)) return {};
    const std::string error = platform::ReadError(store.Path());
    if (!error.empty()) return " (registry store " + store.Path() + ": " + error + ")";
    return " (registry store " + store.Path() + " has no section [" + installation_.storeKey + "])";
}

// The dialogs' own reason comes first, and a generic line naming the library is used only without
// one; the installation note and the NODIALOGS hint follow either way.
std::string TerminalConnector::DialogsFailure() const {
    std::string why = dialog_.InitFailure();
    if (why.empty()) why = "the dialogs library [" + installation_.dialogsLibrary + "] could not start";
    return why + InstallationNote() + "; NODIALOGS in zudorur.ini runs without operator dialogs";
}

// An empty OPERATION_INI_FILE points at zudorur.ini itself: its read error and the installation
// note are given when it could not be read, else only that the setting is missing there. A set
// name reports the resolved path and its read error.
std::string TerminalConnector::OperationsTableFailure() {
    const std::string settingsFile = installation_.settingsFolder + "zudorur.ini";
    const std::string name = settings_["OPERATION_INI_FILE"];
    if (name.empty()) {
        const std::string error = platform::ReadError(settingsFile);
        return "OPERATION_INI_FILE is not set" +
               (error.empty() ? " in " + settingsFile : ": " + settingsFile + ": " + error + InstallationNote());
    }
    const std::string path = IniFile(name);
    const std::string error = platform::ReadError(path);
    return "cannot read the operations table " + path + " (OPERATION_INI_FILE in " + settingsFile +
           "): " + (error.empty() ? "unreadable" : error);
}

// Both folder arguments of GetPathFile are the settings folder; the two conversion tables and the
// operations table are resolved here.
std::string TerminalConnector::IniFile(const std::string& name) const {
    return GetPathFile(name, installation_.settingsFolder, installation_.settingsFolder, trace_);
}
