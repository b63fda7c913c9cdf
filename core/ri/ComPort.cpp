/*
 * Opens one serial device through platform::SerialDevice, applies the stored line fields and a
 * timeout record, then writes and reads under timeout modes. Recv rewrites the timeout record only
 * when its mode differs from readMode_. OpenPort and ReceiveAvailable reset readMode_, so the next
 * Recv applies its mode again. A failed open closes the handle and keeps the system error in
 * lastError_.
 */
#include "ri/ComPort.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "ri/Exception.h"

namespace ri {

namespace {

// GetList probes every number in this range.
constexpr int kFirstListed = 1;
constexpr int kLastListed = 255;

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

// The name is set before the open, and any nonzero OpenPort code becomes the thrown -1.
COMPort::COMPort(int number) : name_(NameOf(number)) {
    if (OpenPort() != 0) throw -1;
}

COMPort::~COMPort() { ClosePort(); }

std::string COMPort::NameOf(int number) {
    // For example, 5 gives "COM5" and 12 gives "\\.\COM12".
    return (number > 9 ? "\\\\.\\COM" : "COM") + std::to_string(number);
}

bool COMPort::IsCorrectName(const std::string& name) {
    // Exactly four characters are required, so "COM10" passes only in one of the long forms.
    if (name.size() == 4 && StartsWith(name, "COM")) return true;
    if (name.size() >= 7 && (StartsWith(name, "\\\\.\\COM") || StartsWith(name, "//./COM"))) return true;
    if (name.size() >= 8 && StartsWith(name, "/dev/tty")) return true;
    // Any other path that names a terminal device: a link to a serial port
    // or a pseudo-terminal anywhere, as a user without root makes one.
    std::error_code unknown;
    // The error_code overload makes a missing or unreadable path return false instead of throwing.
    return StartsWith(name, "/") && std::filesystem::is_character_file(name, unknown);
}

int COMPort::OpenPort() {
    // On an open port this returns before the fields are read, so settings changed since then
    // apply only after ClosePort and OpenPort.
    if (IsOpen()) return 0;
    lastError_ = 0;
    if (name_.empty()) return -1;
    int code = 0;
    try {
        platform::SerialLine line;
        // The system's error is kept before the close can change it: the
        // caller tells the installer why the port did not open.
        if (!handle_.Open(platform::SerialDevicePath(name_))) {
            // A device that is no terminal opens and then has no line: -2.
            code = errno == ENOTTY ? -2 : -1;
            lastError_ = errno;
        } else if (!handle_.GetLine(&line)) {
            code = -2;
            lastError_ = errno;
        } else if (parity_ < 0 || parity_ > 2)
            code = -3;
        else if (stop_ < 0 || stop_ > 2)
            code = -4;
        else {
            // A baud of 0 or less is passed to the line as 0.
            line.baud = baud_ > 0 ? static_cast<std::uint32_t>(baud_) : 0;
            line.dataBits = data_;
            line.parity = parity_;
            line.stopBits = stop_;
            COMMTIMEOUTS timeouts;
            const DWORD total = timeout_ >= 0 ? static_cast<DWORD>(timeout_) : 0;
            timeouts.ReadTotalTimeoutConstant = total;
            timeouts.WriteTotalTimeoutConstant = total;
            if (!handle_.SetLine(line)) {
                code = -5;
                lastError_ = errno;
            } else if (!handle_.SetTimeouts(timeouts)) {
                code = -6;
                lastError_ = errno;
            }
        }
    } catch (...) {
        code = -1;
    }
    // Every failure code closes the handle, so IsOpen is false afterwards.
    if (code != 0) {
        handle_.Close();
        return code;
    }
    // The timeouts just applied replace whatever a read mode had set on an
    // earlier handle, so the next Recv must apply its mode again.
    readMode_ = 0;
    return 0;
}

int COMPort::ClosePort() {
    handle_.Close();
    return 0;
}

int COMPort::Send(const char* buffer, unsigned count, unsigned* written) {
    // If ClearErrors fails, the result is -1 even for a count of 0.
    if (!handle_.ClearErrors()) return -1;
    if (count == 0) {
        if (written) *written = 0;
        return 0;
    }
    if (!buffer) return -1;
    const long n = handle_.Write(buffer, count);
    if (written) *written = n > 0 ? static_cast<unsigned>(n) : 0;
    // After a partial write, written holds the part that went out and the result is -1.
    return n == static_cast<long>(count) ? 0 : -1;
}

int COMPort::Send(const std::string& data) {
    return Send(data.data(), static_cast<unsigned>(data.size()), nullptr);
}

int COMPort::Purge() {
    handle_.Purge();
    return 0;
}

// Starts from the row for 0; a positive mode sets the read and write constants to n, capped at
// MAXDWORD, and a table row replaces both. For example, 500 gives interval MAXDWORD, multiplier 0
// and constants 500, while -7 matches no row and keeps the 0 row.
COMMTIMEOUTS COMPort::ReadTimeouts(long mode, COMMTIMEOUTS t) {
    struct Row {
        long mode;
        DWORD interval, multiplier, constant, writeMultiplier, writeConstant;
    };
    static constexpr Row kRows[] = {
        {-1, 100, 10, 1000, 0, 0},
        {-2, 10, 10, 300, 0, 0},
        {-3, 20, 10, 300, 0, 0},
        {-4, 10, 10, 3000, 0, 0},
        {-5, MAXDWORD, 0, 0, 0, 0},
        {-6, MAXDWORD, 0, 0, 100, 1000},
    };
    Row row{mode, MAXDWORD, 0, 0, 0, 0};  // 0 and below -6
    if (mode > 0) {
        const DWORD n = mode >= static_cast<long>(MAXDWORD) ? MAXDWORD : static_cast<DWORD>(mode);
        row = Row{mode, MAXDWORD, 0, n, 0, n};
    }
    for (const Row& r : kRows)
        if (r.mode == mode) row = r;
    t.ReadIntervalTimeout = row.interval;
    t.ReadTotalTimeoutMultiplier = row.multiplier;
    t.ReadTotalTimeoutConstant = row.constant;
    t.WriteTotalTimeoutMultiplier = row.writeMultiplier;
    t.WriteTotalTimeoutConstant = row.writeConstant;
    return t;
}

int COMPort::Recv(char* buffer, unsigned count, long mode) {
    // An empty readMode_ never equals a mode, so the record is rewritten after ReceiveAvailable.
    if (readMode_ != mode) {
        COMMTIMEOUTS t;
        if (!GetTimeouts(&t)) return -1;
        t = ReadTimeouts(mode, t);
        // On failure readMode_ keeps its old value, so the next call tries again.
        if (!SetTimeouts(&t)) return -1;
        readMode_ = mode;
    }
    if (!buffer) return -1;
    const long n = handle_.Read(buffer, count);
    if (n < 0) return -1;
    // n is at most count, which is why buffer needs count + 1 bytes.
    buffer[n] = '\0';
    return static_cast<int>(n);
}

std::string COMPort::Receive(unsigned count, long mode, int* error) {
    // The largest count accepted is kReceiveBuffer - 1.
    if (count >= kReceiveBuffer) return {};
    std::string buffer(kReceiveBuffer, '\0');
    const int n = Recv(buffer.data(), count, mode);
    if (error) *error = n < 0 ? -1 : 0;
    // A failed read returns an empty string.
    buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buffer;
}

std::size_t COMPort::ReceiveAvailable(std::string& bytes, unsigned count, unsigned waitMs, int* error) {
    COMMTIMEOUTS t;
    bool ok = GetTimeouts(&t);
    if (ok) {
        // Interval all ones with both totals 0 returns what has arrived at
        // once; with the multiplier all ones and a constant it first waits
        // up to the constant for a byte.
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = waitMs == 0 ? 0 : MAXDWORD;
        t.ReadTotalTimeoutConstant = std::min<DWORD>(waitMs, MAXDWORD - 1);
        ok = SetTimeouts(&t);
        readMode_.reset();
    }
    const std::size_t before = bytes.size();
    // With a count of 0 nothing is read, and the result is 0 with error 0.
    long n = ok ? 0 : -1;
    if (ok && count > 0) {
        bytes.resize(before + count);
        n = handle_.Read(bytes.data() + before, count);
        bytes.resize(before + (n > 0 ? static_cast<std::size_t>(n) : 0));
    }
    if (error) *error = n < 0 ? -1 : 0;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void COMPort::rts(bool on) {
    if (!handle_.SetModemLine(platform::ModemLine::Rts, on))
        throw Exception("COMPort::rts: Unable to change RTS state");
}

void COMPort::dtr(bool on) {
    if (!handle_.SetModemLine(platform::ModemLine::Dtr, on))
        throw Exception("COMPort::dtr: Unable to change DTR state");
}

bool COMPort::GetTimeouts(COMMTIMEOUTS* timeouts) {
    return handle_.GetTimeouts(timeouts);
}

bool COMPort::SetTimeouts(const COMMTIMEOUTS* timeouts) {
    // A null record returns false without touching the port.
    return timeouts && handle_.SetTimeouts(*timeouts);
}

std::vector<int> COMPort::GetList() { return GetList("/dev/"); }

std::vector<int> COMPort::GetList(const std::string& deviceFolder) {
    std::vector<int> list;
    // A port held busy elsewhere fails its probe open and is not listed.
    for (int n = kFirstListed; n <= kLastListed; ++n) {
        try {
            platform::SerialDevice probe;
            if (probe.Open(platform::SerialDevicePath(NameOf(n), deviceFolder))) list.push_back(n);
        } catch (...) {
            // A number that cannot be tried is simply not listed.
        }
    }
    return list;
}

}  // namespace ri
