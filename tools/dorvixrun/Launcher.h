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
// one launcher at a time works in a folder (the others wait for it). Every
// call that can move money is journalled before it is made (Intent.h), and
// the next start settles a call whose outcome was never recorded (see
// Launcher.cpp for why nothing is lost or doubled).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CancelRecord.h"
#include "Intent.h"
#include "StateFiles.h"
#include "lastop/LastOperationMark.h"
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
    std::string copiesError;                  // VELTA_CHEQ_CNT out of bounds: why

    static Request FromEnvironment(std::string commandLine);
};

class Launcher {
public:
    explicit Launcher(Request request);

    // The whole run; returns the exit code: 0, or -1 for a command line
    // without a verb (or an amount or a count that does not fit).
    int Run();

    // The most receipt copies VELTA_CHEQ_CNT may ask for.
    static constexpr int kMaxReceiptCopies = 10;

private:
    using ProcessOwFunction = int (*)(UserAuthInt*);
    // How a reversal ended: approved (or a repeat answered), kept for the
    // retries, or not known (nothing else may run until it is).
    enum class Reversal { Done, Kept, Unsettled };

    void ReadInstallation();
    bool LoadLibrary();
    int Commit();
    int Operate();
    void LogRequest() const;
    int WrongParameters() const;
    void RemoveLeftovers() const;
    bool Settle();
    bool CancelLastOperation();
    int Unsettled() const;
    int GuardOff() const;
    bool ClearIntent();
    bool Arm() const;
    bool SettlePrevious();
    void FinishInterruptedMove();
    bool RetryPendingCancellations();
    bool CancelPrevious();
    bool Reverse(const std::vector<CancelRecord>& records);
    Reversal ReverseOne(const CancelRecord& cancel, bool repeat, bool markOurs);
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
    IntentFile intent_{files::Intent};
    LastOperationMark mark_{LastOperationMark::kName};
    bool markKept_ = false;  // the engine keeps the mark under these settings
    const char* guardOffBy_ = nullptr;  // the setting that switches the mark off, if any
};

}  // namespace dorvixrun
