// The caller's parameters and the tags of an operation: what the caller gave
// becomes what the terminal gets (the settings, the start message, the tags
// it asks for with "GETTAGS:"), and what the terminal returns with
// "SETTAGS:" becomes what the caller reads (result tags and files).
#pragma once

#include <optional>
#include <string>

class Cashreq;
class Dialog;
class LastOperationGuard;
class Logger;
class Operations;
class ResultFiles;
class Tags;
class Terminal;
namespace ri {
class Trace;
}  // namespace ri

class OperationParams {
public:
    // tags is the session's current tag set, which a cancellation swaps;
    // settingsFolder is the installation's folder of the settings files.
    OperationParams(Terminal& terminal, Tags* const& tags, Cashreq& settings, Operations& operations, Dialog& dialog,
                    Logger& log, ResultFiles& results, const std::string& settingsFolder, ri::Trace* trace)
        : terminal_(terminal),
          tags_(tags),
          settings_(settings),
          operations_(operations),
          dialog_(dialog),
          log_(log),
          results_(results),
          settingsFolder_(settingsFolder),
          trace_(trace) {}

    // The caller's parameters override the settings (done when the session
    // is built); a PORT or VELTA_ID parameter also names the exchange files
    // and the last-operation mark of this terminal.
    void CopyParams(LastOperationGuard& lastOperation);
    // The start message of the operation; unless it is the cancellation (2)
    // the operator is shown what is about to run.
    std::string InitParamOperation(int operation);
    // The summary of the operation's parameters in the operator's window.
    void PrintInitInfo(int operation);
    // "SETTAGS:" and "GETTAGS:".
    int RecvOWTags(const std::string& block);
    int SendOWTags();
    // The tags in the operation log, card data masked (unless NOTAGSLOG).
    void PrintTags(Tags* tags);

    // A configured file name placed in a folder: names with a folder part
    // are kept, an empty name stays empty.
    std::string GetPathFile(const std::string& name, const std::string& folder) const;
    // "12345" -> "123.45": minor units with a point before the last two digits.
    static std::string GetAmountStr(const std::string& amount);
    // The cardholder's name of track 1 data: between the first and the second
    // "^", blanks at its end dropped; none without two "^".
    static std::optional<std::string> CardholderName(const std::string& track1);

private:
    Terminal& terminal_;
    Tags* const& tags_;
    Cashreq& settings_;
    Operations& operations_;
    Dialog& dialog_;
    Logger& log_;
    ResultFiles& results_;
    const std::string& settingsFolder_;
    ri::Trace* trace_;
};
