#include "engine/Ppad.h"

#include <cstdlib>
#include <optional>

#include "lastop/LastOperationMark.h"
#include "orvan/ResponseCodes.h"
#include "orvan/Version.h"
#include "platform/FileReplace.h"
#include "ri/Format.h"

PPAD::PPAD(Tags* tags) : tags_(tags ? tags : &ownTags_), trace_(ri::Trace::Get()) {
    // The operation log's lines go out together at each wait (for the
    // terminal, the host, the operator), not one write each.
    log_.HoldLines();
    dialog_.BeforeOperatorWaits([this] { log_.Flush(); });
    settings_.SetFile(registry_.IniPath + "zudorur.ini");

    filesEnabled_ = tags_->Get("DISABLE_LOG") != "1";
    if (!filesEnabled_) log_.Stop();
    if (settings_.GetInt("USEAPPLOG") == 0) log_.Stop();
    if (settings_.IsExist("USE_PRINTER_ESC")) printerEsc_ = true;
    if (!settings_.IsExist("NOFILELOG")) {
        cheque_.ShareLog(&log_);
        result_.ShareLog(&log_);
    }
    // The log is placed before the caller's parameters are applied, so they
    // cannot move or switch off the operation log.
    // LOG_FOLDER_MODE is written as chmod takes it ("770"), so it is octal.
    log_.SetPath(registry_.WorkPath + settings_["LOG_FOLDER_NAME"] + "/",
                 unsigned(std::strtoul(settings_["LOG_FOLDER_MODE"].c_str(), nullptr, 8)),
                 settings_.GetInt("DATETIME_FORMAT"));
    if (filesEnabled_) {
        log_.Write("Version: %d.%d.%d.%d", ORVAN_VERSION_MAJOR, ORVAN_VERSION_MINOR, ORVAN_VERSION_PATCH,
                   ORVAN_VERSION_BUILD);
        log_.Write("Build date:");
        log_.Write(ORVAN_BUILD_DATE);
    }

    params_.CopyParams(lastOperation_);

    rcResult_.SetFile(params_.GetPathFile(settings_["RC_RESOLVE_FILE"], registry_.IniPath));
    rcConv_.SetFile(params_.GetPathFile(settings_["RC_CONVERT_FILE"], registry_.IniPath));
    StoreCode(999);
    if (filesEnabled_) result_.Open(params_.GetPathFile(settings_["RESULT_FILE"], registry_.ExchangePath), 0);
    rcResult_.SetDefault(settings_["DEFAULT_RC_STRING"]);

    if (filesEnabled_) {
        for (const char* key : {"CANCEL_RC_FILE", "CANCEL_CH_FILE", "CHEQ_FILE", "RESULT_FILE", "OUTPUT_FILE",
                                "TMS_SCRIPT_FILE", "OUTPUT_FILE_TEMPLATE"})
            settings_[key] = params_.GetPathFile(settings_[key], registry_.ExchangePath);
        for (const char* key : {"TRACE_FILE", "VAR_ENV_FILE"})
            settings_[key] = params_.GetPathFile(settings_[key], registry_.WorkPath);

        for (const std::string& line : {std::string("Ini path:"), registry_.IniPath, std::string("Dialogs library path:"),
                                        registry_.DialogsPath, std::string("Work path:"), registry_.WorkPath,
                                        std::string("Output & Exchange path:"), registry_.ExchangePath})
            log_.Write(line);

        receipts_.OpenChequeWriter(settings_["CHEQ_FILE"]);
        log_.Write("Zelvan");

        // Every operation starts without the files of the one before.
        resultFiles_.ForgetResultFiles();
        // Gone for good, also after a power cut: a cancellation file that came
        // back would tell of a cancellation this run never made.
        for (const char* key : {"CANCEL_RC_FILE", "CANCEL_CH_FILE"})
            if (!settings_[key].empty()) platform::RemoveFile(settings_[key]);
        // Nor with what replacements of the code files cut off by a crash
        // left behind: both usually lie in the exchange folder, listed once
        // per process (only a process that died leaves any).
        std::vector<std::string> codeFiles;
        for (const char* key : {"RESULT_FILE", "CANCEL_RC_FILE"})
            if (!settings_[key].empty()) codeFiles.push_back(settings_[key]);
        platform::RemoveReplaceLeftoversOnce(codeFiles, true);
    }

    if (tags_->Get("NODIALOGS") == "1") settings_["NODIALOGS"] = "";
    if (settings_.IsExist("USE_UNIPAY")) tags_->SetDictionary("receipt_number", 0x1F26);
}

PPAD::PPAD(Tags* tags, const Registry& paths)
    : tags_(tags ? tags : &ownTags_), trace_(ri::Trace::Get()), registry_(paths) {}

PPAD::~PPAD() {
    trace_->Debug4("~PPAD");
    link_.Close();
    devices_.Release();
    if (cheque_.IsOpen()) cheque_.Close();
    if (result_.IsOpen()) result_.Close();
    // An operation that ended without "ENDTR" (not reached, silent terminal)
    // left its code unflushed; the caller reads it once the engine is gone,
    // so it is made durable here, before the call returns.
    result_.MakeDurable();
}

std::vector<std::string> PPAD::EngineFiles() {
    std::vector<std::string> files{lastOperation_.MarkPath(), log_.GetFileName(),
                                   result_.GetName(), cheque_.GetName(), terminalTrace_.GetName()};
    for (const char* key : {"RESULT_FILE", "CHEQ_FILE", "CANCEL_RC_FILE", "CANCEL_CH_FILE", "OUTPUT_FILE",
                            "OUTPUT_FILE_TEMPLATE"})
        if (settings_.IsExist(key)) files.push_back(params_.GetPathFile(settings_[key], registry_.ExchangePath));
    for (const char* key : {"VAR_ENV_FILE", "TRACE_FILE"})
        if (settings_.IsExist(key)) files.push_back(params_.GetPathFile(settings_[key], registry_.WorkPath));
    files.insert(files.end(), lastOperation_.SetAsideFiles().begin(), lastOperation_.SetAsideFiles().end());
    return files;
}

void PPAD::StoreCode(int code) {
    trace_->Debug4("StoreCode: %d", code);
    // An approval counts from the terminal's end of the operation. Cut off
    // before "ENDTR", the guard reverses the operation before the next one
    // without asking; until the end the caller and the files see it as not
    // completed, so neither a drop nor a kill leaves an approval standing
    // that the next start takes back.
    heldApproval_.reset();
    if (transactionBegun_ && rcConv_[code] == ORVAN_RC_APPROVED && LastOperationMark::CancelledUnaskedUnder(settings_)) {
        heldApproval_ = code;
        code = ORVAN_RC_NOT_COMPLETED;
    }
    const int converted = rcConv_[code];
    const std::string formatted = ri::Format("%03i", converted);
    tags_->Add("response_code", formatted, int(formatted.size()), Tags::TAG_RAW);
    const std::string& text = rcResult_.Get(settings_.IsExist("USEORIGINALRC") ? code : converted);
    tags_->Add("text_message", text, int(text.size()), Tags::TAG_RAW);
    if (!receiptPrinted_) receipts_.PrintTechCheck(code);
    result_.Replace(formatted);
    resultFiles_.CarryCodeIntoResultFiles();
}

void PPAD::SetCallbackFunction(void* function, int kind) {
    if (function)
        callbacks_[kind] = function;
    else
        callbacks_.erase(kind);
}
