// The one front end for everything shown to the operator during an operation:
// status lines, warnings, yes/no questions, menus, text entry and the
// character-display window. Each request goes to the caller's callback record
// when it provides the function, else to the dialogs library when dialogs are
// enabled and the library exports it; with neither, nothing is shown and the
// request returns 0 (-1 for menus and text entry).
//
// Texts arrive already in the operator's character set and are passed on as
// zero-terminated byte strings. Everything runs on the caller's thread; each
// callback or library function blocks until it returns.
#pragma once

#include <functional>
#include <string>

#include "orvan/DialogsApi.h"
#include "platform/DynamicLibrary.h"

namespace ri {
class Trace;
}

class Dialog {
public:
    // The dialogs library's functions, null until bound.
    struct LibraryFunctions {
        StatusREP_t StatusREP = nullptr;
        ErrorREP_t ErrorREP = nullptr;
        WarningDialog_t WarningDialog = nullptr;
        dllStartMenu_t dllStartMenu = nullptr;
        ConsoleOut_t ConsoleOut = nullptr;
        dllYesNo_t dllYesNo = nullptr;
        dllInit_t dllInit = nullptr;
        dllClose_t dllClose = nullptr;
        dllInfoWin_t dllInfoWin = nullptr;
        dllEditString_t dllEditString = nullptr;
        dllOpenI344Wnd_t dllOpenI344Wnd = nullptr;
        dllCloseI344Wnd_t dllCloseI344Wnd = nullptr;
        dllI344RedrawWindow_t dllI344RedrawWindow = nullptr;
        SetCallbackFunc_t SetCallbackFunc = nullptr;
        dllI344KeyReq_t dllI344KeyReq = nullptr;
        dllI344PrintLine_t dllI344PrintLine = nullptr;
        dllSafeEditString_t dllSafeEditString = nullptr;
    };

    Dialog();
    // Unloads the dialogs library without calling dllClose (RestoreScreen does that).
    ~Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Loads and starts the dialogs library at path unless show is false (then
    // dialogs stay disabled) or a dialog record has been set (then nothing is
    // loaded). 0 or the result of dllInit; -1 when the library or one of its
    // required functions is missing.
    int Init(const std::string& path, long timeout, bool show, bool useCallback);
    // Why the last Init failed, naming the library and the loader's or the
    // library's own reason; empty after an Init that did not fail.
    const std::string& InitFailure() const { return initFailure_; }
    // Uses a dialogs library linked into the program instead of loading one
    // (the Linux console client's terminal dialogs): Init then loads nothing
    // and starts it with its dllInit. functions must hold every required
    // function and outlive this object. Call before Init.
    void UseLinkedLibrary(const LibraryFunctions& functions) { linked_ = &functions; }
    // Keeps each record that is not null; call before Init. The records stay
    // the caller's and must outlive the operation.
    void SetDialogs(const DialogsCBs* dialogs, const DialogsI344CBs* display);
    // Hands the caller's general callback to the dialogs library.
    int SetCallback(void* callback);

    int StatusReport(const std::string& text);
    int StatusReportConst(const char* text);
    // Only the dialogs library shows errors.
    void ErrorReport(const std::string& text);
    int WarningDlg(const std::string& text);
    int InfoWin(const std::string& text);
    int YesNoDialog(const std::string& text, const std::string& title);
    // Asks the dialogs library only; a and b go to it in this order.
    int YesNoDialog_ex(int unused1, int unused2, const std::string& a, const std::string& b);

    // request: title, ESC, item, ESC, item ... The chosen item counting from 0,
    // or 0 or below as the back end answered; -1 when dialogs are disabled,
    // the request has no item or nobody can show a menu.
    int MakeMenu(const std::string& request);
    // request: prompt, ESC, initial text [, ESC, field 2, ESC, text, ESC, mode,
    // ESC, text]. out (when given) receives the edited text. The back end's
    // result; -1 when dialogs are disabled, the request is too short or nobody
    // can edit; -2 when the operator gave the entry up.
    int StringInput(const std::string& request, std::string* out = nullptr);

    void I344Open();
    void I344Close();
    int I344PrintLine(int a, const std::string& text);
    int I344PrintLine(int a, int b, const std::string& text, int c);
    void I344Redraw();
    // Waits for a key and returns the byte 0x01 and the terminal's key code.
    std::string GetPOKey();

    // Calls dllClose (when dialogs are enabled) and unloads the library.
    void RestoreScreen();

    // Done before every request that waits for the operator (warning,
    // question, menu, text entry, key): the session writes its operation
    // log's held lines, since such a wait may last minutes and a crash
    // during it must not lose them.
    void BeforeOperatorWaits(std::function<void()> hook) { beforeOperator_ = std::move(hook); }

    bool Enabled() const { return enabled_ != 0; }
    // Set by the dialogs library's interactive functions; never cleared here.
    bool Aborted() const { return abort_ != 0; }

private:
    // Binds every function; false when a required one is missing (the
    // first missing one is named in missing).
    bool BindFunctions(std::string* missing);
    template <typename Function>
    bool Bind(const char* name, Function& slot, std::string* missing = nullptr);

    // A library function, when dialogs are enabled and it is bound.
    template <typename Function>
    Function IfEnabled(Function function) const {
        return enabled_ ? function : nullptr;
    }
    // A member of a caller's record, when the record is set.
    template <typename Record, typename Function>
    static Function Member(const Record* record, Function Record::*member) {
        return record ? record->*member : nullptr;
    }
    unsigned int CallbackTimeout() const { return static_cast<unsigned int>(timeout_); }
    // Runs the hook before the operator is waited for.
    void BeforeOperator();

    ri::Trace* trace_;
    std::function<void()> beforeOperator_;
    unsigned char enabled_ = 0;
    unsigned char useCallback_ = 0;
    unsigned char abort_ = 0;
    platform::DynamicLibrary library_;
    long timeout_ = 0;
    LibraryFunctions functions_;
    const LibraryFunctions* linked_ = nullptr;
    const DialogsCBs* dialogs_ = nullptr;
    const DialogsI344CBs* display_ = nullptr;
    std::string initFailure_;
};
