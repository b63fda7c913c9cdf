// Opening the terminal link from the settings, the terminal's clock request,
// and the reports of an operation that ends before the terminal is reached.
#include <ctime>

#include "engine/Ppad.h"
#include "engine/TransportCOM.h"
#include "engine/TransportSocket.h"
#include "platform/FileAccess.h"
#include "platform/MessageLine.h"
#include "platform/RegistryStore.h"
#include "platform/SerialDevice.h"
#include "ri/ComPort.h"
#include "ri/Conv.h"
#include "ri/Format.h"
#include "ri/Texts.h"

int PPAD::ComConnect(long timeout) {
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
    port.SetPortStop(stop == "1.5" ? 1 : stop == "2" ? 2 : 0);
    if (timeout > 0) port.SetPortTimeout(int(timeout));
    link_.Attach(std::move(com));
    terminalPlace_ = "on the serial port " + port.GetPortName();

    connectFailure_.clear();
    const int opened = link_.Line()->Connect();
    if (opened == 0) return 0;

    connectFailure_ = SerialFailure(port, opened);
    dialog_.ErrorReport(link_.Encoding(ri::Texts::SerialOpenError));
    dialog_.WarningDlg(link_.Encoding(ri::Texts::SerialOpenWarning));
    link_.Close();
    return -1;
}

int PPAD::EthConnect() {
    trace_->Debug4("EthConnect");
    auto socket = TransportFactory::getTransportSocket();
    const unsigned timeoutMs = unsigned(settings_.GetInt("TIMEOUT"));

    std::string portText = settings_["PORT_IP"];
    if (portText.empty()) portText = tags_->Get("port_ip");
    std::string address = settings_["ADDR_IP"];
    if (address.empty()) address = tags_->Get("addr_ip");

    // A text that is no address leaves the link without one: it cannot connect.
    const unsigned tcpPort = unsigned(ri::Conv::String::ToInt(portText) % 65536);
    const bool hasAddress = socket->SetAddress(address, tcpPort);
    socket->SetTimeouts(timeoutMs, timeoutMs);
    link_.Attach(std::move(socket));

    const std::string peer = address + ":" + std::to_string(tcpPort);
    terminalPlace_ = "at " + peer;
    connectFailure_.clear();
    int result = 0;
    if (link_.Line()->Connect() < 0) {
        connectFailure_ = hasAddress ? "cannot connect to the terminal at " + peer + " (ADDR_IP, PORT_IP): " +
                                           platform::ErrorText(int(link_.Line()->LastError()))
                                     : "ADDR_IP=" + address + " is not an IPv4 address";
        trace_->Error("%s", ri::Texts::ServiceConnectFail.c_str());
        trace_->Error("ADDR_IP: %s", address.c_str());
        trace_->Error("PORT_IP: %s", portText.c_str());
        dialog_.ErrorReport(link_.Encoding(ri::Texts::ServiceConnectError));
        dialog_.WarningDlg(link_.Encoding(ri::Texts::ServiceConnectFail));
        result = -1;
    } else if (settings_.IsExist("VELTA_ID")) {
        // The network service in front of the terminal wants the register's
        // identifier, bare, and accepts it with the single byte 0x05.
        link_.Line()->Send(settings_["VELTA_ID"]);
        const std::string answer = link_.Line()->Recive(1);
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
    if (result != 0) link_.Close();
    devices_.Release();
    trace_->Debug("EthConnect result: [%d]", result);
    return result;
}

std::string PPAD::SerialFailure(const ri::COMPort& port, int code) {
    const std::string name = port.GetPortName();
    const std::string device = platform::SerialDevicePath(name);
    if (device.empty()) return "PORT=" + name + " names no serial device";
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

int PPAD::SyncPPADTime() {
    trace_->Debug4("SyncPPADTime");
    if (settings_.IsExist("NOTIMESYNC")) return link_.SendError();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return link_.SendMsg(ri::Format("%02d%02d%04d\x1b%02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                              local.tm_hour, local.tm_min));
}

// Failures that end an operation before the terminal is reached, told where
// an installer looks: the operation log (whose "ERROR: " lines also reach
// the trace) and one line on standard error, naming the file, the setting
// or the address and the system's reason. The system's own lines and the
// result codes stay as they were; these lines come on top of them.

void PPAD::LogError(const std::string& why) {
    if (log_.IsStopped())
        trace_->Error("%s", why.c_str());
    else
        log_.Write("ERROR: " + why);
}

void PPAD::ReportNotReached(const std::string& why) {
    LogError(why);
    platform::MessageLine().Show(why, "ERROR");
}

void PPAD::ReportSilence(std::chrono::steady_clock::duration waited) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    ReportNotReached("no answer from the terminal " + terminalPlace_ + " within " + std::to_string(ms) + " ms");
}

std::string PPAD::InstallationNote() const {
    const platform::RegistryStore store;
    if (store.KeyExists(Registry::Key)) return {};
    const std::string error = platform::ReadError(store.Path());
    if (!error.empty()) return " (registry store " + store.Path() + ": " + error + ")";
    return " (registry store " + store.Path() + " has no section [" + Registry::Key + "])";
}

std::string PPAD::DialogsFailure() const {
    std::string why = dialog_.InitFailure();
    if (why.empty()) why = "the dialogs library [" + registry_.DialogsPath + "] could not start";
    return why + InstallationNote() + "; NODIALOGS in zudorur.ini runs without operator dialogs";
}

std::string PPAD::OperationsTableFailure() {
    const std::string settingsFile = registry_.IniPath + "zudorur.ini";
    const std::string name = settings_["OPERATION_INI_FILE"];
    if (name.empty()) {
        const std::string error = platform::ReadError(settingsFile);
        return "OPERATION_INI_FILE is not set" +
               (error.empty() ? " in " + settingsFile : ": " + settingsFile + ": " + error + InstallationNote());
    }
    const std::string path = GetPathFile(name, registry_.IniPath);
    const std::string error = platform::ReadError(path);
    return "cannot read the operations table " + path + " (OPERATION_INI_FILE in " + settingsFile +
           "): " + (error.empty() ? "unreadable" : error);
}
