/*
 * Runs one start of the console client in a fixed order: it removes the earlier answer files, sets
 * up the text-mode screen, loads the operation list, offers to cancel an unfinished operation,
 * runs the requested operation's session and writes var.env, then gives the screen back. Each
 * session is built anew over the shared settings, folders, log name and screen; cancellationRan_
 * passes the fact that a cancellation ran into the later session's files.
 */
#include "Client.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "LocalTime.h"
#include "config/PathFile.h"
#include "platform/FileAccess.h"
#include "platform/FileReplace.h"
#include "platform/MessageLine.h"
#include "ri/Texts.h"

namespace zelvancon {

namespace {

// The cancellation's number: a request for it skips the unfinished-operation check, and its list
// entry starts the offered cancellation.
constexpr int kCancellation = 2;

}  // namespace

Client::Client(const CommandLine& options, Folders folders, const Configuration& config, std::string logFile)
    : options_(options), folders_(std::move(folders)), config_(config), logFile_(std::move(logFile)) {}

std::string Client::LogFileName(const std::string& folder, const Configuration& config) {
    std::string name = folder + "Logs/" + LocalTime("%Y%m%d%H%M%S");
    // The suffix is what follows the port's last '/': "/dev/ttyS0" gives "_ttyS0"; a port with no
    // '/' makes rfind give npos, npos + 1 wraps to 0, and the whole port is used.
    if (config.differentFiles) name += "_" + config.port.substr(config.port.rfind('/') + 1);
    return name;
}

std::string Client::InFolder(const std::string& name) const {
    return GetPathFile(name, folders_.work, folders_.work, nullptr);
}

bool Client::ForgetEarlierAnswer() const {
    // What the cash register finds in the answer files after this start is
    // this start's outcome or nothing, never an earlier operation's (or
    // another till user's). A folder this user cannot write in would leave
    // the earlier answer standing and this one unwritten: nothing runs.
    if (const std::string error = platform::FolderWriteError(folders_.work); !error.empty()) {
        platform::MessageLine().Show("cannot write the answer files in " + folders_.work + ": " + error);
        return false;
    }
    bool forgotten = true;
    for (const std::string& name : {std::string("var.env"), config_.resultFile, config_.outputFile, config_.chequeFile}) {
        // An empty name is a file the settings do not ask for; a failure does not stop the loop,
        // so every file left standing is reported.
        if (name.empty()) continue;
        const std::string path = InFolder(name);
        if (!platform::RemoveFile(path)) {
            platform::MessageLine().Show("cannot remove the earlier answer " + path + ": " + platform::ErrorText(errno));
            forgotten = false;
        }
    }
    return forgotten;
}

bool Client::Answered(const std::string& varEnv) const {
    bool answered = true;
    // Only var.env and a configured result file are checked; an unset result file becomes an empty
    // path and is skipped.
    for (const std::string& path : {varEnv, config_.resultFile.empty() ? std::string() : InFolder(config_.resultFile)}) {
        if (path.empty() || std::filesystem::exists(path)) continue;
        platform::MessageLine().Show("the answer " + path + " could not be written");
        answered = false;
    }
    return answered;
}

int Client::Run() {
    const std::string varEnv = InFolder("var.env");
    // Before the screen or the terminal is touched.
    if (!ForgetEarlierAnswer()) return kNotAnswered;

    if (!screen_.InitTextMode(!config_.noDialogs, config_.idleTimeout)) return -1;
    ow_oplist operations;
    const std::string operationFile = GetPathFile(config_.operationFile, folders_.settings, folders_.settings, nullptr);
    // A list that cannot be read is only reported; the lookup below decides whether the start goes
    // on.
    if (!operations.Load(operationFile))
        platform::MessageLine().Show("cannot read the operations file " + operationFile + " (OPERATION_INI_FILE of " +
                                     folders_.settings + "zudorur.ini): " + platform::ReadError(operationFile));

    const int number = options_.Operation();
    const _op_converter* operation = operations.Find(number);
    // An unknown operation still exits with 0.
    if (!operation) {
        platform::MessageLine().Show("operation " + std::to_string(number) + " is not in the operations file " +
                                     operationFile);
        screen_.Error(ri::Texts::ConsoleOperationNotSupported);
        screen_.RestoreScreen();
        return 0;
    }
    if (number != kCancellation) ChekLastStatus(operations);

    if (options_.HasArguments()) {
        using Field = MTAuth::Field;
        screen_.Status(ri::Texts::ConsoleTransactionInProgress);
        MTAuth record;
        const std::string message = Session::init_param_operation(*operation, options_, config_, screen_);
        // Options missing from the command line set their fields to empty texts.
        record.Set(Field::amount, options_.Option(option::Amount));
        record.Set(Field::rrn, options_.Option(option::Rrn));
        record.Set(Field::authCode, options_.Option(option::AuthCode));
        record.Set(Field::currency, options_.Option(option::Currency));
        record.Set(Field::original_amount, options_.Option(option::OriginalAmount));
        // The response code is dropped; the exit code depends only on the answer files checked
        // below.
        StartFunc(message, SessionFiles{config_.resultFile, config_.chequeFile, cancellationRan_}, record);
        // A failed var.env is printed on standard output, and Answered then turns its absence into
        // kNotAnswered.
        if (!setNcrEnv(record, varEnv, config_.sourceCharset, config_.operationCharset)) std::printf("FILE NOT OPEN\n");
        if (!Answered(varEnv)) {
            screen_.RestoreScreen();
            return kNotAnswered;
        }
    }
    screen_.RestoreScreen();
    return 0;
}

void Client::ChekLastStatus(const ow_oplist& operations) {
    // With dialogs off the question cannot be asked, so an unfinished operation is left as it is.
    if (config_.noDialogs) return;
    std::ifstream in(InFolder("lastop.stb"), std::ios::binary);
    char mark = 0;
    // A missing or empty file or a zero first byte means no unfinished operation.
    if (!in.get(mark) || mark == 0) return;
    // Only an explicit yes (1) runs the cancellation.
    if (screen_.YesNo(ri::Texts::ConsoleUnfinishedCancelQuestion) != 1) return;

    // PrepareCancel: the cancellation keeps its outcome in a record of its
    // own and its response code and receipt in the cancellation files.
    MTAuth record;
    StartFunc(Session::CancellationMessage(operations.Find(kCancellation)),
              SessionFiles{config_.cancelResultFile, config_.cancelChequeFile, cancellationRan_}, record);
    // Set after the cancellation's own session, which gets false, so only the requested
    // operation's session sees true.
    cancellationRan_ = true;
}

int Client::StartFunc(const std::string& startMessage, const SessionFiles& files, MTAuth& record) {
    Session session(config_, folders_, logFile_, files, record, screen_);
    return session.StartFunc(startMessage);
}

}  // namespace zelvancon
