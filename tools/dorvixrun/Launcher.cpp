#include "Launcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "Cp866.h"
#include "orvan/ResponseCodes.h"
#include "config/Registry.h"
#include "config/PathFile.h"
#include "config/Settings.h"
#include "protocol/LogMask.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileReplace.h"
#include "platform/MessageLine.h"
#include "platform/RegistryStore.h"

namespace dorvixrun {

namespace {

// The launcher's own texts, as cash registers and people have always read them.
namespace texts {
constexpr const char* UnableToLoadLibrary = "Unable to load library!";
constexpr const char* WrongParameters = "Wrong parameters";
constexpr const char* Failed = "Failed";
constexpr const char* NoAnswerCode = "999";
constexpr const char* OutstandingCode = "993";
constexpr const char* LibraryNotFound = ORVAN_DORVIX_PLAIN_NAME " not found\n";
constexpr const char* ParseError = "ParseEVars Error\n";
constexpr const char* Refund = "Refund\n";
constexpr const char* EndOfRun = "***********\n";
constexpr const char* ReceiptEnd = "\n$\n\n";
constexpr const char* MainConfiguration = "Error (main configuration).";
constexpr const char* WrongConfiguration = "Wrong configuration";
constexpr const char* CannotOpenOutput = "Can't open output file.";
}  // namespace texts

constexpr const char* kDefaultLibrary = ORVAN_DORVIX_LIBRARY;
constexpr const char* kProcessOw = "ProcessOw";
// Longest amount the cash register may pass.
constexpr std::size_t kAmountWidth = 8;
// The receipt file is read and converted in blocks of this size.
constexpr std::size_t kReceiptBlock = 198;

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

template <std::size_t N>
void PutField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N - 1, text.size()));
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The response code read as a decimal number and printed again ("000" is
// "0", "05" is "5"). A field without a number means that the call never got
// an answer: that is the no-answer code, never an approval.
std::string CodeNumber(const std::string& code) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(code.c_str(), &end, 10);
    if (end == code.c_str() || errno == ERANGE)
        return texts::NoAnswerCode;
    return std::to_string(value);
}

// A count from the environment: decimal digits, blanks around them allowed,
// at most most; unset or empty is 0. None for anything else.
std::optional<int> BoundedCount(const std::string& text, int most) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return 0;
    const std::string digits = text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int count = std::stoi(digits);
    return count <= most ? std::optional<int>(count) : std::nullopt;
}

// Whether the terminal answered how the call ended: a response code other
// than the no-answer code, which the engine presets and only the terminal
// replaces, and other than "not completed", an approval the terminal never
// ended, which is reversed (by this launcher, as a call whose outcome is not
// known) before anything else runs.
bool Answered(const std::string& code) {
    const std::string number = CodeNumber(code);
    return number != texts::NoAnswerCode && number != std::to_string(ORVAN_RC_NOT_COMPLETED);
}

// An amount in minor units as the cash register must pass it: 1 to 8 digits.
bool IsAmount(const std::string& text, std::size_t width) {
    return !text.empty() && text.size() <= width && text.find_first_not_of("0123456789") == std::string::npos;
}


}  // namespace

Request Request::FromEnvironment(std::string commandLine) {
    Request request;
    request.commandLine = std::move(commandLine);
    if (const char* file = std::getenv("RESPONSE_FILE_NAME"); file && *file)
        request.responseFile = file;
    request.amount = Environment("PAYMENT_AMOUNT");
    request.refund = Environment("PAYMENT_IS_RETURN").find("true") != std::string::npos;
    request.receiptNumber = Environment("RECEIPT_NUMBER");
    const std::string copies = Environment("VELTA_CHEQ_CNT");
    if (const auto count = BoundedCount(copies, Launcher::kMaxReceiptCopies))
        request.receiptCopies = *count;
    else
        request.copiesError = "VELTA_CHEQ_CNT: \"" + LogMask::Text(copies) + "\" is no number of receipt copies from 0 to " +
                              std::to_string(Launcher::kMaxReceiptCopies);
    return request;
}

Launcher::Launcher(Request request) : request_(std::move(request)), verb_(FindVerb(request_.commandLine)) {}

int Launcher::Run() {
    // Two launchers in one folder would reverse the same authorisation
    // twice; the second waits until the first has finished.
    const platform::FileWriteLock oneAtATime(files::Env, platform::kDataFileMode, true);
    Log(request_.commandLine + "\n");
    ReadInstallation();
    RemoveLeftovers();
    // What the cash register reads after this start is this start's answer
    // or none: a run cut off by a kill must not leave an earlier answer
    // standing for it. "commit" and "cancel" answer only what they answer.
    if (verb_.verb != Verb::Commit && verb_.verb != Verb::Cancel && request_.responseFile &&
        !Discard(*request_.responseFile))
        Fail("cannot delete the earlier response file " + *request_.responseFile);
    if (!LoadLibrary())
        return 0;
    FinishInterruptedMove();
    if (verb_.verb == Verb::Commit)
        return Commit();
    if (verb_.verb != Verb::None && guardOffBy_)
        return GuardOff();
    if (verb_.verb != Verb::None && !Settle())
        return Unsettled();
    return Operate();
}

// Without the last-operation mark nothing proves afterwards whether the
// terminal began a call that a crash or a drop cut off: settling it would
// mean guessing, and a wrong guess either loses a payment or cancels the
// one before it. The launcher runs nothing that way.
int Launcher::GuardOff() const {
    const std::string why = std::string(guardOffBy_) + " in " + iniFolder_ +
                            "zudorur.ini switches the last-operation guard off; dorvixrun runs no operation "
                            "without it (remove the setting)";
    platform::MessageLine().Show(why, "ERROR");
    Log("ERROR: " + why + "\n" + texts::EndOfRun);
    if (verb_.verb != Verb::Cancel)
        Respond(texts::NoAnswerCode, texts::WrongConfiguration);
    return 0;
}

void Launcher::ReadInstallation() {
    const platform::RegistryStore store;
    const Registry registry(store);
    libraryPath_ = store.GetString(Registry::Key, "LocationPath").value_or("");
    if (libraryPath_.empty())
        libraryPath_ = kDefaultLibrary;
    iniFolder_ = registry.IniPath;

    Cashreq settings;
    const std::string main = iniFolder_ + "zudorur.ini";
    if (settings.SetFile(main) != 0)
        platform::MessageLine().Show("Can't open '" + main + "'", texts::MainConfiguration);
    receiptFile_ = GetPathFile(settings["CHEQ_FILE"], registry.ExchangePath, iniFolder_, nullptr);
    mark_ = LastOperationMark::Of(registry);
    guardOffBy_ = LastOperationMark::SwitchedOffBy(settings);
    markKept_ = guardOffBy_ == nullptr;
}

// What replacements of the launcher's own files left when a kill cut them
// off; the folder lock keeps every other launcher out meanwhile.
void Launcher::RemoveLeftovers() const {
    for (const char* file : {files::Prev, files::PrevN, files::PrevRrn, files::CanRetr, files::Intent})
        platform::RemoveReplaceLeftovers(file);
    if (request_.responseFile)
        platform::RemoveReplaceLeftovers(platform::ResolvedFile(*request_.responseFile));
    if (!receiptFile_.empty())
        platform::RemoveReplaceLeftovers(platform::ResolvedFile(receiptFile_));
}

bool Launcher::LoadLibrary() {
    platform::DynamicLibrary library;
    if (library.Open(libraryPath_)) {
        processOw_ = library.Get<ProcessOwFunction>(kProcessOw);
        if (processOw_) {
            // Never closed: it keeps libzelvan.so loaded through a handle of
            // its own, which closing it would leave behind.
            library.Keep();
            return true;
        }
        platform::MessageLine().Show(std::string("Unable to load ") + kProcessOw + " function! " + library.Error());
    } else {
        platform::MessageLine().Show(std::string(texts::UnableToLoadLibrary) + " " + libraryPath_ +
                                     " (LocationPath in " + platform::RegistryStore().Path() + "): " +
                                     library.Error());
    }
    // Without the call nothing can run; the cash register is told so.
    Respond(texts::NoAnswerCode, texts::UnableToLoadLibrary);
    Log(texts::LibraryNotFound);
    Log(library.Error() + "\n");
    Log(texts::EndOfRun);
    return false;
}

int Launcher::Commit() {
    if (!Exists(files::Prev))
        return 0;
    std::istringstream prev(ReadAll(files::Prev));
    std::string code, message;
    prev >> code >> message;
    Respond(code.substr(0, 5), message.substr(0, 50));
    // The cancel records go first: "prev" without them reverses nothing,
    // while records left without "prev" would be reversed after all.
    if (!prevRrn_.Replace({}))
        Fail("cannot delete prevrrn");
    Discard(files::Prev);
    Discard(files::PrevN);
    Discard(files::Spool);
    return 0;
}

int Launcher::Operate() {
    // An amount that is no number or does not fit is refused rather than
    // passed on or cut short, before anything is reversed for it.
    if (verb_.verb == Verb::Authorize && !IsAmount(request_.amount, kAmountWidth)) {
        LogRequest();
        const std::string why = "PAYMENT_AMOUNT: \"" + LogMask::Text(request_.amount) +
                                "\" is no amount in minor units (1 to " + std::to_string(kAmountWidth) + " digits)";
        platform::MessageLine().Show(why);
        Log(why + "\n");
        return WrongParameters();
    }
    if (!request_.copiesError.empty()) {
        LogRequest();
        platform::MessageLine().Show(request_.copiesError);
        Log(request_.copiesError + "\n");
        return WrongParameters();
    }
    if (verb_.verb == Verb::Authorize && !SettlePrevious())
        return Unsettled();

    LogRequest();

    if (verb_.verb == Verb::Cancel) {
        Discard(files::Spool);
        if (RetryPendingCancellations())
            CancelPrevious();
        Discard(files::PrevN);
        ReplaceReceiptFile();
        return 0;
    }

    if (verb_.verb == Verb::None) {
        platform::MessageLine().Show("no verb in the command line \"" + LogMask::Text(request_.commandLine) +
                                     "\": one of authorize, commit, cancel, endofday, report, shortrep");
        return WrongParameters();
    }

    // No end of day while a reversal is outstanding.
    if (verb_.verb == Verb::EndOfDay) {
        if (!RetryPendingCancellations())
            return Unsettled();
        if (canRetr_.Exists()) {
            Respond(texts::OutstandingCode, texts::Failed);
            return 0;
        }
    }

    // Filled after the retries, which use the record too.
    record_ = {};
    if (!verb_.report)
        PutField(record_.amount, request_.amount);
    const bool refund = verb_.verb == Verb::Authorize && request_.refund;
    record_.operType = refund ? kRefundOperType : verb_.operType;
    if (verb_.report)
        Discard(files::Spool);

    std::string currency = "643";
    if (const std::string def = ReadAll(iniFolder_ + "currency.def").substr(0, 3);
        def.size() == 3 && def.find_first_of("\r\n") == std::string::npos)
        currency = def;
    PutField(record_.currency, currency);

    // An authorisation or a refund moves money: journalled first.
    const bool journalled = verb_.verb == Verb::Authorize;
    const bool armed = journalled && Arm();
    if (journalled && !intent_.Write(Intent::Authorisation(request_.receiptNumber, request_.amount, armed))) {
        Fail("cannot journal the authorisation");
        return Unsettled();
    }
    const int result = processOw_(&record_);
    const std::string responseCode = FieldText(record_.responseCode);
    const bool keepOpen = verb_.verb == Verb::Authorize && !refund && responseCode.find("000") != std::string::npos;
    // The terminal has taken the money: the journal says so, then its
    // cancel record is kept, before anything else happens.
    bool recorded = !keepOpen;
    if (keepOpen) {
        const CancelRecord cancel = CancelRecord::From(record_);
        if (!intent_.Write(Intent::Approval(cancel)))
            Fail("cannot journal the approval");
        recorded = prevRrn_.Add({cancel});
        if (!recorded)
            Fail("cannot keep the cancel record of the authorisation");
    }
    const std::string message = ToCp866(FieldText(record_.text_message));
    std::memcpy(record_.text_message, message.data(), message.size());
    const std::string code = CodeNumber(responseCode);
    if (result != 0)
        Log("ProcessOw: " + std::to_string(result) + "\n");

    if (keepOpen)
        KeepOpen(code, message);
    if (journalled) {
        // Settled here unless the terminal may have begun and never told
        // how it ended: the next start has it cancel its last operation.
        if (recorded && (keepOpen || Answered(responseCode) || !mark_.MayHaveBegun(armed)))
            ClearIntent();
        else
            Log("Outcome unknown: the terminal will be asked to cancel its last operation\n");
    }
    Respond(code, message);
    Log(code + " " + message + "\n" + texts::EndOfRun);
    SpoolReceipt(request_.receiptCopies);
    ReplaceReceiptFile();
    return 0;
}

void Launcher::LogRequest() const {
    Log("PAYMENT_AMOUNT = " + request_.amount + "\n");
    if (request_.refund)
        Log(texts::Refund);
}

int Launcher::WrongParameters() const {
    Respond(texts::NoAnswerCode, texts::WrongParameters);
    Log(texts::ParseError);
    return -1;
}

// Before an authorisation: the reversals still to be done, then the open
// authorisation when it belongs to another receipt. False when a reversal's
// outcome is not known.
bool Launcher::SettlePrevious() {
    if (!RetryPendingCancellations())
        return false;
    if (Exists(files::Prev)) {
        if (ReadAll(files::PrevN) != request_.receiptNumber) {
            Discard(files::Spool);
            return CancelPrevious();
        }
        return true;
    }
    Discard(files::Spool);
    // Cancel records without "prev": a run recorded an approval and died
    // before it could answer, so the cash register never learned of it.
    if (!prevRrn_.Records().empty())
        return CancelPrevious();
    return true;
}

// CancelPrevious moves the records from "prevrrn" to "canretr" in two steps;
// a crash between them leaves records in both. They are reversals now.
void Launcher::FinishInterruptedMove() {
    const auto open = prevRrn_.Records();
    const auto left = Without(open, canRetr_.Records());
    if (left.size() == open.size())
        return;
    if (left.empty())
        Discard(files::Prev);
    if (!prevRrn_.Replace(left))
        Fail("cannot rewrite prevrrn");
}

bool Launcher::RetryPendingCancellations() {
    // "canretrb" is where an interrupted pass of an earlier launcher kept the
    // reversals that failed again; none of them may be lost.
    if (Exists(files::CanRetrB)) {
        const auto back = Without(RecordFile(files::CanRetrB).Records(), canRetr_.Records());
        if (!canRetr_.Add(back) || !Discard(files::CanRetrB))
            Fail("cannot take back canretrb");
    }
    return Reverse(canRetr_.Records());
}

// Reverses every open authorisation. The records enter "canretr" before
// they leave "prevrrn": from then on a crash leaves them to the retries,
// never to nobody.
bool Launcher::CancelPrevious() {
    const auto records = prevRrn_.Records();
    if (!canRetr_.Add(records)) {
        Fail("cannot record the reversals in canretr");
        return true;
    }
    Discard(files::Prev);
    if (!prevRrn_.Replace({}))
        Fail("cannot delete prevrrn");
    return Reverse(records);
}

// One reversal (operation 4) for each record, which leaves "canretr" only
// when the terminal approved it. Stops at the first whose outcome is not
// known.
bool Launcher::Reverse(const std::vector<CancelRecord>& records) {
    for (const CancelRecord& cancel : records)
        if (ReverseOne(cancel, false, false) == Reversal::Unsettled)
            return false;
    return true;
}

Launcher::Reversal Launcher::ReverseOne(const CancelRecord& cancel, bool repeat, bool markOurs) {
    // An unfinished mark that the reversal left is settled by the repeat,
    // which names the RRN; the guard must not also cancel the terminal's
    // last operation, which may be the authorisation itself.
    const bool armed = markOurs ? markKept_ && mark_.Rearm() : Arm();
    const Intent intent = Intent::Reversal(cancel, armed, repeat);
    if (!intent_.Write(intent)) {
        Fail("cannot journal the reversal of " + cancel.Rrn());
        return Reversal::Unsettled;
    }
    record_ = {};
    cancel.LoadInto(record_);
    record_.operType = kReversalOperType;
    const int result = processOw_(&record_);
    const std::string code = FieldText(record_.responseCode);
    // The repeat of a reversal carries the same RRN, authorisation code and
    // amount: the terminal and its host take it for the same reversal, so
    // whatever they answer it, the reversal is done.
    const bool done = (result == 0 && code.starts_with("000")) || (repeat && Answered(code));
    Log(std::string(repeat ? "Reversal repeated " : "Reversal ") + cancel.Rrn() + ": " + std::to_string(result) + " " +
        code + (done ? "\n" : " kept\n"));
    SpoolReceipt(1);
    record_ = {};
    if (!done && !Answered(code) && mark_.MayHaveBegun(intent.armed))
        return Reversal::Unsettled;
    if (done && !canRetr_.Remove(cancel)) {
        Fail("cannot take a reversal out of canretr");
        return Reversal::Unsettled;
    }
    if (!ClearIntent())
        return Reversal::Unsettled;
    return done ? Reversal::Done : Reversal::Kept;
}

// Nothing lost, nothing doubled: the argument.
//
// Money moves in two calls: an authorisation (or refund) and a reversal.
// Before each, the launcher arms the engine's last-operation mark (0xFF,
// LastOperationMark) and journals the call in "intent"; the engine replaces
// the mark with 0x01 when the terminal begins ("BEGINTR:", before "OK") and
// 0x00 when it ends ("ENDTR", before "OK"). Every file is replaced atomically
// and durably, so a kill (or a power cut) leaves each one old or new. Where
// a kill can fall, what is on disk, and what the next start does:
//
// Authorisation
//  1. Before "intent" is written: nothing (a mark armed and no intent is
//     read as a finished operation); the terminal was never asked.
//  2. After "intent" (authorise), before the terminal began: the mark is
//     still armed, so the terminal never began: the intent is dropped.
//  3. After "BEGINTR:" and up to the terminal's "OK" to "ENDTR" and beyond,
//     until the outcome is journalled: the mark is 0x01 or 0x00 (or was not
//     armed): the terminal may have taken the money and nobody knows its
//     RRN. The intent becomes "cancel-last" and the terminal cancels its
//     last operation (operation 2, as the engine's guard does), which is
//     this authorisation: the launcher is the only one that works in its
//     folder, and nothing else runs before the intent is settled. A refused
//     cancellation (nothing to cancel: the authorisation was declined) is
//     an answer too. Without an answer the intent stays and the start runs
//     nothing else ("993"), so the next start asks again.
//  4. After the outcome "approved" is journalled, before or after its cancel
//     record reached "prevrrn": the record is put into "prevrrn" unless it
//     is there already; without "prev" it is reversed like any approval the
//     cash register never heard of.
//  5. After "prevrrn", "prevn", "prev": the same, the record is there.
//  6. After the intent is removed: the state files say it all (as before).
// A declined authorisation removes the intent once the terminal answered;
// one that got no answer after the terminal may have begun stays for 3.
//
// Reversal (the record is in "canretr" throughout: it enters before it
// leaves "prevrrn", and leaves only once the reversal is done)
//  1. Before "intent" (reverse): the record waits in "canretr" for the
//     retries.
//  2. After "intent", the mark still armed: the terminal never began; the
//     intent is dropped and the record waits for the retries.
//  3. After "BEGINTR:" of the reversal, also after the terminal's "OK" to
//     "ENDTR", until the record left "canretr": the reversal may have been
//     made. It is sent again as a repeat: the same RRN, authorisation code
//     and amount, which the terminal and its host take for the same
//     reversal, never a second one; any answer to the repeat settles it.
//     The mark is armed again first: an unfinished mark is the reversal's
//     own, and the guard's cancellation of the last operation would undo
//     the authorisation too when the terminal never began the reversal.
//  4. After the record left "canretr": the intent is dropped; nothing is
//     sent again for that RRN.
// A cancellation of the last operation (3. above) killed in its turn stays
// "cancel-last" and is asked again; a second cancellation finds the first
// one as the terminal's last operation and has nothing to cancel.
//
// An authorisation the terminal approved and never ended (the line dropped
// or it fell silent before "ENDTR") comes back as "not completed" (998):
// its outcome is not known to the terminal's end, so it stays as in 3. and
// the next start cancels it; the cash register was told 998, not approved.
//
// Without the mark (NODIALOGS or NO_CHECK_LAST_OP in the settings) none of
// this can be proved: the launcher runs no operation (GuardOff).
//
// One moment belongs to the terminal link itself, not to the launcher: the
// engine must mark an operation begun before it answers "OK" to "BEGINTR:",
// so a kill between the two leaves a mark that says begun for an operation
// the terminal may never have begun. Settled as in 3., the cancellation of
// the last operation then reaches the operation before it. The window is
// the folder flush of the mark's replacement; the engine's guard has the
// same one.
bool Launcher::Settle() {
    const std::optional<Intent> intent = intent_.Read();
    if (!intent)
        return true;
    switch (intent->kind) {
    case Intent::Kind::Approved:
        if (Without({intent->record}, prevRrn_.Records()).empty() ||
            Without({intent->record}, canRetr_.Records()).empty() || prevRrn_.Add({intent->record}))
            return ClearIntent();
        Fail("cannot keep the cancel record of the authorisation");
        return false;
    case Intent::Kind::Authorise:
        if (!mark_.MayHaveBegun(intent->armed)) {
            Log("Authorisation of receipt " + intent->receipt + " never began\n");
            return ClearIntent();
        }
        if (!intent_.Write(Intent::CancellationOfLast())) {
            Fail("cannot journal the cancellation of the last operation");
            return false;
        }
        Log("Authorisation of receipt " + intent->receipt + ", amount " + intent->amount +
            ": outcome unknown, the terminal cancels its last operation\n");
        return CancelLastOperation();
    case Intent::Kind::CancelLast:
        return CancelLastOperation();
    case Intent::Kind::Reverse:
        if (!Without({intent->record}, canRetr_.Records()).empty()) {
            Log("Reversal " + intent->record.Rrn() + " done before\n");
            return ClearIntent();
        }
        if (!intent->repeat && !mark_.MayHaveBegun(intent->armed)) {
            Log("Reversal " + intent->record.Rrn() + " never began\n");
            return ClearIntent();
        }
        return ReverseOne(intent->record, true, intent->armed) != Reversal::Unsettled;
    }
    return false;
}

// Operation 2: the terminal cancels its last operation. Settled by any
// answer of the terminal.
bool Launcher::CancelLastOperation() {
    record_ = {};
    record_.operType = kCancelLastOperType;
    const int result = processOw_(&record_);
    const std::string code = FieldText(record_.responseCode);
    Log("Cancellation of the last operation: " + std::to_string(result) + " " + code + "\n");
    SpoolReceipt(1);
    record_ = {};
    if (!Answered(code)) {
        Log("Cancellation of the last operation unanswered: asked again at the next start\n");
        return false;
    }
    return ClearIntent();
}

// A call whose outcome is not known yet: nothing else runs before the next
// start has settled it.
int Launcher::Unsettled() const {
    platform::MessageLine().Show(std::string("the outcome of an earlier call (\"") + files::Intent +
                                 "\") stays unknown until the terminal answers its settlement: nothing else runs");
    if (verb_.verb != Verb::Cancel)
        Respond(texts::OutstandingCode, texts::Failed);
    Log(std::string("Unsettled call in \"") + files::Intent + "\": nothing else runs\n" + texts::EndOfRun);
    ReplaceReceiptFile();
    return 0;
}

bool Launcher::ClearIntent() {
    if (intent_.Clear())
        return true;
    Fail("cannot delete intent");
    return false;
}

bool Launcher::Arm() const { return markKept_ && mark_.Arm(); }

// After the cancel record: "prev" says that the authorisation is open and
// answered. A crash before it leaves the record without "prev", which the
// next start reverses.
void Launcher::KeepOpen(const std::string& code, const std::string& message) {
    const std::string prev = code + "\n" + message + "\n" + LogMask::Text(FieldText(record_.pan)) + "\n" +
                             FieldText(record_.amount) + "\n";
    if (!Store(files::PrevN, request_.receiptNumber) || !Store(files::Prev, prev))
        Fail("cannot record the open authorisation");
}

void Launcher::Respond(const std::string& code, const std::string& message) const {
    if (!request_.responseFile)
        return;
    const std::string text = "RESPONSE_CODE=" + code + "\nRESPONSE_MESSAGE=" + message + "\n";
    if (!Store(*request_.responseFile, text))
        platform::MessageLine().Show(texts::CannotOpenOutput, *request_.responseFile);
}

// The receipt file, converted to code page 866, onto the spool.
void Launcher::SpoolReceipt(int copies) const {
    if (receiptFile_.empty() || copies <= 0 || !Exists(receiptFile_))
        return;
    const std::string receipt = ReadAll(receiptFile_);
    std::string text;
    for (std::size_t at = 0; at < receipt.size(); at += kReceiptBlock) {
        const std::string block = receipt.substr(at, kReceiptBlock);
        text += ToCp866(block.substr(0, block.find('\0')));
    }
    text += texts::ReceiptEnd;
    for (int i = 0; i < copies; ++i)
        Append(files::Spool, text);
}

// The cash register reads the session's receipts from the receipt file.
void Launcher::ReplaceReceiptFile() const {
    if (receiptFile_.empty())
        return;
    const bool ok = Exists(files::Spool) ? Store(receiptFile_, ReadAll(files::Spool)) : Discard(receiptFile_);
    if (!ok)
        Fail("cannot write the receipt file " + receiptFile_);
}

// Whatever reaches the log passes the card-number mask: the command line
// and the terminal's message are the cash register's and the bank's texts.
void Launcher::Log(const std::string& text) const { Append(files::Env, LogMask::Text(text)); }

void Launcher::Fail(const std::string& what) const {
    platform::MessageLine().Show(what);
    Log("ERROR: " + what + "\n");
}

}  // namespace dorvixrun
