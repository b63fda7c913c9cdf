/*
 * Drives the terminal's dialog mode by turning a command word and its comma-separated parameters
 * into "DL:" messages. It sends each message, waits for the reply, and stores the operator's
 * answers in tags. Parameters left out are taken from screen-state tags (ROW, COL, MASK, TIMEOUT,
 * LENGTH, LINE, CAPTION, MENU), which CLEAR resets. The caller's TIMEOUT tag is remembered at
 * construction and put back at destruction, or deleted if there was none.
 */
#include "aux/DlgDirect.h"

#include <utility>
#include <vector>

#include "protocol/Frame.h"
#include "ri/Format.h"

namespace {

// How long the terminal has for its reply: a moment for what only changes
// the screen, the link's default wait for what waits for the operator.
constexpr int kShortWait = 3;
constexpr int kOperatorWait = 60;

// The terminal's replies in this mode begin with "DL:".
constexpr const char* kReplyPrefix = "DL:";

// The message that opens the dialog mode on the terminal: 2, ESC, 32, ESC, ESC.
const std::string kStartMessage = std::string("2") + frame::kFieldSeparator + "32" + frame::kFieldSeparator +
                                  frame::kFieldSeparator;

// The screen state after "CLEAR".
constexpr std::pair<const char*, const char*> kClearedState[] = {
    {"ROW", "0"}, {"COL", "0"}, {"TIMEOUT", "10"}, {"MASK", "0"}, {"LENGTH", "8"},
};

// Joins with commas: {"1","2"} gives "1,2", and an empty list gives "".
std::string Joined(const std::vector<std::string>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
    return out;
}

}  // namespace

// The command language, one row per command, matched by the whole name.
struct DlgDirect::Table {
    static constexpr Row<DlgDirect> kRows[] = {
        {"START", [](DlgDirect& d, const std::string&) { return d.Start(); }},
        {"END", [](DlgDirect& d, const std::string&) { return d.End(); }},
        {"CLEAR", [](DlgDirect& d, const std::string&) { return d.ClrScreen(); }},
        {"WRITE", [](DlgDirect& d, const std::string& p) { return d.WriteLine(p); }},
        {"READKEY", [](DlgDirect& d, const std::string& p) { return d.ReadKey(p); }},
        {"MENU", [](DlgDirect& d, const std::string& p) { return d.DisplayMenu(p); }},
        {"READ", [](DlgDirect& d, const std::string& p) { return d.ReadLine(p); }},
        {"RESTART",
         [](DlgDirect& d, const std::string&) {
             // End's result is ignored; RESTART reports only the result of the new Start.
             d.End();
             ri::Sleep(100);
             return d.Start();
         }},
    };
};

DlgDirect::DlgDirect(Tags* tags) : ModeSession(tags, kReplyPrefix) {
    // TIMEOUT is remembered only if the caller had set it.
    if (tags_->IsExistParams("TIMEOUT")) timeoutBefore_ = TagValue("TIMEOUT");
}

DlgDirect::DlgDirect(Tags* tags, const Registry& paths, std::unique_ptr<ITransport> link)
    : ModeSession(tags, kReplyPrefix, paths, std::move(link)) {
    if (tags_->IsExistParams("TIMEOUT")) timeoutBefore_ = TagValue("TIMEOUT");
}

// CLEAR and command use change TIMEOUT during the session; here the caller's value is restored.
DlgDirect::~DlgDirect() {
    if (timeoutBefore_)
        SetTag("TIMEOUT", *timeoutBefore_);
    else
        tags_->Delete("TIMEOUT");
}

int DlgDirect::Run(const std::string& command) { return Dispatch(*this, Table::kRows, command); }

int DlgDirect::Start() { return Expect(kStartMessage, kShortWait, "START"); }

int DlgDirect::End() { return EndMode("DL:END:", kShortWait); }

int DlgDirect::ClrScreen() {
    const int result = Expect("DL:CLRSCR:0", kShortWait, "OK");
    // The cleared state is written even when the terminal's reply fails.
    for (const auto& [tag, value] : kClearedState) SetTag(tag, value);
    return result;
}

int DlgDirect::WriteLine(const std::string& parameter) {
    const std::vector<std::string> f = Fields(parameter);
    std::string row = TagValue("ROW"), col = TagValue("COL"), text = TagValue("LINE");
    // Zero fields take everything from tags, one is the text, two are row and text, and three are
    // row, column and text. For example, "2,Hello" sends "DL:WRLINE:0,2,<COL>,Hello". Four or more
    // fields are an error.
    switch (f.size()) {
        case 0: break;
        case 1: text = f[0]; break;
        case 2: row = f[0], text = f[1]; break;
        case 3: row = f[0], col = f[1], text = f[2]; break;
        default:
            trace_->Error("DlgDirect: WriteLine: invalid parameters count: %d", int(f.size()));
            return -1;
    }
    return Expect("DL:WRLINE:0," + row + "," + col + "," + text, kShortWait, "OK");
}

int DlgDirect::ReadLine(const std::string& parameter) {
    const std::vector<std::string> f = Fields(parameter);
    std::vector<std::string> values;  // row, column, mask, time-out, length
    // Only 0, 1, 2 or 5 fields are accepted. One field "6" sends ROW, COL, MASK and TIMEOUT from
    // tags with 6 as the length.
    switch (f.size()) {
        case 0: values = {TagValue("ROW"), TagValue("COL"), TagValue("MASK"), TagValue("TIMEOUT"), TagValue("LENGTH")}; break;
        case 1: values = {TagValue("ROW"), TagValue("COL"), TagValue("MASK"), TagValue("TIMEOUT"), f[0]}; break;
        case 2: values = {f[0], TagValue("COL"), f[1]}; break;
        case 5: values = f; break;
        default:
            trace_->Error("DlgDirect: ReadLine: invalid parameters count: %d", int(f.size()));
            return -1;
    }
    return Read("DL:RDLINE:0," + Joined(values), "DATA:", "DATA_INPUT");
}

int DlgDirect::ReadKey(const std::string& parameter) {
    const std::vector<std::string> f = Fields(parameter);
    if (f.size() > 1) {
        trace_->Error("DlgDirect: ReadKey: invalid parameters count: %d", int(f.size()));
        return -1;
    }
    // With no parameter, the key wait comes from the TIMEOUT tag.
    return Read("DL:RDKEY:0," + (f.empty() ? TagValue("TIMEOUT") : f[0]), "DATA:", "KEY_INPUT");
}

int DlgDirect::DisplayMenu(const std::string& parameter) {
    std::vector<std::string> items = {TagValue("CAPTION"), TagValue("MENU")};
    // Without a parameter, the caption and items come from the CAPTION and MENU tags. A parameter
    // must give at least a caption and one item, and each is sent after a field separator.
    if (!parameter.empty()) {
        items = Fields(parameter);
        if (items.size() < 2) {
            trace_->Error("DlgDirect: DisplayMenu: invalid parameters count: %d", int(items.size()));
            return -1;
        }
    }
    std::string message = "DL:MENU:";
    for (const std::string& item : items) message += frame::kFieldSeparator + item;
    return Read(message, "MSELECTION:", "MENU_SELECT");
}

int DlgDirect::Read(const std::string& message, const char* answerPrefix, const char* tag) {
    std::string answer;
    // A non-zero result from Request is returned as it is. Otherwise the answer has to carry
    // answerPrefix and is stored under tag.
    if (const int loop = Request(message, kOperatorWait, answer)) return loop;
    return StoreAnswer(answer, answer, answerPrefix, tag);
}
