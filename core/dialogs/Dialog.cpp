/*
 * Routes the engine's operator dialogs, its screen lines and its key requests to one of two back
 * ends. The first is the caller's callback tables handed over by SetDialogs. The second is a
 * dialogs library, either linked in or loaded and bound by Init. Each call first asks Member for a
 * callback in the tables and otherwise uses the library function IfEnabled yields, passing the
 * shared abort_ flag and timeout_. BeforeOperator runs before every wait for the operator.
 * RestoreScreen ends the library's use.
 */
#include "dialogs/Dialog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "log/Trace.h"
#include "platform/MessageLine.h"
#include "ri/Conv.h"
#include "ri/Map.h"

namespace {

// Menu and input requests are split into fields on this byte; fields[0] is the title or prompt.
const std::string kFieldSeparator("\x1B");

// Virtual-key codes of the key functions and the terminal's codes for them.
constexpr int kNoKey = 59;  // escape; also "no key function" and failures
struct KeyMapping {
    int virtualKey;
    int terminalKey;
};
constexpr KeyMapping kKeyMap[] = {
    {8, 61},   // backspace
    {13, 58},  // enter
    {27, 59},  // escape
    {38, 65},  // up arrow
    {40, 64},  // down arrow
};

// Codes not in the table pass unchanged: 38 becomes 65, while 50 stays 50.
int TerminalKey(int virtualKey) {
    for (const KeyMapping& mapping : kKeyMap)
        if (mapping.virtualKey == virtualKey)
            return mapping.terminalKey;
    return virtualKey;
}

// The text at the start of an edit buffer; a back end that filled all of it
// without a terminator still gives a bounded text.
std::string BufferText(const char* buffer) { return std::string(buffer, strnlen(buffer, DIALOGS_EDIT_BUFFER_SIZE)); }

// Copies text into a zero-filled edit buffer, leaving room for the terminator.
void FillBuffer(char* buffer, const std::string& text) {
    std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), DIALOGS_EDIT_BUFFER_SIZE - 1));
}

// The pointers point into the strings of the caller's vector and are valid only while it lives,
// which is why callers keep fields for the whole back-end call.
std::vector<const char*> Pointers(std::vector<std::string>::const_iterator begin,
                                  std::vector<std::string>::const_iterator end) {
    std::vector<const char*> pointers;
    for (auto it = begin; it != end; ++it)
        pointers.push_back(it->c_str());
    return pointers;
}

}  // namespace

Dialog::Dialog() : trace_(ri::Trace::Get()) {}

// Only the first unbound name is recorded, so a failed Init names the first export it lacked;
// missing may be null.
template <typename Function>
bool Dialog::Bind(const char* name, Function& slot, std::string* missing) {
    slot = library_.Get<Function>(name);
    if (!slot && missing && missing->empty())
        *missing = name;
    return slot != nullptr;
}

// Starts from empty functions so that nothing of an earlier library stays bound. The "&=" still
// runs every Bind after a miss. The optional exports never change the result.
bool Dialog::BindFunctions(std::string* missing) {
    functions_ = LibraryFunctions();
    bool complete = true;
    complete &= Bind("StatusREP", functions_.StatusREP, missing);
    complete &= Bind("ErrorREP", functions_.ErrorREP, missing);
    complete &= Bind("WarningDialog", functions_.WarningDialog, missing);
    complete &= Bind("dllStartMenu", functions_.dllStartMenu, missing);
    complete &= Bind("ConsoleOut", functions_.ConsoleOut, missing);
    complete &= Bind("dllYesNo", functions_.dllYesNo, missing);
    complete &= Bind("dllInit", functions_.dllInit, missing);
    complete &= Bind("dllClose", functions_.dllClose, missing);
    complete &= Bind("dllInfoWin", functions_.dllInfoWin, missing);
    complete &= Bind("dllEditString", functions_.dllEditString, missing);
    complete &= Bind("dllOpenI344Wnd", functions_.dllOpenI344Wnd, missing);
    complete &= Bind("dllCloseI344Wnd", functions_.dllCloseI344Wnd, missing);
    complete &= Bind("dllI344RedrawWindow", functions_.dllI344RedrawWindow, missing);
    complete &= Bind("dllI344KeyReq", functions_.dllI344KeyReq, missing);
    complete &= Bind("dllI344PrintLine", functions_.dllI344PrintLine, missing);
    // Optional ones.
    if (useCallback_)
        Bind("SetCallbackFunc", functions_.SetCallbackFunc);
    Bind("dllSafeEditString", functions_.dllSafeEditString);
    return complete;
}

// Returns 0 when dialogs are not shown or a callback table is already set, in which case no
// library is loaded. It returns -1 when loading or binding fails, otherwise dllInit's result.
// initFailure_ is set for -1 and for any negative dllInit result.
int Dialog::Init(const std::string& path, long timeout, bool show, bool useCallback) {
    if (trace_)
        trace_->Debug6("Dialog: Init: [%s] [%d]", path.c_str(), show ? 1 : 0);
    initFailure_.clear();
    // Kept even when dialogs stay disabled: the caller's status, warning,
    // yes/no and key callbacks are still asked then, and get this timeout.
    useCallback_ = useCallback ? 1 : 0;
    timeout_ = timeout;
    if (!show) {
        if (trace_)
            trace_->Debug6("Dialog: Init: show disable");
        return 0;
    }
    enabled_ = 1;
    if (dialogs_)
        return 0;

    // A library linked into the program is used as it is; any other is loaded.
    functions_ = linked_ ? *linked_ : LibraryFunctions();
    if (!linked_ && !library_.Open(path)) {
        if (trace_)
            trace_->Error("Can't load dialogs library: [%s]", path.c_str());
        platform::MessageLine().Show("Can't load dialogs library!", "ERROR");
        initFailure_ = "Can't load dialogs library [" + path + "]: " + library_.Error();
        return -1;
    }
    std::string missing;
    if (!linked_ && !BindFunctions(&missing)) {
        platform::MessageLine().Show("Can't load functions");
        if (trace_)
            trace_->Error("Dialog: Init: dinamic link fail");
        initFailure_ = "the dialogs library [" + path + "] does not export " + missing;
        return -1;
    }
    const int result = functions_.dllInit();
    if (trace_)
        trace_->Debug6("Dialog: Init: dllInit result: [%d]", result);
    if (result < 0)
        initFailure_ = "the dialogs library [" + (linked_ ? std::string("linked in") : path) +
                       "] could not start (dllInit returned " + std::to_string(result) + ")";
    return result;
}

// A null argument keeps the current table, so the two tables can be set in separate calls but
// never cleared here.
void Dialog::SetDialogs(const DialogsCBs* dialogs, const DialogsI344CBs* display) {
    if (dialogs)
        dialogs_ = dialogs;
    if (display)
        display_ = display;
}

// Gives 0 when the library exports no SetCallbackFunc or it was not bound because Init was not
// asked to use callbacks.
int Dialog::SetCallback(void* callback) {
    return functions_.SetCallbackFunc ? functions_.SetCallbackFunc(callback) : 0;
}

int Dialog::StatusReport(const std::string& text) { return StatusReportConst(text.c_str()); }

int Dialog::StatusReportConst(const char* text) {
    if (!text)
        text = "";
    if (auto status = Member(dialogs_, &DialogsCBs::status))
        return status(text, nullptr);
    if (auto status = IfEnabled(functions_.StatusREP))
        return status(text);
    return 0;
}

void Dialog::ErrorReport(const std::string& text) {
    if (auto error = IfEnabled(functions_.ErrorREP))
        error(text.c_str());
}

int Dialog::WarningDlg(const std::string& text) {
    BeforeOperator();
    if (auto warning = Member(dialogs_, &DialogsCBs::warning))
        return warning(text.c_str(), CallbackTimeout(), nullptr);
    if (auto warning = IfEnabled(functions_.WarningDialog))
        return warning(text.c_str(), &abort_, timeout_);
    return 0;
}

int Dialog::InfoWin(const std::string& text) {
    if (auto info = Member(dialogs_, &DialogsCBs::info))
        return info(text.c_str(), nullptr);
    if (auto info = IfEnabled(functions_.dllInfoWin))
        return info(text.c_str());
    return 0;
}

// The two back ends take the texts in opposite order: the callback gets text then title, and
// dllYesNo gets title then text.
int Dialog::YesNoDialog(const std::string& text, const std::string& title) {
    BeforeOperator();
    if (auto yesno = Member(dialogs_, &DialogsCBs::yesno))
        return yesno(text.c_str(), title.c_str(), CallbackTimeout(), nullptr);
    if (auto yesno = IfEnabled(functions_.dllYesNo))
        return yesno(title.c_str(), text.c_str(), &abort_, timeout_);
    return 0;
}

// The two integers are ignored; only the library is asked, with a and b in the order given.
int Dialog::YesNoDialog_ex(int, int, const std::string& a, const std::string& b) {
    BeforeOperator();
    if (auto yesno = IfEnabled(functions_.dllYesNo))
        return yesno(a.c_str(), b.c_str(), &abort_, timeout_);
    return 0;
}

// The !enabled_ test comes first, so a callback table is also passed over when Init was not asked
// to show.
int Dialog::MakeMenu(const std::string& request) {
    BeforeOperator();
    if (!enabled_)
        return -1;
    const std::vector<std::string> fields = ri::Map::Explode(request, kFieldSeparator);
    if (fields.size() < 2) {
        if (trace_)
            trace_->Error("Dialog: MakeMenu: too short menu: [%d] [%s]", static_cast<int>(fields.size()),
                          request.c_str());
        return -1;
    }
    int result;
    // The callback gets the title apart from the items, while the library gets every field with
    // the title as item 0.
    if (auto menu = Member(dialogs_, &DialogsCBs::menu)) {
        std::vector<const char*> items = Pointers(fields.begin() + 1, fields.end());
        result = menu(fields[0].c_str(), items.data(), static_cast<unsigned short>(items.size()),
                      CallbackTimeout(), nullptr);
    } else if (functions_.dllStartMenu) {
        std::vector<const char*> items = Pointers(fields.begin(), fields.end());
        result = functions_.dllStartMenu(items.data(), static_cast<int>(items.size()), &abort_, timeout_);
    } else {
        return -1;
    }
    // The back ends count items from 1 (the library's title is 0); the
    // terminal counts them from 0.
    if (result > 0)
        --result;
    return result;
}

int Dialog::StringInput(const std::string& request, std::string* out) {
    BeforeOperator();
    if (!enabled_)
        return -1;
    const std::vector<std::string> fields = ri::Map::Explode(request, kFieldSeparator);
    if (fields.size() < 2)
        return -1;
    // out first holds the initial text, so an early return after this keeps it.
    if (out)
        *out = fields[1];

    // Zero-filled so the text read back always ends inside the buffer, even when a back end writes
    // nothing.
    char buffer[DIALOGS_EDIT_BUFFER_SIZE] = {};
    int result;
    if (auto edit = Member(dialogs_, &DialogsCBs::stringedit)) {
        result = edit(fields[0].c_str(), fields[1].c_str(), buffer, sizeof buffer, nullptr, nullptr,
                      CallbackTimeout(), nullptr);
    } else if (functions_.dllSafeEditString && fields.size() > 5) {
        FillBuffer(buffer, fields[1]);
        result = functions_.dllSafeEditString(fields[0].c_str(), buffer,
                                              static_cast<int>(ri::Conv::String::ToInt(fields[4])),
                                              fields[3].c_str(), fields[5].c_str(), &abort_, timeout_);
    } else if (functions_.dllEditString) {
        FillBuffer(buffer, fields[1]);
        result = functions_.dllEditString(fields[0].c_str(), buffer, &abort_, timeout_);
        // When abort_ is set after the edit, -2 is returned and out keeps the initial text.
        if (abort_)
            return -2;
    } else {
        result = -1;
    }
    // With no back end, out becomes the empty text of the untouched buffer.
    if (out)
        *out = BufferText(buffer);
    return result;
}

void Dialog::I344Open() {
    if (auto open = Member(display_, &DialogsI344CBs::openwindow))
        open();
    else if (auto open = IfEnabled(functions_.dllOpenI344Wnd))
        open();
}

void Dialog::I344Close() {
    if (auto close = Member(display_, &DialogsI344CBs::clearwindow))
        close();
    else if (auto close = IfEnabled(functions_.dllCloseI344Wnd))
        close();
}

// Shorthand with the second and fourth arguments 0.
int Dialog::I344PrintLine(int a, const std::string& text) { return I344PrintLine(a, 0, text, 0); }

// The callback takes the text first and the numbers as unsigned; the library takes the text third.
int Dialog::I344PrintLine(int a, int b, const std::string& text, int c) {
    if (auto line = Member(display_, &DialogsI344CBs::displayline))
        return line(text.c_str(), static_cast<unsigned int>(a), static_cast<unsigned int>(b),
                    static_cast<unsigned int>(c));
    if (auto line = IfEnabled(functions_.dllI344PrintLine))
        return line(a, b, text.c_str(), c);
    return 0;
}

// Only the library can redraw; the callback tables offer no redraw.
void Dialog::I344Redraw() {
    if (auto redraw = IfEnabled(functions_.dllI344RedrawWindow))
        redraw();
}

// The answer is two bytes: 0x01, then the low byte of the terminal key. A negative answer, or no
// back end, gives kNoKey, which the table keeps at 59. A key of 13 gives 0x01 followed by 58.
std::string Dialog::GetPOKey() {
    BeforeOperator();
    int key = kNoKey;
    if (auto request = Member(display_, &DialogsI344CBs::keyrequest))
        key = request(CallbackTimeout());
    else if (auto request = IfEnabled(functions_.dllI344KeyReq))
        key = request(timeout_);
    // Failures are reported to the terminal as escape.
    if (key < 0)
        key = kNoKey;
    std::string answer(1, '\x01');
    answer += static_cast<char>(TerminalKey(key) & 0xFF);
    return answer;
}

void Dialog::BeforeOperator() {
    if (beforeOperator_)
        beforeOperator_();
}

// dllClose must run before the library is closed. Afterwards every library call finds no function
// and returns its default, while enabled_ stays as it was.
void Dialog::RestoreScreen() {
    if (auto close = IfEnabled(functions_.dllClose))
        close();
    // The bound addresses die with the library.
    functions_ = LibraryFunctions();
    library_.Close();
}
