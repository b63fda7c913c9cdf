// The serial port on Windows: the communications API itself. The device is
// opened without sharing (a second open fails), the line is set through the
// device control block and the timeout record is the port's own, so reads
// and writes follow its rules as the system carries them out. Failures are
// reported as errno values, as on Linux.
#include "platform/SerialDevice.h"

#include <cerrno>
#include <optional>

#include "platform/windows/Win32Files.h"

namespace platform {

namespace {

HANDLE H(void* handle) { return static_cast<HANDLE>(handle); }

// The errno value of a failed call's system error. Unlike a file's
// (win32::ErrnoOf), a port another program holds is busy, and anything
// unknown is a device gone or a driver that failed.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: return ENOENT;
        // A port another program holds answers "access denied".
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EBUSY;
        case ERROR_INVALID_PARAMETER:
        case ERROR_NOT_SUPPORTED: return EINVAL;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_OPERATION_ABORTED: return ECANCELED;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EIO;
    }
}

bool Fail(DWORD error) {
    errno = ErrnoOf(error);
    return false;
}

// Parses "COM<digits>" at the start of name+offset; nullopt otherwise.
}  // namespace

std::string SerialDevicePath(const std::string& name, const std::string&) {
    const auto n = ComPortNumber(name);
    // "COM10" and above open only through the device name space, so every
    // port goes through it.
    if (n) return "\\\\.\\COM" + std::to_string(*n);
    // Another device of the name space (a virtual port's own name) serves
    // as it stands.
    if (name.rfind("\\\\.\\", 0) == 0 && name.size() > 4) return name;
    return {};
}

bool SerialDevice::Open(const std::string& path) {
    Close();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // No sharing: a second open of the port fails while this one lasts.
    const HANDLE handle = CreateFileW(win32::Utf16(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Fail(GetLastError());
    // Any name may be given: what opened must be a communications device.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &dcb)) {
        CloseHandle(handle);
        errno = ENOTTY;
        return false;
    }
    // The record starts all zero: reads and writes wait without limit.
    COMMTIMEOUTS none{};
    if (!SetCommTimeouts(handle, &none)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return Fail(error);
    }
    handle_ = handle;
    timeouts_ = SerialTimeouts{};
    return true;
}

void SerialDevice::Close() {
    if (!handle_) return;
    CloseHandle(H(handle_));
    handle_ = nullptr;
}

bool SerialDevice::GetLine(SerialLine* line) const {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!handle_) {
        errno = EBADF;
        return false;
    }
    if (!GetCommState(H(handle_), &dcb)) {
        errno = ENOTTY;
        return false;
    }
    line->baud = dcb.BaudRate;
    line->dataBits = dcb.ByteSize >= 5 && dcb.ByteSize <= 8 ? dcb.ByteSize : 8;
    // The codes are the API's own (NOPARITY 0, ODDPARITY 1, EVENPARITY 2;
    // ONESTOPBIT 0, ONE5STOPBITS 1, TWOSTOPBITS 2); mark and space parity,
    // which the line settings have no code for, read as none.
    line->parity = dcb.fParity && dcb.Parity <= EVENPARITY ? dcb.Parity : NOPARITY;
    line->stopBits = dcb.StopBits <= TWOSTOPBITS ? dcb.StopBits : ONESTOPBIT;
    return true;
}

bool SerialDevice::SetLine(const SerialLine& line) {
    if (!handle_) {
        errno = EBADF;
        return false;
    }
    // The pairings the driver would take but the line control refuses are
    // refused here, as on every system.
    if (!CarriesLine(line)) {
        errno = EINVAL;
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(H(handle_), &dcb)) return Fail(GetLastError());
    dcb.BaudRate = line.baud;
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = static_cast<BYTE>(line.parity);
    dcb.StopBits = static_cast<BYTE>(line.stopBits);
    dcb.fBinary = TRUE;
    dcb.fParity = line.parity != 0;
    // Bytes go through unchanged: no flow control of either kind, nothing
    // replaced or dropped, and an error on the line blocks no further I/O.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // DTR stays as it was unless the driver drove it as a handshake, which
    // would take it from SetModemLine. RTS is held low.
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!SetCommState(H(handle_), &dcb)) {
        // A driver refusing a speed or a frame reports a bad parameter.
        errno = EINVAL;
        return false;
    }
    return true;
}

bool SerialDevice::GetTimeouts(SerialTimeouts* timeouts) const {
    if (!handle_ || !timeouts) {
        errno = EBADF;
        return false;
    }
    *timeouts = timeouts_;
    return true;
}

bool SerialDevice::SetTimeouts(const SerialTimeouts& timeouts) {
    if (!handle_) {
        errno = EBADF;
        return false;
    }
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
    t.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
    t.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
    t.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
    t.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
    if (!SetCommTimeouts(H(handle_), &t)) return Fail(GetLastError());
    timeouts_ = timeouts;
    return true;
}

long SerialDevice::Read(char* buffer, std::size_t count) {
    if (!handle_ || !buffer) {
        errno = EBADF;
        return -1;
    }
    if (count == 0) return 0;
    // One read of the port: the timeout record decides when it ends.
    const DWORD asked = count < 0x40000000u ? static_cast<DWORD>(count) : 0x40000000u;
    DWORD got = 0;
    if (!ReadFile(H(handle_), buffer, asked, &got, nullptr)) {
        const DWORD error = GetLastError();
        if (got > 0) return static_cast<long>(got);
        errno = ErrnoOf(error);
        return -1;
    }
    return static_cast<long>(got);
}

long SerialDevice::Write(const char* buffer, std::size_t count) {
    if (!handle_ || !buffer) {
        errno = EBADF;
        return -1;
    }
    std::size_t done = 0;
    while (done < count) {
        const std::size_t left = count - done;
        const DWORD part = left < 0x40000000u ? static_cast<DWORD>(left) : 0x40000000u;
        DWORD written = 0;
        if (!WriteFile(H(handle_), buffer + done, part, &written, nullptr)) {
            const DWORD error = GetLastError();
            done += written;
            if (done > 0) return static_cast<long>(done);
            errno = ErrnoOf(error);
            return -1;
        }
        done += written;
        // Fewer bytes than asked: the write timeout ran out.
        if (written < part) break;
    }
    return static_cast<long>(done);
}

bool SerialDevice::Purge() {
    if (!handle_) {
        errno = EBADF;
        return false;
    }
    const bool drained = FlushFileBuffers(H(handle_)) != 0;
    const bool flushed =
        PurgeComm(H(handle_), PURGE_RXABORT | PURGE_TXABORT | PURGE_RXCLEAR | PURGE_TXCLEAR) != 0;
    if (!drained || !flushed) return Fail(GetLastError());
    return true;
}

bool SerialDevice::ClearErrors() {
    if (!handle_) {
        errno = EBADF;
        return false;
    }
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(H(handle_), &errors, &status)) return Fail(GetLastError());
    return true;
}

bool SerialDevice::SetModemLine(ModemLine line, bool on) {
    if (!handle_) {
        errno = EBADF;
        return false;
    }
    const DWORD function = line == ModemLine::Rts ? (on ? SETRTS : CLRRTS) : (on ? SETDTR : CLRDTR);
    if (!EscapeCommFunction(H(handle_), function)) return Fail(GetLastError());
    return true;
}

}  // namespace platform
