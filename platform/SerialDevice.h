// A serial device on a Linux terminal: the stand-in for the Windows
// communications API that the serial port class was written against.
//
// What it keeps from that API:
// - exclusive open: a second open of the same device fails, through the
//   terminal's exclusive mode (TIOCEXCL, which root may pass) and an
//   advisory lock on the device (flock, which stops root too);
// - line settings by code (parity 0 none, 1 odd, 2 even; stop bits 0 one,
//   1 one and a half, 2 two) with the API's rule that one and a half stop
//   bits need 5 data bits and two stop bits need 6 to 8;
// - the five-value timeout record and the read and write rules it sets up
//   (see Read and Write), carried out with poll against a monotonic clock.
// The line always carries bytes unchanged (raw mode, no echo, no software
// flow control), as a Windows port does.
//
// Error model: every call reports failure with false or -1 and leaves errno
// as the system set it. Nothing throws. An object is used by one thread at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#ifndef _WIN32
#include <termios.h>
#endif

namespace platform {

// The timeout record of a serial port, in milliseconds.
struct SerialTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

// All 32 bits set: in the interval field, with both read totals 0, a read
// returns at once with what has arrived.
inline constexpr std::uint32_t kSerialMaxTimeout = 0xFFFFFFFFu;

struct SerialLine {
    std::uint32_t baud = 9600;  // bit/s; rates without a constant are set as custom rates
    int dataBits = 8;           // 5 to 8
    int parity = 0;             // 0 none, 1 odd, 2 even
    int stopBits = 0;           // 0 one, 1 one and a half, 2 two
};

// Whether a port can carry the line: the fields in their ranges, a rate, and
// the stop bits in a pairing the line control has (one and a half with 5
// data bits, two with 6 to 8).
bool CarriesLine(const SerialLine& line);

enum class ModemLine { Rts, Dtr };

// The device path of a port name (on Windows: "\\.\COMn" for the three
// COM forms, any other "\\.\" device name as it stands, else empty; the
// folder is not used):
// - "COMn", "\\.\COMn" and "//./COMn" with n a decimal number: the pinned
//   name <folder>ttyCOMn when it exists (the port pinning tool makes it a
//   link to the device), else <folder>ttyS<n-1>, the kernel's name for the
//   n-th serial port;
// - a path (it begins with "/"): the path as it stands, so a link to a
//   terminal device anywhere (as a user without root makes one) serves;
// - anything else: empty (no device).
// The folder is "/dev/" outside tests.
std::string SerialDevicePath(const std::string& name, const std::string& folder = "/dev/");

// The number n of "COMn", "\\.\COMn" or "//./COMn" (n decimal, at most nine
// digits); none for any other name.
std::optional<unsigned long> ComPortNumber(const std::string& name);

// Writes the settings into a terminal record taken from the device: raw mode
// (no line editing, echo, translation, software or RTS/CTS flow control),
// character size, parity, stop bits and, when it has a constant, the speed;
// the rest stays. *customSpeed tells whether the speed must still be set as a
// custom rate. False (errno EINVAL) for codes the API refuses: data bits
// outside 5..8, parity outside 0..2, stop bits outside 0..2 or not matching
// the data bits, speed 0. Windows sets the line through the API itself.
#ifndef _WIN32
bool ComposeLine(const SerialLine& line, termios* tio, bool* customSpeed);
#endif

class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens an existing terminal device for reading and writing,
    // exclusively; anything else is refused (ENOTTY). The timeout record
    // starts all zero (reads and writes wait without limit).
    bool Open(const std::string& path);
    void Close();
#ifdef _WIN32
    bool IsOpen() const { return handle_ != nullptr; }
#else
    bool IsOpen() const { return fd_ >= 0; }
#endif

    // Reads the current line settings; false when the device is not a
    // terminal.
    bool GetLine(SerialLine* line) const;
    // Applies the settings as ComposeLine puts them and drops RTS. False for
    // codes the API refuses and when the driver refuses.
    bool SetLine(const SerialLine& line);

    bool GetTimeouts(SerialTimeouts* timeouts) const;
    bool SetTimeouts(const SerialTimeouts& timeouts);

    // Reads up to count bytes under the timeout record:
    // - interval all ones, both totals 0: what has already arrived, at once;
    // - interval all ones, multiplier all ones, 0 < constant < all ones:
    //   what has arrived, waiting up to the constant for the first byte;
    // - otherwise: until count bytes arrived, the total timeout
    //   (multiplier * count + constant, none when both are 0) ran out, or,
    //   once a byte arrived, no further byte came within the interval
    //   (none when it is 0 or all ones).
    // Returns the number of bytes read (0 on a timeout), -1 on failure or
    // when the line hung up before any byte arrived.
    long Read(char* buffer, std::size_t count);
    // Writes until all count bytes are out or the total write timeout
    // (multiplier * count + constant, none when both are 0) ran out.
    // Returns the number written, -1 when the first write fails.
    long Write(const char* buffer, std::size_t count);

    // Waits until pending output went out, then discards everything not yet
    // read and not yet sent.
    bool Purge();
    // The Linux line keeps no sticky error state that blocks I/O; this checks
    // that the device still answers, which is what a caller relies on.
    bool ClearErrors();
    bool SetModemLine(ModemLine line, bool on);

private:
#ifdef _WIN32
    void* handle_ = nullptr;  // the port's HANDLE; null when closed
#else
    int fd_ = -1;
#endif
    SerialTimeouts timeouts_;
};

}  // namespace platform
