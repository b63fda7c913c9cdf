#include <cerrno>
#include <fstream>
#include <iterator>
#include <utility>

#include "lastop/LastOperationMark.h"
#include "config/INI.h"
#include "config/PathFile.h"
#include "config/Registry.h"
#include "config/Settings.h"
#include "dialogs/Dialog.h"
#include "engine/LastOperationGuard.h"
#include "engine/Terminal.h"
#include "log/FileWritter.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "protocol/Tags.h"
#include "platform/FileAccess.h"
#include "platform/FileReplace.h"
#include "ri/Conv.h"
#include "ri/File.h"
#include "ri/Texts.h"

void LastOperationGuard::CheckJL() {
    std::string fromFile;
    if (settings_.IsExist("USEJL")) {
        tags_->Add("use_jl", "1", 1, Tags::TAG_RAW);
        // Beside the library, or in the library's data folder when
        // zelvan.ini names one.
        std::string folder = ri::INI("zelvan.ini").GetDataPath();
        if (folder.empty() && !ri::File::GetDllPath().empty()) folder = ri::File::GetDllPath() + "/";
        if (!folder.empty()) {
            const std::string path = folder + "jl.txt";
            log_.Write(path);
            std::ifstream in(path, std::ios::binary);
            if (in) {
                const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                fromFile = ri::Conv::Trim::BothSide(all, " \n\r\t");
                log_.Write("USEJL: [%s]", fromFile.c_str());
            }
        }
    }
    if (!fromFile.empty()) tags_->Add("terminal_id", fromFile, int(fromFile.size()), Tags::TAG_RAW);

    // The terminal gets either a terminal id of two or more characters or
    // a one-byte terminal index, never both.
    const std::string id = tags_->Get("terminal_id");
    if (id.size() == 1) {
        tags_->Add("terminal_idx", id, 1, Tags::TAG_BCD);
        tags_->Delete("terminal_id");
        log_.Write("CheckJL >> reindexed");
    } else if (id.empty()) {
        const std::string index = tags_->Get("terminal_idx");
        if (index.size() == 1) tags_->Add("terminal_idx", index, 1, Tags::TAG_BCD);
    } else {
        tags_->Delete("terminal_idx");
    }
}

int LastOperationGuard::CheckLastStatus() {
    trace_->Debug4("CheckLastStatus");
    if (!LastOperationMark::KeptUnder(settings_)) return 0;
    const LastOperationMark mark(MarkPath());
    // A replacement of the mark cut off by a crash leaves its temporary file.
    mark.RemoveLeftovers();
    if (!mark.Unfinished()) return 0;
    if (settings_.IsExist("CANCEL_LAST_OP_AUTO")) return 1;
    const std::string question =
        ri::Texts::UnfinishedOperation.str() + "\r\n" + ri::Texts::CancelItQuestion.str();
    return dialog_.YesNoDialog(terminal_.Encoding(question), terminal_.Encoding(ri::Texts::YesNoTitle));
}

void LastOperationGuard::CancelLastOperation() {
    trace_->Debug4("CancelLastOperation");

    // The cancellation runs on tags and files of its own: the caller's tags
    // are neither sent nor changed, and its receipt and response code go to
    // the cancellation files. Everything is put back, also on an exception.
    Tags cancellationTags;
    struct SetAside {
        LastOperationGuard& engine;
        Tags* tags;
        std::string resultFile = engine.settings_["RESULT_FILE"];
        std::string chequeFile = engine.settings_["CHEQ_FILE"];
        FileWritter result = std::move(engine.result_);
        FileWritter cheque = std::move(engine.cheque_);
        bool receiptPrinted = std::exchange(engine.receiptPrinted_, false);
        ~SetAside() {
            engine.setAsideFiles_.clear();
            engine.tags_ = tags;
            engine.settings_["RESULT_FILE"] = resultFile;
            engine.settings_["CHEQ_FILE"] = chequeFile;
            engine.result_ = std::move(result);
            engine.cheque_ = std::move(cheque);
            engine.receiptPrinted_ = receiptPrinted;
        }
    } aside{*this, tags_};
    tags_ = &cancellationTags;
    setAsideFiles_ = {aside.resultFile, aside.chequeFile, aside.result.GetName(), aside.cheque.GetName()};

    result_ = FileWritter();
    cheque_ = FileWritter();
    if (!settings_.IsExist("NOFILELOG")) {
        result_.ShareLog(&log_);
        cheque_.ShareLog(&log_);
    }
    if (filesEnabled_) {
        settings_["RESULT_FILE"] = settings_["CANCEL_RC_FILE"];
        settings_["CHEQ_FILE"] = settings_["CANCEL_CH_FILE"];
        if (!settings_["RESULT_FILE"].empty()) result_.Open(settings_["RESULT_FILE"], 0);
        if (!settings_["CHEQ_FILE"].empty()) steps_.openChequeWriter(settings_["CHEQ_FILE"]);
    }

    const char esc = '\x1b';
    const std::string message =
        operations_.GetType(2) + esc + operations_.GetOwInd(2) + esc + esc + esc + esc;
    // With no receipt printed yet, StoreCode writes the technical receipt.
    steps_.storeCode(999);
    log_.Write("START");
    steps_.start(message);
}

bool LastOperationGuard::MarkLastOperation(char state) {
    const std::string path = MarkPath();
    // The begun mark stays open until the ended one is written.
    if (!heldMark_) heldMark_ = std::make_shared<platform::SameSizeFile>();
    if (LastOperationMark(path).Write(state, *heldMark_, state == LastOperationMark::kBegun)) return true;
    steps_.logError("last operation file cannot be written: " + path + ": " + platform::ErrorText(errno));
    return false;
}

std::string LastOperationGuard::MarkPath() const {
    return GetPathFile(lastOpFile_, registry_.WorkPath, registry_.IniPath, trace_);
}
