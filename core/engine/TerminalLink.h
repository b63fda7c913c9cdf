// The session's link to the terminal: the byte line (TCP or serial) and the
// frames on it. It sends the session's answers, reads the terminal's frames
// (a NAK for each one that arrives broken), shows both in the operation log
// with card data masked, and serves an exchange until the terminal ends it.
// The session's collaborators reach the terminal through it (as Terminal).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/Terminal.h"
#include "engine/Transport.h"

class Logger;
class SettingsView;
namespace ri {
class Trace;
}  // namespace ri

// What differs between the exchanges served until the terminal ends them:
// an operation, a message outside one (Ping, SetSettings) and the console
// client's session.
struct ServePolicy {
    // Which messages count as the terminal being heard.
    enum class Heard {
        // A command, once served: the idle limit runs from there, and a wait
        // that brings nothing before it is simply waited again.
        Commands,
        // Any message, as it arrives: each wait is bounded by the idle limit
        // from its own start, and once a wait brings nothing the limit runs
        // from that silence.
        AnyMessage,
    };
    // The NAK budget and the seconds (as WaitMessage takes them) of the wait
    // for the first answer, and of every later wait.
    int firstBudget;
    int firstSeconds;
    int budget;
    int seconds;
    // How long the terminal may stay silent.
    std::chrono::milliseconds idle;
    Heard heard;
    // Whether the wait for the first answer ends at the idle limit (else
    // only after its seconds).
    bool firstWaitBounded;
    // A first wait that brings nothing ends the exchange at once.
    bool firstSilenceEnds;
    // A wait that failed at once is followed by a short pause, so a broken
    // line is not polled flat out.
    bool pauseAfterFailedWait;
};

class TerminalLink final : public Terminal {
public:
    using Clock = std::chrono::steady_clock;

    // How a served exchange ended.
    struct Served {
        enum class End {
            Ended,     // the terminal ended it (the handler gave -3)
            NoAnswer,  // the first wait brought nothing (firstSilenceEnds)
            Silent,    // the idle limit passed, the terminal hung up, or a stop cut the wait
        } end;
        // Since the terminal was last heard (the start message at first).
        Clock::duration sinceHeard;
    };

    // silenceIsNoFault tells, at each empty read, whether the terminal may
    // stay silent without being answered "NAK" (it reads a contactless card,
    // or the caller asked so).
    TerminalLink(const SettingsView& settings, Logger& log, std::function<bool()> silenceIsNoFault,
                 ri::Trace* trace);
    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

    // The line, set by the connection set-up; null while not connected.
    void Attach(std::unique_ptr<ITransport> line) { line_ = std::move(line); }
    ITransport* Line() { return line_.get(); }
    bool IsConnected() const { return line_ != nullptr; }
    // Closes the line and forgets it.
    void Close();
    // Forgets the line without closing it first.
    void Drop() { line_.reset(); }
    // Close, with its trace line.
    void ShutDown();
    // From now on waits end without a NAK once stop is set: the caller
    // leads, not the terminal (the line is cut short by the caller's wake).
    void EndWaitsOn(const std::atomic<bool>& stop) { stop_ = &stop; }

    // SendMsg returns 0 when the frame went out, else 1. An empty payload is
    // sent as "OK" unless sendEmpty; a TLV payload is masked as a tag block.
    int SendMsg(const std::string& payload, bool sendEmpty = false) override;
    int SendMsg(const std::string& payload, bool sendEmpty, bool isTlv) override;
    int SendOk() override;
    int SendError() override;
    // Answers "NAK" while budget lasts and DISABLE_NAK is off; otherwise
    // raises the integer -1.
    void SendNak(int& budget);

    // One frame's payload; empty when nothing could be received.
    std::string WaitMessage(int budget, int seconds);
    // The same, ending also at an absolute deadline so a wait on a line that
    // is not answered stays within the operation's idle limit.
    std::string WaitMessage(int budget, int seconds, Clock::time_point until);
    // The next message before the deadline. On a line that is not answered
    // each WaitMessage gives up after one TIMEOUT, so silence is waited out
    // here; empty when the deadline passed or the terminal hung up, and,
    // after EndWaitsOn, when a stop is asked for.
    std::string WaitNextMessage(int budget, int seconds, Clock::time_point until);

    // Sends the start message and serves the terminal's messages until it
    // ends the exchange: every message that carries a command goes to serve,
    // and -3 from it ends the exchange.
    Served Serve(const std::string& startMessage, const ServePolicy& policy,
                 const std::function<int(const std::string&)>& serve);

    // An operator text converted into OPCHARSET.
    std::string Encoding(const std::string& text) override;
    // A trace line of label and payload with card data masked; nothing is
    // built while the level is off, since commands pass here one by one.
    void TraceMasked(int level, const char* label, const std::string& payload,
                     std::string (*mask)(const std::string&)) override;
    // Bytes in the operation log sixteen a line: the hexadecimal pairs, then
    // the bytes as text with "." for the unprintable; the last line is
    // padded with zero bytes. Callers mask card data first.
    void LogHexLines(const std::string& bytes) override;

private:
    // Up to count bytes of the frame being received: reads go on while bytes
    // keep coming and end once the line has been silent for silenceMs since
    // the last byte (or the peer hung up, or until passed).
    std::string ReceiveRest(std::size_t count, long silenceMs, Clock::time_point until);
    bool StopCutWait() const { return stop_ && *stop_; }

    const SettingsView& settings_;
    Logger& log_;
    std::function<bool()> silenceIsNoFault_;
    ri::Trace* trace_;
    std::unique_ptr<ITransport> line_;
    const std::atomic<bool>* stop_ = nullptr;
};
