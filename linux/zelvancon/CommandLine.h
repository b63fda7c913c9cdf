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

// The folder of the client's own path, with a final "/"; "./" when the path
// names no folder.
std::string WorkingFolder(const std::string& programPath);

// Where the client finds its settings and keeps its files.
struct Folders {
    // "zudorur.ini" and the tables it names (operations, response codes).
    std::string settings;
    // "lastop.stb", "var.env", "Logs/", the result, receipt, output and
    // cancellation files.
    std::string work;
};

// A client whose own folder holds "zudorur.ini" (a copy in a till's own
// folder) keeps everything in that folder. An installed client reads its
// settings from the installation's configuration folder and keeps its files
// in "zelvancon/" of the installation's state folder
// (platform/InstalledFolders.h), so /usr/bin/zelvancon reads
// /etc/orvan/zudorur.ini and writes below /var/lib/orvan/zelvancon/.
// programPath is the path the client was started by; one without a folder
// (found on PATH) stands for the running program's file.
Folders ChooseFolders(const std::string& programPath);

}  // namespace zelvancon
