// The last-operation mark: one byte in a file of the work folder that tells
// whether the terminal's last operation began and never ended. The engine
// writes it when the terminal begins an operation ("BEGINTR:", 0x01) and
// when it ends it ("ENDTR", 0x00); at the next start an unfinished mark has
// the terminal cancel its last operation before anything else (the guard).
//
// A program that journals its own operations arms the mark before it calls
// the engine: the byte 0xFF, which the guard reads as a finished operation.
// The engine replaces it at "BEGINTR:", so after a crash a mark that is
// still armed proves that the terminal never began the operation; any other
// mark means that it may have.
#pragma once

#include <string>

class Cashreq;
class Registry;
namespace platform {
class SameSizeFile;
}

class LastOperationMark {
public:
    enum class State { Missing, Finished, Unfinished, Armed };

    static constexpr char kBegun = 0x01;
    static constexpr char kEnded = 0x00;
    static constexpr char kArmed = char(0xFF);
    // The mark's name when no port or terminal suffix is given.
    static constexpr const char* kName = "lastop.stb";

    explicit LastOperationMark(std::string path) : path_(std::move(path)) {}
    // The mark of an engine built from these paths without a port or
    // terminal suffix (the legacy record calls).
    static LastOperationMark Of(const Registry& paths);
    // Whether an engine with these settings keeps the mark at all
    // (NODIALOGS and NO_CHECK_LAST_OP switch it off).
    static bool KeptUnder(const Cashreq& settings);
    // Whether the next start cancels an unfinished operation without asking
    // anyone (the mark kept and CANCEL_LAST_OP_AUTO set): an operation cut
    // off before its end is then certain to be reversed.
    static bool CancelledUnaskedUnder(const Cashreq& settings);
    // The setting that switches the mark off under these settings, or
    // nothing when it is kept.
    static const char* SwitchedOffBy(const Cashreq& settings);

    const std::string& Path() const { return path_; }
    // Replaces the byte atomically and durably; false with errno when the
    // file cannot be written.
    bool Write(char state) const;
    // The same through a descriptor held between the writes of one
    // operation (the begun mark, then the ended one): with keep, the mark
    // stays open in held for the next write, else held is closed.
    bool Write(char state, platform::SameSizeFile& held, bool keep) const;
    State Read() const;
    // The guard's reading: the first byte, taken as a signed 8-bit number,
    // is above 0.
    bool Unfinished() const { return Read() == State::Unfinished; }

    // Arms the mark before an operation unless it holds an unfinished one
    // (that one is the guard's to cancel and stays as it is). True when
    // armed.
    bool Arm() const;
    // Arms it whatever it holds: for a program that armed it before a call
    // of its own, so that an unfinished mark now is that call's, and that
    // settles the call itself (the guard would cancel it a second time).
    bool Rearm() const { return Write(kArmed); }
    // After a crash: false only when the mark was armed before the
    // operation and still is, so the terminal never began it.
    bool MayHaveBegun(bool armed) const { return !armed || Read() != State::Armed; }

    // Deletes what interrupted replacements of the mark left behind: at the
    // first call of the process for this mark (only a process that died
    // leaves any).
    void RemoveLeftovers() const;

private:
    std::string path_;
};
