// The terminal's own data-entry dialog ("DIALOGRQ:", "DIALOGRES:") and the
// mirror of its display and keypad ("I344:") in the display window of the
// dialog front end.
#pragma once

#include <functional>
#include <string>
#include <utility>

class Dialog;
class Logger;
class Tags;
class Terminal;
namespace ri {
class Trace;
}  // namespace ri

class DialogExchange {
public:
    // storeCode records the operation's response code, as "STORERC:" does.
    DialogExchange(Terminal& terminal, Tags* const& tags, Dialog& dialog, Logger& log, ri::Trace* trace,
                   std::function<void(int)> storeCode)
        : terminal_(terminal),
          tags_(tags),
          dialog_(dialog),
          log_(log),
          trace_(trace),
          storeCode_(std::move(storeCode)) {}

    int DialogRequest(const std::string& payload);
    int DialogResponse(const std::string& payload);
    int I344Process(const std::string& payload);
    // One byte of an extended sequence, taken off the front of the stream:
    // 0x10 escapes the next byte, which then stands for itself minus 0x80.
    // An empty stream raises ri::Exception.
    static char Hal__mmi_emul_x78_get_Byte(std::string* stream);

private:
    // The display's extended sequence: draws what it describes and returns
    // the unconsumed rest of the stream.
    std::string Adv_disp(const std::string& stream);

    Terminal& terminal_;
    Tags* const& tags_;
    Dialog& dialog_;
    Logger& log_;
    ri::Trace* trace_;
    std::function<void(int)> storeCode_;
};
