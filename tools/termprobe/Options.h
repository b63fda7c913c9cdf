// termprobe's command line: the option table, the rules that turn options
// into the parameters handed to the library, and the help text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace termprobe {

// How an option's value becomes entries of the parameter list.
enum class ValueRule {
    Own,                 // a switch of the program itself: no entry
    Plain,               // the entry as it stands
    Command,             // also the operation code
    CardData,            // rfu, or pan for a short value beginning with "D"
    TerminalId,          // terminal_idx for a one-character value
    PrintFile,           // print_buffer with the named file's content
    CommissionDiscount,  // a flag entry, then the digits alone
    WithSwsRrn,          // sws_rrn with the same value first
    ActionType,          // the single byte of a decimal value
    AdditionalData,      // also marks the additional data as given
    DialogDirect,        // an entry even without a value; operation 1000
};

// One option: the switch an argument begins with, the tag it sets (null for
// a switch the program handles itself), its help text and how its value is
// taken. The table's order decides both which row takes an argument and the
// order of the help text.
struct OptionRow {
    const char* option;
    const char* tag;
    const char* help;
    ValueRule rule;
};

std::span<const OptionRow> OptionTable();

// One entry of the parameter list: a tag name and its value bytes; length
// and conversion -1 leave both to the library (a zero-terminated text, the
// tag's own type).
struct Parameter {
    std::string name;
    std::string value;
    int length = -1;
    int conversion = -1;
};
using ParameterList = std::vector<Parameter>;

struct Flags {
    bool hide = false;            // /hide
    bool console = false;         // /console: the console dialogs
    bool debug = false;           // /debug: the extended output files
    bool additionalData = false;  // --sws-adata= given
};

struct CommandLine {
    ParameterList parameters;
    Flags flags;
    // Arguments that count (they begin with "/" or "--") but that no row
    // took; they change nothing.
    std::vector<std::string> unused;

    // The first entry of that name, or null.
    const Parameter* Find(const std::string& name) const;
};

// The largest file --print-file= takes: what one frame of the terminal
// link carries, the most a terminal is ever asked to print at once.
inline constexpr std::size_t kLargestPrintFile = 65535;
// The most runs --repeat= asks for.
inline constexpr long kMostRuns = 10000;

// The help request's result.
inline constexpr int kHelpRequested = -2;

// Parses the arguments (without the program name) into out. Returns
// kHelpRequested for "/?" or "/help" (out then holds nothing), otherwise the
// operation code: that of /o, 1000 for --dialog-direct, 0 when none.
int ParseOptions(const std::vector<std::string>& arguments, CommandLine& out);

// The whole help text.
std::string HelpText();

}  // namespace termprobe
