// The terminal-id check and the guard against an operation that began on the
// terminal and never ended (the cash register or the line died in between):
// such an operation is cancelled before the next one runs, so a payment is
// neither lost nor taken twice.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Cashreq;
class Dialog;
class FileWritter;
class Logger;
class Operations;
class Registry;
class Tags;
class Terminal;
namespace ri {
class Trace;
}  // namespace ri
namespace platform {
class SameSizeFile;
}  // namespace platform

class LastOperationGuard {
public:
    // The session's state a cancellation sets aside and puts back: the
    // current tag set, the result and receipt writers, whether a receipt was
    // printed, and whether the engine's files are switched on.
    struct Session {
        Tags*& tags;
        FileWritter& result;
        FileWritter& cheque;
        bool& receiptPrinted;
        const bool& filesEnabled;
    };
    // What the session does for the guard: the receipt writer opened on a
    // file, the response code stored, an operation started with its start
    // message, and an error line on the operation log.
    struct Steps {
        std::function<void(const std::string& name)> openChequeWriter;
        std::function<void(int code)> storeCode;
        std::function<int(const std::string& startMessage)> start;
        std::function<void(const std::string& why)> logError;
    };
    LastOperationGuard(Terminal& terminal, const Session& session, Steps steps, Cashreq& settings,
                       Operations& operations, Dialog& dialog, Logger& log, const Registry& paths, ri::Trace* trace)
        : terminal_(terminal),
          tags_(session.tags),
          result_(session.result),
          cheque_(session.cheque),
          receiptPrinted_(session.receiptPrinted),
          filesEnabled_(session.filesEnabled),
          steps_(std::move(steps)),
          settings_(settings),
          operations_(operations),
          dialog_(dialog),
          log_(log),
          registry_(paths),
          trace_(trace) {}

    void CheckJL();
    int CheckLastStatus();
    void CancelLastOperation();
    // Replaces the last-operation file with the one byte state; false (with
    // the log line and trace error saying why) when it cannot be written.
    bool MarkLastOperation(char state);

    // The last-operation file with its folder.
    std::string MarkPath() const;
    // Engines serving different terminals keep different marks.
    void AddSuffix(const std::string& suffix) { lastOpFile_ += "-" + suffix; }
    // The caller's files set aside while a cancellation writes its own.
    const std::vector<std::string>& SetAsideFiles() const { return setAsideFiles_; }

private:
    Terminal& terminal_;
    Tags*& tags_;
    FileWritter& result_;
    FileWritter& cheque_;
    bool& receiptPrinted_;
    const bool& filesEnabled_;
    Steps steps_;
    Cashreq& settings_;
    Operations& operations_;
    Dialog& dialog_;
    Logger& log_;
    const Registry& registry_;
    ri::Trace* trace_;
    std::string lastOpFile_ = "lastop.stb";
    std::vector<std::string> setAsideFiles_;
    std::shared_ptr<platform::SameSizeFile> heldMark_;  // the mark from the begun write to the ended one
};
