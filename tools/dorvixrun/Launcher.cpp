#include "Launcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "Cp866.h"
#include "config/INI.h"
#include "config/PathFile.h"
#include "config/Settings.h"
#include "engine/LogMask.h"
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
constexpr const char* LibraryNotFound = "libdorvix.so not found\n";
constexpr const char* ParseError = "ParseEVars Error\n";
constexpr const char* Refund = "Refund\n";
constexpr const char* EndOfRun = "***********\n";
constexpr const char* ReceiptEnd = "\n$\n\n";
constexpr const char* MainConfiguration = "Error (main configuration).";
constexpr const char* CannotOpenOutput = "Can't open output file.";
}  // namespace texts

constexpr const char* kDefaultLibrary = "libdorvix.so";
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


}  // namespace

Request Request::FromEnvironment(std::string commandLine) {
    Request request;
    request.commandLine = std::move(commandLine);
    if (const char* file = std::getenv("RESPONSE_FILE_NAME"); file && *file)
        request.responseFile = file;
    request.amount = Environment("PAYMENT_AMOUNT");
    request.refund = Environment("PAYMENT_IS_RETURN").find("true") != std::string::npos;
    request.receiptNumber = Environment("RECEIPT_NUMBER");
    request.receiptCopies = std::max(0, std::atoi(Environment("VELTA_CHEQ_CNT").c_str()));
    return request;
}

Launcher::Launcher(Request request) : request_(std::move(request)), verb_(FindVerb(request_.commandLine)) {}

int Launcher::Run() {
    // Two launchers in one folder would reverse the same authorisation
    // twice; the second waits until the first has finished.
    const platform::FileWriteLock oneAtATime(files::Env, platform::kDataFileMode);
    Log(request_.commandLine + "\n");
    ReadInstallation();
    if (!LoadLibrary())
        return 0;
    FinishInterruptedMove();
    return verb_.verb == Verb::Commit ? Commit() : Operate();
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
    // An amount that does not fit is refused rather than cut short, before
    // anything is reversed for it.
    if (verb_.verb == Verb::Authorize && request_.amount.size() > kAmountWidth) {
        LogRequest();
        return WrongParameters();
    }
    if (verb_.verb == Verb::Authorize)
        SettlePrevious();

    LogRequest();

    if (verb_.verb == Verb::Cancel) {
        Discard(files::Spool);
        RetryPendingCancellations();
        CancelPrevious();
        Discard(files::PrevN);
        ReplaceReceiptFile();
        return 0;
    }

    if (verb_.verb == Verb::None)
        return WrongParameters();

    // No end of day while a reversal is outstanding.
    if (verb_.verb == Verb::EndOfDay) {
        RetryPendingCancellations();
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

    const int result = processOw_(&record_);
    const std::string responseCode = FieldText(record_.responseCode);
    const bool keepOpen = verb_.verb == Verb::Authorize && !refund && responseCode.find("000") != std::string::npos;
    // The terminal has taken the money: its cancel record is kept before
    // anything else happens.
    if (keepOpen && !prevRrn_.Add({CancelRecord::From(record_)}))
        Fail("cannot keep the cancel record of the authorisation");
    const std::string message = ToCp866(FieldText(record_.text_message));
    std::memcpy(record_.text_message, message.data(), message.size());
    const std::string code = CodeNumber(responseCode);
    if (result != 0)
        Log("ProcessOw: " + std::to_string(result) + "\n");

    if (keepOpen)
        KeepOpen(code, message);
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
// authorisation when it belongs to another receipt.
void Launcher::SettlePrevious() {
    RetryPendingCancellations();
    if (Exists(files::Prev)) {
        if (ReadAll(files::PrevN) != request_.receiptNumber) {
            Discard(files::Spool);
            CancelPrevious();
        }
        return;
    }
    Discard(files::Spool);
    // Cancel records without "prev": a run recorded an approval and died
    // before it could answer, so the cash register never learned of it.
    if (!prevRrn_.Records().empty())
        CancelPrevious();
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

void Launcher::RetryPendingCancellations() {
    // "canretrb" is where an interrupted pass of an earlier launcher kept the
    // reversals that failed again; none of them may be lost.
    if (Exists(files::CanRetrB)) {
        const auto back = Without(RecordFile(files::CanRetrB).Records(), canRetr_.Records());
        if (!canRetr_.Add(back) || !Discard(files::CanRetrB))
            Fail("cannot take back canretrb");
    }
    Reverse(canRetr_.Records());
}

// Reverses every open authorisation. The records enter "canretr" before
// they leave "prevrrn": from then on a crash leaves them to the retries,
// never to nobody.
void Launcher::CancelPrevious() {
    const auto records = prevRrn_.Records();
    if (!canRetr_.Add(records)) {
        Fail("cannot record the reversals in canretr");
        return;
    }
    Discard(files::Prev);
    if (!prevRrn_.Replace({}))
        Fail("cannot delete prevrrn");
    Reverse(records);
}

// One reversal (operation 4) for each record, which leaves "canretr" only
// when the terminal approved it.
void Launcher::Reverse(const std::vector<CancelRecord>& records) {
    for (const CancelRecord& cancel : records) {
        record_ = {};
        cancel.LoadInto(record_);
        record_.operType = kReversalOperType;
        const int result = processOw_(&record_);
        const bool done = result == 0 && std::strncmp(record_.responseCode, "000", 3) == 0;
        Log("Reversal " + cancel.Rrn() + ": " + std::to_string(result) + " " + FieldText(record_.responseCode) +
            (done ? "\n" : " kept\n"));
        if (done && !canRetr_.Remove(cancel))
            Fail("cannot take a reversal out of canretr");
        SpoolReceipt(1);
        record_ = {};
    }
}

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
