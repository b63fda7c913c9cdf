// The client's command line. The cash register starts the client once per
// operation and passes each datum as one argument that begins with its
// two-character key, the value right after it: "/o1 /a12345 /c643".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvancon {

// The keys.
namespace option {
inline constexpr std::string_view Operation = "/o";       // operation number (in the operation list)
inline constexpr std::string_view Amount = "/a";          // amount in minor units
inline constexpr std::string_view Currency = "/c";        // currency code
inline constexpr std::string_view Track = "/t";           // card data (track 2)
inline constexpr std::string_view Rrn = "/r";             // RRN of the original operation
inline constexpr std::string_view AuthCode = "/v";        // authorisation code of the original operation
inline constexpr std::string_view OriginalAmount = "/z";  // original amount
}  // namespace option

class CommandLine {
public:
    CommandLine(int argc, const char* const* argv);

    // The value of the first argument that begins with key; empty when no
    // argument does.
    std::string Option(std::string_view key) const;
    // The operation number: the integer at the start of "/o" (0 without one).
    int Operation() const;
    bool HasArguments() const { return !arguments_.empty(); }
    // The program's own path as it was started.
    const std::string& ProgramPath() const { return program_; }

private:
    std::string program_;
    std::vector<std::string> arguments_;
};

// The folder the client keeps all its files in: the folder of its own path,
// with a final "/"; "./" when the path names no folder.
std::string WorkingFolder(const std::string& programPath);

}  // namespace zelvancon
