// The outcome of an operation as plain text files for cash-register
// programs that exchange data through files: the output file and the
// environment file of the result tags, kept in step with a response code
// stored after them, and the result file of an operation that never reached
// the terminal. Owned by the engine, whose settings, tags and result writer
// it works on.
#pragma once

#include <optional>
#include <string>
#include <vector>

class Cashreq;
class FileWritter;
class Tags;
namespace ri {
class Trace;
}  // namespace ri

class ResultFiles {
public:
    // tags is the engine's current tag set, which a cancellation swaps;
    // filesEnabled is off when the caller switched the engine's files off.
    ResultFiles(Cashreq& settings, Tags* const& tags, FileWritter& result, const bool& filesEnabled,
                ri::Trace* trace)
        : settings_(settings), tags_(tags), result_(result), filesEnabled_(filesEnabled), trace_(trace) {}

    // The output file and the environment file of the result tags.
    void SaveOutputFile();
    void SaveVarEnv();
    // A response code stored after the output and environment files were
    // written in this operation goes into their code and message lines.
    void CarryCodeIntoResultFiles();
    // Deletes the output and environment files (done when the engine is
    // built and again when the operation is sent to the terminal).
    void ForgetResultFiles();
    // The result file of an operation that ends before the terminal is
    // reached: the response code the tags hold.
    void StoreUnreachedCode();
    // An amount in minor units as the environment file writes it: twelve
    // digits, zeros in front ("12345" -> "000000012345"); twelve zeros when
    // it is longer.
    static void formatAmount(const std::string& amount, std::string& out);

private:
    // A result file as written in this operation: its lines with the tag
    // each shows, so a later response code can be carried into them.
    struct ResultLine {
        std::string name;  // of a NAME=value line; empty in the output file
        const char* tag;   // the tag shown, null for a derived value
        std::string value;
    };
    struct WrittenResultFile {
        std::string path;
        bool named;  // NAME=value lines, else bare values
        std::vector<ResultLine> lines;
    };
    bool WriteResultFile(const WrittenResultFile& file);

    Cashreq& settings_;
    Tags* const& tags_;
    FileWritter& result_;
    const bool& filesEnabled_;
    ri::Trace* trace_;
    std::optional<WrittenResultFile> outputWritten_;
    std::optional<WrittenResultFile> varEnvWritten_;
};
