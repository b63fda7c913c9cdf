// The direct dialog mode: the caller's commands ("WRITE|1|2|text",
// "MENU|title|item", "ROW=3", one a line, up to a line "--") and the
// terminal's replies that the mode waits for ("DL:OK", "DL:DATA:...",
// "PING:", "ENDTR"), framed as on the line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "aux/DlgDirect.h"
#include "ri/Exception.h"
#include "support/FuzzEngine.h"

namespace {

// The mode with its operation log stopped: commands are masked for the
// trace all the same.
class QuietDlgDirect : public DlgDirect {
public:
    using DlgDirect::DlgDirect;
    void StopLog() { log_.Stop(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto [commands, terminal] = fuzzing::SplitAt(input, "\n--\n");

    Tags tags;
    QuietDlgDirect dialog(&tags, fuzzing::FolderPaths(), std::make_unique<fuzzing::MemoryLink>(terminal));
    dialog.Settings()["TIMEOUT"] = "10";
    dialog.StopLog();
    // RESTART pauses a moment: a bounded number of commands keeps every run short.
    fuzzing::ForEachLine(commands, 32, [&dialog](std::string_view line) {
        try {
            dialog.Run(std::string(line));
        } catch (const ri::Exception&) {
            // A command the line could not carry: reported to the caller.
        }
    });
    return 0;
}
