// One session with the terminal (StartFunc): the link opened from the
// client's settings, the start message sent, the terminal's commands served
// until it ends the operation ("ENDTR"), falls silent for longer than
// PPAD_IDLE_TO, or the link cannot be opened.
//
// The session is the core engine (PPAD) with the client's settings put in
// place of the installation's: the frame, the link's primitives, the loop
// that serves the terminal and every command the client serves as the
// engine does are the engine's own. What is the client's is here: how the
// loop is served (any message counts as heard), the command table with its
// differences, the result tags kept in MTAuth, the request tags built from
// it, "lastop.stb", the card balance commands.
#pragma once

#include <string>

#include "CommandLine.h"
#include "Configuration.h"
#include "MTAuth.h"
#include "OperationList.h"
#include "TextMode.h"
#include "engine/Ppad.h"

namespace zelvancon {

class CommandLine;

// The files of one session.
struct SessionFiles {
    std::string result;   // the response code: RESULT_FILE, or CANCEL_RC_FILE in a cancellation
    std::string receipt;  // receipts: CHEQ_FILE, or CANCEL_CH_FILE in a cancellation
    // A cancellation ran earlier in this process: its files stay.
    bool keepCancellationFiles = false;
};

class Session : public PPAD {
public:
    // folders: where the settings are and the files go; logFile: the
    // operation log (with USEAPPLOG), whose name with ".t" added takes the
    // terminal's trace (with USEPPADTRACE).
    Session(const Configuration& config, const Folders& folders, const std::string& logFile,
            const SessionFiles& files, MTAuth& record, TextMode& screen);
    ~Session() override;

    // Runs the session; the response code the terminal left in the record
    // (999 when it never gave one).
    int StartFunc(const std::string& startMessage);

    // The start message of an operation (init_param_operation): type, ESC,
    // code, ESC, currency, ESC, amount, ESC, ESC, card data. Unless it is the
    // cancellation (2), shows the operator what is about to run.
    static std::string init_param_operation(const _op_converter& operation, const CommandLine& options,
                                            const Configuration& config, TextMode& screen);
    // The start message of the cancellation of an unfinished operation:
    // operation 2 with no currency, amount or card.
    static std::string CancellationMessage(const _op_converter* cancellation);

private:
    friend struct Commands;

    // Opens the terminal link; false (and the error shown) when it cannot.
    bool Connect();
    // Serves one message of the terminal; -3 when it ended the operation.
    int Dispatch(const std::string& message);

    int RecvOWTags(const std::string& block);
    int SendOWTags();
    int BeginTransaction();
    int EndTransaction();
    int StoreResponseCode(const std::string& payload);
    int CardholderData();
    int CardBalance(const std::string& payload);

    // The engine's response code and its text into the record.
    void TakeResponse();
    // The fields of the output file from the record, then the file.
    void WriteOutputFile();
    // A tag block in the operation log: eight lines of sixteen bytes, card
    // data masked.
    void LogTagBlock(const std::string& block);
    std::string InFolder(const std::string& name) { return params_.GetPathFile(name, registry_.WorkPath); }
    std::string InSettings(const std::string& name) { return params_.GetPathFile(name, registry_.IniPath); }
    std::string SettingsFile() const { return registry_.IniPath + "zudorur.ini"; }

    const Configuration& config_;
    SessionFiles files_;
    MTAuth& record_;
    TextMode& screen_;
    bool finished_ = false;
};

}  // namespace zelvancon
