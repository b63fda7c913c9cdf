// The device channel: the terminal's way to its bank host through the cash
// register, one TCP socket at a time.
#pragma once

#include <memory>
#include <string>

class Dialog;
class Logger;
class SettingsView;
class Terminal;
class WinTransportSocket;
namespace platform {
class WakeEvent;
}  // namespace platform
namespace ri {
class Trace;
}  // namespace ri

class DeviceChannel {
public:
    // stop: raised by the session's Stop, it ends a wait on the bank at once.
    DeviceChannel(Terminal& terminal, const SettingsView& settings, Logger& log, Dialog& dialog, ri::Trace* trace,
                  const platform::WakeEvent& stop);
    ~DeviceChannel();
    DeviceChannel(const DeviceChannel&) = delete;
    DeviceChannel& operator=(const DeviceChannel&) = delete;

    // The terminal's commands: "DEVICEOPEN:", "DEVICECLOSE:", "IOCTL:",
    // "CONNECT:", "WRITE:", "READ:", "DISCONNECT:".
    int OpenDevice(const std::string& payload);
    int CloseDevice(const std::string& payload);
    int IoctlDevice(const std::string& payload);
    int ConnectDevice(const std::string& payload);
    int WriteDevice(const std::string& payload);
    int ReadDevice(const std::string& payload);
    int DisconnectDevice(const std::string& payload);
    // Closes and releases the channel, if one is open.
    void Release();

private:
    Terminal& terminal_;
    const SettingsView& settings_;
    Logger& log_;
    Dialog& dialog_;
    ri::Trace* trace_;
    const platform::WakeEvent& stopWake_;
    std::unique_ptr<WinTransportSocket> device_;
};
