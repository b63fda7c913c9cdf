// The terminal as the gateway drives it: the core library (libzelvan.so,
// loaded once by path) and one API object, one operation at a time.
//
// The engine calls the operator dialogs back on the thread that runs the
// operation; Terminal hands each to the Operator given to Run, converting
// texts between the operator character set and UTF-8. What comes back from
// the terminal (result tags, receipt) is masked before it leaves this class:
// no card number in clear and no track data go further.
//
// Error model: the constructor raises std::runtime_error when the library
// cannot be used. Thread model: Run on one thread at a time; Stop from any
// other thread while Run blocks.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvan/Zelvan.h"
#include "platform/DynamicLibrary.h"

namespace gateway {

// The operator's side of the dialogs. Texts are UTF-8. Each interactive call
// may wait up to timeoutMs for the operator, then gives the answer of an
// absent operator.
class Operator {
public:
    virtual ~Operator() = default;
    // The chosen item counting from 1; 0 or -1 when none was chosen.
    virtual int Menu(const std::string& title, const std::vector<std::string>& items, unsigned timeoutMs) = 0;
    // 1 yes, 0 no (also when nobody answered).
    virtual int YesNo(const std::string& text, const std::string& title, unsigned timeoutMs) = 0;
    // 0 with text set when entered (what the terminal takes for an entered
    // text); -1 when nobody entered anything.
    virtual int Entry(const std::string& prompt, const std::string& initial, std::string& text,
                      unsigned timeoutMs) = 0;
    // Lines that need no answer: "status", "info", "warning".
    virtual void Show(const std::string& kind, const std::string& text) = 0;
};

struct OperationRequest {
    int operation = 1;
    std::string amount;    // minor units, digits; may be empty (operations without an amount)
    std::string currency;  // numeric code; may be empty
    std::map<std::string, std::string> tags;  // further request tags (names of the tag dictionary)
};

struct OperationResult {
    int code = -1;                                 // what Run returned: the response code, or negative
    std::vector<std::pair<std::string, std::string>> tags;  // masked, UTF-8, in name order
    std::string receipt;                           // masked, UTF-8
    std::string Tag(const std::string& name) const;
};

// The setting of the zudorur.ini in iniFolder that switches the
// last-operation mark off, or none. Without the mark nothing proves how far
// the terminal got with an operation, so the gateway does not run there.
std::optional<std::string> MarkSwitchedOffIn(const std::string& iniFolder);

// A card number from the terminal as a client may see it: the digits
// (from text, or from packed digits with F filler and D for hidden digits
// or, a single one, the separator before the rest of a track), the first
// six and the last four kept, the others '*'. Only '*' when it is neither.
std::string MaskedCardNumber(const std::string& raw);

// What the installation's "zudorur.ini" says of watching the terminal: its
// port (PORT: a serial port, or ETH) and where and as whom status reports go
// (MONITORING_STATUS_SERVER, MONITORING_ID).
struct WatchSettings {
    std::string port;
    std::string statusServer;
    std::string identifier;
};

class Terminal {
public:
    Terminal(const std::string& libraryPath, const std::string& charset);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    OperationResult Run(const OperationRequest& request, Operator& op);
    // Whether the terminal answers (the engine's link check); none while an
    // operation runs.
    std::optional<bool> Ping();
    // Whether the installation's operations table has this operation; none
    // when the table cannot be read (the engine then says why).
    std::optional<bool> KnowsOperation(int operation) const;
    // The installation's watch settings, read anew (the main settings'
    // defaults for what the file does not say).
    WatchSettings ReadWatchSettings() const;
    // Asks the running operation to stop (the terminal learns it at its next
    // check); false when nothing runs.
    bool Stop();
    // The one-byte last-operation file of this installation, as text that
    // changes whenever the terminal marks the start or end of an operation:
    // "absent", or its first byte, size, modification time and inode.
    std::string LastOperationStamp() const;
    // True when the file says an operation began and did not end.
    bool LastOperationOpen() const;
    // Arms the mark before an operation (LastOperationMark::Arm): the
    // engine replaces it when the terminal begins the operation, so a mark
    // still armed afterwards proves that it never began. False when it holds
    // an unfinished operation or cannot be written.
    bool ArmLastOperation();
    // The setting of the installation's zudorur.ini that switches the mark
    // off (NODIALOGS, NO_CHECK_LAST_OP), read anew; none when it is kept.
    std::optional<std::string> MarkSwitchedOffBy() const;
    std::string SettingsFile() const { return iniFolder_ + "zudorur.ini"; }

    // Held for the whole of each operation: whoever else uses the terminal's
    // line (the monitoring client) takes it too.
    std::mutex& RunLock() { return runLock_; }

    // Whether a request tag may be given by a client: a name of the tag
    // dictionary that travels to the terminal and is not card data.
    static bool AllowedRequestTag(const std::string& name);

private:
    std::string TagValue(const std::string& name);

    platform::DynamicLibrary library_;
    std::unique_ptr<Zelvan> api_;
    std::string charset_;  // of the operator texts
    std::string ToUtf8(const std::string& text) const;
    std::string FromUtf8(const std::string& text) const;
    std::string lastOpFile_;
    std::string iniFolder_;
    std::mutex runLock_;
    std::atomic<bool> running_{false};
};

}  // namespace gateway
