// The client as the cash register starts it: one operation a start.
//
//   1. its settings from "zudorur.ini" in its working folder, the text-mode
//      layer, the operation list;
//   2. an operation the list does not hold ends with an error on the screen;
//   3. an operation that began on the terminal and never ended (the mark in
//      "lastop.stb") is offered for cancellation first, unless the request
//      is itself the cancellation (operation 2);
//   4. the session of the requested operation, then "var.env" for the cash
//      register;
//   5. the screen given back.
//
// The exit code is 0, or -1 when the text-mode layer cannot be set up.
#pragma once

#include <string>

#include "CommandLine.h"
#include "Configuration.h"
#include "MTAuth.h"
#include "OperationList.h"
#include "Session.h"
#include "TextMode.h"

namespace zelvancon {

class Client {
public:
    // folders: where the settings are and the files go; logFile: the
    // operation log's name (used with USEAPPLOG). The trace must be set up
    // before.
    Client(const CommandLine& options, Folders folders, const Configuration& config, std::string logFile);

    // The exit code: 0, -1 when the dialogs cannot be set up, kNotAnswered
    // when the answer cannot be written where the cash register reads it.
    int Run();

    // Exit code of a start whose answer the cash register would not find:
    // the working folder or a result file cannot be written. Nothing is
    // left standing from an earlier start.
    static constexpr int kNotAnswered = 1;

    // The operation log of a start at this moment in the working folder:
    // "Logs/" and the local time as YYYYmmddHHMMSS, with DIFFERENT_FILES "_"
    // and the port's own name (its last path part, so that the log stays in
    // "Logs").
    static std::string LogFileName(const std::string& folder, const Configuration& config);

private:
    // ChekLastStatus: offers the cancellation of an unfinished operation and
    // runs it when the operator agrees.
    void ChekLastStatus(const ow_oplist& operations);
    // One session; the response code.
    int StartFunc(const std::string& startMessage, const SessionFiles& files, MTAuth& record);
    std::string InFolder(const std::string& name) const;
    // Removes what an earlier start answered (var.env, the result, output
    // and receipt files): false, said on standard error, when the folder or
    // one of them cannot be written, before anything is asked of the terminal.
    bool ForgetEarlierAnswer() const;
    // After the operation: true when each answer file it must leave is there.
    bool Answered(const std::string& varEnv) const;

    const CommandLine& options_;
    const Folders folders_;
    const Configuration& config_;
    const std::string logFile_;
    TextMode screen_;
    bool cancellationRan_ = false;
};

}  // namespace zelvancon
