/*
 * Drives a POSIX serial port through one non-blocking descriptor. Open checks that the path is a
 * terminal and takes an exclusive lock. SetLine and GetLine translate SerialLine to and from
 * termios, and rates missing from the B-constant table go through termios2. Read and Write turn
 * the stored SerialTimeouts into poll deadlines, and SerialDevicePath maps a COM-style name to a
 * tty path for Open. While fd_ is -1 every call but Open and Close fails, most with EBADF, and
 * each Open resets timeouts_.
 */
#include "platform/SerialDevice.h"

#include "platform/Deadline.h"
#include "platform/Termios2.h"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// Widened to 64 bits before multiplying, so a large multiplier times a large count cannot wrap:
// multiplier 10, constant 100 and count 50 give 600.
std::uint64_t Total(std::uint32_t multiplier, std::uint32_t constant, std::size_t count) {
    return static_cast<std::uint64_t>(multiplier) * count + constant;
}

struct SpeedCode {
    std::uint32_t baud;
    speed_t code;
};

// Rates that have a termios B-constant; SpeedConstant searches it linearly, and any rate not
// listed, such as 250000, is set through termios2 instead.
constexpr SpeedCode kSpeeds[] = {
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200},
    {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400},
    {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
    {500000, B500000}, {576000, B576000}, {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> SpeedConstant(std::uint32_t baud) {
    for (const auto& s : kSpeeds)
        if (s.baud == baud) return s.code;
    return std::nullopt;
}

// Parses "COM<digits>" at the start of name+offset; nullopt otherwise.
}  // namespace

// When ComPortNumber finds a number n, folder + ttyCOMn wins if it exists; otherwise the name
// falls to ttyS numbered n - 1, so n = 3 with no ttyCOM3 gives folder + "ttyS2". n = 0 always
// keeps ttyCOM0, since n - 1 would wrap the unsigned value. An empty result is rejected by Open
// with ENOENT.
std::string SerialDevicePath(const std::string& name, const std::string& folder) {
    const std::optional<unsigned long> n = ComPortNumber(name);
    // Any other path names its device as it stands ("//./..." is a COM name).
    if (!n) return name.rfind('/', 0) == 0 && name.rfind("//./", 0) != 0 ? name : std::string();
    const std::string pinned = folder + "ttyCOM" + std::to_string(*n);
    if (access(pinned.c_str(), F_OK) == 0 || *n == 0) return pinned;
    return folder + "ttyS" + std::to_string(*n - 1);
}

// Any earlier descriptor is closed first, so a failed Open leaves the device closed; on each
// failure errno holds the cause and the new descriptor is closed again.
bool SerialDevice::Open(const std::string& path) {
    Close();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Non-blocking so that the open does not wait for carrier and every wait
    // afterwards is a poll with a deadline.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Any path may name the port: what is opened must be a terminal.
    if (!isatty(fd)) {
        close(fd);
        errno = ENOTTY;
        return false;
    }
    // The advisory flock keeps a second process off the port; a held lock reports EBUSY instead of
    // EWOULDBLOCK, and errno is saved across close, which may change it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        errno = e;
        return false;
    }
    // TIOCEXCL also makes later opens of the tty fail with EBUSY for unprivileged processes.
    ioctl(fd, TIOCEXCL);
    fd_ = fd;
    // Each open starts from default timeouts, whatever the previous port used.
    timeouts_ = SerialTimeouts{};
    return true;
}

void SerialDevice::Close() {
    // Calling Close again does nothing, since fd_ is -1 after the first call.
    if (fd_ < 0) return;
    ioctl(fd_, TIOCNXCL);
    close(fd_);  // also drops the lock
    fd_ = -1;
}

// Reads the live settings; the rate comes from termios2, so custom rates read back exactly. When
// closed it returns false without setting errno.
bool SerialDevice::GetLine(SerialLine* line) const {
    termios tio{};
    if (fd_ < 0 || tcgetattr(fd_, &tio) != 0) return false;
    unsigned speed = 0;
    if (!termios2::GetSpeed(fd_, &speed)) return false;
    line->baud = speed;
    switch (tio.c_cflag & CSIZE) {
        case CS5: line->dataBits = 5; break;
        case CS6: line->dataBits = 6; break;
        case CS7: line->dataBits = 7; break;
        // CS8 and any other size bits read as eight.
        default: line->dataBits = 8; break;
    }
    // Parity 0 is none, 1 odd, 2 even (PARENB without PARODD).
    line->parity = !(tio.c_cflag & PARENB) ? 0 : (tio.c_cflag & PARODD) ? 1 : 2;
    // Stop bits 0 means CSTOPB is clear; with CSTOPB it is 1 for five data bits and 2 otherwise,
    // and ComposeLine sets CSTOPB for any nonzero value.
    line->stopBits = !(tio.c_cflag & CSTOPB) ? 0 : line->dataBits == 5 ? 1 : 2;
    return true;
}

// Turns tio, as read by tcgetattr, into a raw line for line; lines CarriesLine rejects fail with
// EINVAL. A baud without a B-constant sets *customSpeed and leaves the speed bits untouched for
// the caller to set afterwards.
bool ComposeLine(const SerialLine& line, termios* tio, bool* customSpeed) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (!CarriesLine(line)) {
        errno = EINVAL;
        return false;
    }
    cfmakeraw(tio);
    // cfmakeraw drops IXON; IXOFF and IXANY go too, and CRTSCTS below, so no flow control of
    // either kind holds the line.
    tio->c_iflag &= ~(IXON | IXOFF | IXANY);
    // CLOCAL ignores carrier so transfers work without DCD; CREAD enables the receiver.
    tio->c_cflag |= CLOCAL | CREAD;
    tio->c_cflag &= ~(CRTSCTS | CSIZE | PARENB | PARODD | CSTOPB);
    // The index needs dataBits from 5 to 8: 7 selects kSizes[2], which is CS7.
    tio->c_cflag |= kSizes[line.dataBits - 5];
    if (line.parity != 0) tio->c_cflag |= PARENB;
    if (line.parity == 1) tio->c_cflag |= PARODD;
    if (line.stopBits != 0) tio->c_cflag |= CSTOPB;
    // VMIN 1 and VTIME 0 leave all waiting to Read, whose non-blocking reads return EAGAIN when
    // nothing is queued.
    tio->c_cc[VMIN] = 1;
    tio->c_cc[VTIME] = 0;
    const auto code = SpeedConstant(line.baud);
    *customSpeed = !code;
    if (code && (cfsetispeed(tio, *code) != 0 || cfsetospeed(tio, *code) != 0)) return false;
    return true;
}

bool SerialDevice::SetLine(const SerialLine& line) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    termios tio{};
    bool customSpeed = false;
    if (tcgetattr(fd_, &tio) != 0 || !ComposeLine(line, &tio, &customSpeed)) return false;
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
    // The custom rate is applied after tcsetattr, so this later termios2 write decides the rate.
    if (customSpeed && !termios2::SetSpeed(fd_, line.baud)) return false;
    // RTS is held low; devices without modem lines (pseudo-terminals) have
    // none to drop.
    SetModemLine(ModemLine::Rts, false);
    return true;
}

// Hands back what SetTimeouts stored, or the defaults from Open; a null out-pointer also reports
// EBADF.
bool SerialDevice::GetTimeouts(SerialTimeouts* timeouts) const {
    if (fd_ < 0 || !timeouts) {
        errno = EBADF;
        return false;
    }
    *timeouts = timeouts_;
    return true;
}

bool SerialDevice::SetTimeouts(const SerialTimeouts& timeouts) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // Stored as given; Read and Write work out the meaning on every call, so a change applies to
    // the next transfer.
    timeouts_ = timeouts;
    return true;
}

// Returns the bytes read (possibly 0 after a deadline) or -1 with errno.
long SerialDevice::Read(char* buffer, std::size_t count) {
    if (fd_ < 0 || !buffer) {
        errno = EBADF;
        return -1;
    }
    if (count == 0) return 0;
    const SerialTimeouts& t = timeouts_;
    // Interval at kSerialMaxTimeout with both totals 0: return at once with whatever is queued,
    // even nothing.
    const bool atOnce = t.ReadIntervalTimeout == kSerialMaxTimeout && t.ReadTotalTimeoutMultiplier == 0 &&
                        t.ReadTotalTimeoutConstant == 0;
    // Interval and multiplier at kSerialMaxTimeout with a constant strictly between 0 and the
    // maximum: wait up to the constant, then return after the first read that gets data.
    const bool firstByte = t.ReadIntervalTimeout == kSerialMaxTimeout &&
                           t.ReadTotalTimeoutMultiplier == kSerialMaxTimeout &&
                           t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < kSerialMaxTimeout;
    Deadline total = Deadline::Never();
    if (atOnce)
        total = Deadline::After(0);
    else if (firstByte)
        total = Deadline::After(t.ReadTotalTimeoutConstant);
    else if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0)
        total = Deadline::After(Total(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, count));
    // The interval deadline stays Never until the first byte, then restarts after each chunk. A
    // gap longer than ReadIntervalTimeout ends the read, while silence before the first byte is
    // bounded only by the total.
    const bool useInterval = !atOnce && !firstByte && t.ReadIntervalTimeout != 0 &&
                             t.ReadIntervalTimeout != kSerialMaxTimeout;
    Deadline interval = Deadline::Never();

    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd_, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            if (firstByte) break;
            if (useInterval) interval = Deadline::After(t.ReadIntervalTimeout);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // End of file or a hung-up line: what came before still counts.
            if (got > 0) break;
            // A zero-length read sets no errno of its own, so EIO is supplied.
            if (n == 0) errno = EIO;
            return -1;
        }
        if (errno == EINTR) continue;
        // In the at-once case EAGAIN means the queue is empty, so what is there is returned.
        if (atOnce) break;
        // WaitFor is taken as 1 for ready, 0 for a passed deadline and negative for an error; it
        // waits for whichever of the two deadlines comes first.
        const int w = WaitFor(fd_, POLLIN, Deadline::Earlier(total, interval));
        if (w == 0) {
            // One last look: bytes may have arrived with the deadline.
            const ssize_t last = read(fd_, buffer + got, count - got);
            if (last > 0) got += static_cast<std::size_t>(last);
            break;
        }
        // A failed wait still returns the bytes already read.
        if (w < 0) return got > 0 ? static_cast<long>(got) : -1;
    }
    return static_cast<long>(got);
}

// Writes until count bytes are taken, the deadline passes or an error occurs. It returns the bytes
// written, which may be short or 0 on timeout, or -1 when nothing went out; count 0 returns 0
// without a system call.
long SerialDevice::Write(const char* buffer, std::size_t count) {
    if (fd_ < 0 || !buffer) {
        errno = EBADF;
        return -1;
    }
    const SerialTimeouts& t = timeouts_;
    Deadline total = Deadline::Never();
    // Same rule as Read's total: multiplier 1, constant 100 and count 400 give After(500); both
    // zero wait without limit.
    if (t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0)
        total = Deadline::After(Total(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, count));
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = write(fd_, buffer + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;  // a device that takes nothing would spin here
        // Any error but EAGAIN ends the call, and partial progress is reported as a count rather
        // than -1.
        if (n == 0 || errno != EAGAIN) return done > 0 ? static_cast<long>(done) : -1;
        const int w = WaitFor(fd_, POLLOUT, total);
        if (w == 0) break;
        if (w < 0) return done > 0 ? static_cast<long>(done) : -1;
    }
    return static_cast<long>(done);
}

bool SerialDevice::Purge() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // Draining first lets queued output go out before both directions are flushed. The flush runs
    // even when the drain fails, and either failure makes the result false.
    const bool drained = tcdrain(fd_) == 0;
    const bool flushed = tcflush(fd_, TCIOFLUSH) == 0;
    return drained && flushed;
}

bool SerialDevice::ClearErrors() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    int queued = 0;
    // Success is whether the input-queue query works on the descriptor; the queued count is not
    // reported.
    return ioctl(fd_, TIOCINQ, &queued) == 0;
}

bool SerialDevice::SetModemLine(ModemLine line, bool on) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // Any line other than Rts selects DTR; TIOCMBIS raises the given bits and TIOCMBIC lowers
    // them.
    int bits = line == ModemLine::Rts ? TIOCM_RTS : TIOCM_DTR;
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

}  // namespace platform
