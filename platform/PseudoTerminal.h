// A pseudo-terminal pair: a serial line inside the machine. The program that
// plays the cash register opens the slave by its path as it opens any serial
// device; the other side (a simulated terminal, a test, a benchmark) reads
// and writes the master.
//
// The pair keeps a descriptor of its own on the slave while it lives, so the
// master never sees a hang-up while the other program closes and reopens the
// device, as a real serial line never does. The slave starts in raw mode (no
// echo, no line editing, no translation), as a serial line carries bytes, or
// as the console a person types on (the kernel's defaults: echo, line
// editing, signals from Ctrl-C), for a program that reads its keyboard.
//
// Error model: Open reports failure by result (errno set); the master's reads
// and writes by result. Nothing throws. One thread at a time.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // How the slave starts.
    enum class Line { Serial, Console };
    bool Open(Line line = Line::Serial);
    void Close();
    // Hangs the line up for whoever reads the slave: the master goes away,
    // the pair's own slave descriptor stays.
    void CloseMaster();
    bool IsOpen() const { return master_ >= 0; }

    // The path of the slave device, "/dev/pts/N".
    const std::string& SlavePath() const { return slavePath_; }
    // The pair's own descriptor of the slave, for looking at the line
    // settings the kernel holds and at what waits to be read there.
    int SlaveDescriptor() const { return slave_; }
    // The master's descriptor, for the line settings as the master reports them.
    int MasterDescriptor() const { return master_; }

    // A descriptor that ends the waits of SendAll and Receive at once when
    // it becomes readable (a raised WakeEvent): the call then fails with
    // errno ECANCELED. -1 (the default) for none.
    void SetInterrupt(int fd) { interruptFd_ = fd; }

    // Writes all count bytes to the master, waiting up to waitMs for room
    // each time the line is full. False on failure (errno set; ETIMEDOUT
    // when no room came within the wait).
    bool SendAll(const char* data, std::size_t count, unsigned waitMs);
    // Waits up to waitMs for the first byte on the master, then reads what
    // has arrived, at most count bytes. The number read; 0 when nothing came;
    // -1 on failure.
    long Receive(char* buffer, std::size_t count, unsigned waitMs);
    // True when the slave side has input waiting to be read, within waitMs.
    bool SlaveHasInput(unsigned waitMs) const;
    // True when the master has input waiting to be read, within waitMs.
    bool MasterHasInput(unsigned waitMs) const;

private:
    int master_ = -1;
    int slave_ = -1;
    int interruptFd_ = -1;
    std::string slavePath_;
};

}  // namespace platform
