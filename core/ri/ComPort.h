// The serial port of the support library: keeps the line settings of one
// port, opens it exclusively, writes whole buffers, reads under one of a small
// set of timeout modes and closes it.
//
// Port names (IsCorrectName, case-sensitive): "COM" and one character;
// "\\.\COM..." or "//./COM..." of at least seven characters; "/dev/tty..." of
// at least eight; and any other path that names a terminal device (links
// followed). On Linux a name opens this device:
// - "COMn", "\\.\COMn", "//./COMn" (n decimal): /dev/ttyCOM<n> when that
//   pinned name exists (the port pinning tool keeps it as a link to the
//   device), else /dev/ttyS<n-1> (so "COM1" is /dev/ttyS0);
// - a path: that path as it stands, refused when what it names is no
//   terminal;
// - any other name opens nothing.
//
// Errors: OpenPort returns the codes -1..-6 listed at it; Send, Recv and the
// timeout calls return -1 or false; only rts, dtr (ri::Exception) and the
// numbered constructor (the int -1) throw. Nothing is written to a log. An
// object is used by one thread at a time and locks nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/SerialDevice.h"

namespace ri {

using DWORD = std::uint32_t;

// The port's raw timeout record in milliseconds.
using COMMTIMEOUTS = platform::SerialTimeouts;

inline constexpr DWORD MAXDWORD = platform::kSerialMaxTimeout;

class INI;

class COMPort {
public:
    // Size of Receive's buffer; Receive reads at most one byte less.
    static constexpr unsigned kReceiveBuffer = 10240;

    COMPort() = default;
    // Names the port "COMn" (n below 10) or "\\.\COMn" and opens it; throws
    // the int -1 when it cannot be opened.
    explicit COMPort(int number);
    ~COMPort();
    COMPort(const COMPort&) = delete;
    COMPort& operator=(const COMPort&) = delete;

    // Takes the port settings from a settings file: the name from key "Port"
    // of section, then "Baud", "Data", "Stop" and "Parity" from the file's
    // main section. -1 without a file or without a name (the other fields
    // stay), else 0. A template only so that this library does not link the
    // settings code; callers pass an ri::INI.
    template <class Ini = INI>
    int SetUp(Ini* ini, const std::string& section);

    static bool IsCorrectName(const std::string& name);

    const std::string& GetPortName() const { return name_; }
    int GetPortBaud() const { return baud_; }
    int GetPortData() const { return data_; }
    int GetPortParity() const { return parity_; }
    int GetPortStop() const { return stop_; }
    int GetPortTimeout() const { return timeout_; }

    // Setters change the fields only; they take effect at the next OpenPort.
    void SetPortName(const std::string& name) { name_ = name; }
    void SetPortName(const char* name) { name_ = name ? name : ""; }
    void SetPortBaud(int baud) { baud_ = baud; }
    void SetPortData(int data) { data_ = data; }
    void SetPortParity(int parity) { parity_ = parity; }
    void SetPortStop(int stop) { stop_ = stop; }
    void SetPortTimeout(int timeout) { timeout_ = timeout; }

    // 0 when opened or already open. Failures, after which the port is
    // closed: -1 empty name, no such device, device busy (or an unexpected
    // exception); -2 line settings unreadable (not a serial device); -3 parity
    // code outside 0..2; -4 stop-bit code outside 0..2; -5 settings refused;
    // -6 timeouts refused. The timeouts applied: read and write total
    // constants = the timeout field when it is 0 or more, else none.
    int OpenPort();
    // The system's error code (errno) of the last OpenPort that failed on
    // the device; 0 when it failed on a code or never failed.
    int LastError() const { return lastError_; }
    int ClosePort();
    bool IsOpen() const { return handle_.IsOpen(); }

    // Writes the whole buffer; 0 when all of it went out, else -1. A count of
    // 0 writes nothing and reports 0 written.
    int Send(const char* buffer, unsigned count, unsigned* written);
    int Send(const std::string& data);

    // Waits until pending output went out, then discards unread input and
    // unsent output. Always 0.
    int Purge();

    // Reads up to count bytes under the timeout mode (see ReadTimeouts) and
    // puts a zero byte after them, so buffer must hold count + 1 bytes.
    // Returns the number read, or -1. The record of a mode is written only
    // when the mode differs from the last one; opening the port starts again
    // from mode 0, since the open replaced the record.
    int Recv(char* buffer, unsigned count, long mode);
    // Recv into a fresh buffer of kReceiveBuffer bytes; a count that leaves no
    // room for the closing zero returns empty without reading and leaves error
    // alone. error, when given, becomes -1 when Recv failed, else 0.
    std::string Receive(unsigned count, long mode, int* error);
    // Waits up to waitMs for the first byte, then appends to bytes at once
    // what has arrived, at most count bytes (any count: the bytes go straight
    // into the string). Returns the number appended, 0 when nothing came.
    // error as for Receive. The next Recv applies its mode again, whatever
    // it is.
    std::size_t ReceiveAvailable(std::string& bytes, unsigned count, unsigned waitMs, int* error);

    // Raise or drop RTS / DTR; throw ri::Exception on failure.
    void rts(bool on);
    void dtr(bool on);

    // The port's raw timeout record; false when the port is closed.
    bool GetTimeouts(COMMTIMEOUTS* timeouts);
    bool SetTimeouts(const COMMTIMEOUTS* timeouts);

    // Numbers 1..255 of the ports that open now, ascending.
    static std::vector<int> GetList();
    // The same with the devices looked up in another folder than "/dev/".
    static std::vector<int> GetList(const std::string& deviceFolder);

    // The name a port number gets: "COMn" below 10, else "\\.\COMn".
    static std::string NameOf(int number);
    // The timeout record of a read mode, built on the current one:
    //  mode       interval  multiplier  constant  write multiplier, constant
    //  -1         100       10          1000      0, 0
    //  -2         10        10          300       0, 0
    //  -3         20        10          300       0, 0
    //  -4         10        10          3000      0, 0
    //  -5         MAXDWORD  0           0         0, 0
    //  -6         MAXDWORD  0           0         100, 1000
    //  0, < -6    MAXDWORD  0           0         0, 0
    //  n > 0      MAXDWORD  0           n         0, n
    static COMMTIMEOUTS ReadTimeouts(long mode, COMMTIMEOUTS current);

private:
    platform::SerialDevice handle_;
    std::string name_;
    int baud_ = 9600;
    int data_ = 8;
    int parity_ = 0;
    int stop_ = 0;
    int timeout_ = -1;
    int lastError_ = 0;
    // The read mode whose record is applied; none after ReceiveAvailable
    // applied a record of its own.
    std::optional<long> readMode_ = 0;
};

template <class Ini>
int COMPort::SetUp(Ini* ini, const std::string& section) {
    if (!ini) return -1;
    const std::string name = ini->GetStr(section, "Port", "");
    if (name.empty()) return -1;
    name_ = name;
    baud_ = ini->GetMainInt("Baud", 9600);
    data_ = ini->GetMainInt("Data", 8);
    stop_ = ini->GetMainInt("Stop", 0);
    parity_ = ini->GetMainInt("Parity", 0);
    return 0;
}

}  // namespace ri
