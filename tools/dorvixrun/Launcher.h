// dorvixrun: one card operation for a cash register that can only start a
// program and exchange files. The verb comes on the command line, the
// request in environment variables; the operation runs through ProcessOw of
// the compatibility library named in the installation (LocationPath); the
// answer goes into the response file and the receipts into the receipt file.
//
// An approved authorisation stays open until "commit". The next "authorize"
// with another receipt number, or "cancel", reverses it; a reversal that
// fails is kept and tried again at every later "authorize", "cancel" and
// "endofday", and "endofday" is refused while one is outstanding.
//
// The state lives in small files in the working directory (StateFiles.h);
// one launcher at a time works in a folder (the others wait for it).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CancelRecord.h"
#include "StateFiles.h"
#include "Verbs.h"
#include "orvan/Dorvix.h"

namespace dorvixrun {

// What the cash register passed.
struct Request {
    std::string commandLine;
    std::optional<std::string> responseFile;  // RESPONSE_FILE_NAME
    std::string amount;                       // PAYMENT_AMOUNT
    bool refund = false;                      // PAYMENT_IS_RETURN holds "true"
    std::string receiptNumber;                // RECEIPT_NUMBER
    int receiptCopies = 0;                    // VELTA_CHEQ_CNT

    static Request FromEnvironment(std::string commandLine);
};

class Launcher {
public:
    explicit Launcher(Request request);

    // The whole run; returns the exit code: 0, or -1 for a command line
    // without a verb (or an amount that does not fit).
    int Run();

private:
    using ProcessOwFunction = int (*)(UserAuthInt*);

    void ReadInstallation();
    bool LoadLibrary();
    int Commit();
    int Operate();
    void LogRequest() const;
    int WrongParameters() const;
    void SettlePrevious();
    void FinishInterruptedMove();
    void RetryPendingCancellations();
    void CancelPrevious();
    void Reverse(const std::vector<CancelRecord>& records);
    void KeepOpen(const std::string& code, const std::string& message);
    void Respond(const std::string& code, const std::string& message) const;
    void SpoolReceipt(int copies) const;
    void ReplaceReceiptFile() const;
    void Log(const std::string& text) const;
    void Fail(const std::string& what) const;

    Request request_;
    const VerbRow& verb_;
    std::string libraryPath_;
    std::string iniFolder_;
    std::string receiptFile_;  // empty when the settings name none
    ProcessOwFunction processOw_ = nullptr;
    UserAuthInt record_{};
    RecordFile prevRrn_{files::PrevRrn};
    RecordFile canRetr_{files::CanRetr};
};

}  // namespace dorvixrun
