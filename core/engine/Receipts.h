// Receipts and printing for the terminal: "PRINT:", "OPDET:", "PRINTRQ:",
// "SPRESULT:" and "TRACE:", and the technical receipt of a response code.
// Works on the session's receipt writer and its terminal trace, which a
// cancellation sets aside and puts back.
#pragma once

#include <string>

class Cashreq;
class Dialog;
class FileWritter;
class Logger;
class Operations;
class RcConv;
class RcResult;
class Tags;
class Terminal;
namespace ri {
class Trace;
}  // namespace ri

class Receipts {
public:
    // The session's state this works on: the current tag set (swapped by a
    // cancellation), the receipt writer and whether a receipt was printed,
    // the terminal's trace file, whether the printer takes escape sequences
    // and whether the engine's files are switched on.
    struct Session {
        Tags* const& tags;
        FileWritter& cheque;
        bool& receiptPrinted;
        FileWritter& terminalTrace;
        const bool& printerEsc;
        const bool& filesEnabled;
    };
    // rcConv and rcResult convert a response code and give its text.
    Receipts(Terminal& terminal, const Session& session, Cashreq& settings, Operations& operations,
             const RcConv& rcConv, const RcResult& rcResult, Dialog& dialog, Logger& log, ri::Trace* trace)
        : terminal_(terminal),
          tags_(session.tags),
          cheque_(session.cheque),
          receiptPrinted_(session.receiptPrinted),
          terminalTrace_(session.terminalTrace),
          printerEsc_(session.printerEsc),
          filesEnabled_(session.filesEnabled),
          settings_(settings),
          operations_(operations),
          rcConv_(rcConv),
          rcResult_(rcResult),
          dialog_(dialog),
          log_(log),
          trace_(trace) {}

    int PrintMessage(const std::string& payload);
    int PrintOperation(const std::string& payload);
    int PrintRQ(const std::string& payload);
    int SpecialResult(const std::string& payload);
    int TraceMessage(const std::string& payload);

    // The receipt writer on a file, recoding for the printer when configured.
    void OpenChequeWriter(const std::string& name);
    // The technical receipt of a response code (the code converted, its
    // text), written when the terminal printed no receipt.
    void PrintTechCheck(int code);

    // A card number as digits in groups of four, anything else dropped.
    static std::string FormatPAN(const std::string& text);
    // The card number and expiry date of track 2 data: the digits before
    // "=", and the four after it as "12/34"; both empty without "=".
    static void GetPanExpDate(const std::string& track, std::string& pan, std::string& expiry);

private:
    Terminal& terminal_;
    Tags* const& tags_;
    FileWritter& cheque_;
    bool& receiptPrinted_;
    FileWritter& terminalTrace_;
    const bool& printerEsc_;
    const bool& filesEnabled_;
    Cashreq& settings_;
    Operations& operations_;
    const RcConv& rcConv_;
    const RcResult& rcResult_;
    Dialog& dialog_;
    Logger& log_;
    ri::Trace* trace_;
};
