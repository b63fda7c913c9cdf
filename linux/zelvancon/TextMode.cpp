/*
 * Binds the client's text-mode layer to the dialogs library linked into the program: one table of
 * the library's functions serves both the layer's own Dialog and any engine front end given to
 * Attach. InitTextMode records the enabled flag and timeout and then attaches the layer's own
 * Dialog; RestoreScreen undoes it, or the destructor calls it. Warning alone calls the library
 * directly.
 */
#include "TextMode.h"

#include "orvan/DialogsLibrary.h"
#include "ri/Texts.h"

namespace zelvancon {

namespace {

constexpr Dialog::LibraryFunctions kFunctions{
    .StatusREP = StatusREP,
    .ErrorREP = ErrorREP,
    .WarningDialog = WarningDialog,
    .dllStartMenu = dllStartMenu,
    .ConsoleOut = ConsoleOut,
    .dllYesNo = dllYesNo,
    .dllInit = dllInit,
    .dllClose = dllClose,
    .dllInfoWin = dllInfoWin,
    .dllEditString = dllEditString,
    .dllOpenI344Wnd = dllOpenI344Wnd,
    .dllCloseI344Wnd = dllCloseI344Wnd,
    .dllI344RedrawWindow = dllI344RedrawWindow,
    .SetCallbackFunc = SetCallbackFunc,
    .dllI344KeyReq = dllI344KeyReq,
    .dllI344PrintLine = dllI344PrintLine,
    .dllSafeEditString = dllSafeEditString,
};

}  // namespace

const Dialog::LibraryFunctions& TextModeFunctions() { return kFunctions; }

TextMode::~TextMode() {
    if (up_) RestoreScreen();
}

bool TextMode::InitTextMode(bool enabled, long timeout) {
    enabled_ = enabled;
    timeout_ = timeout;
    // Set before Attach, so the destructor restores the screen even when Attach fails.
    up_ = true;
    return Attach(dialog_) >= 0;
}

void TextMode::RestoreScreen() {
    dialog_.RestoreScreen();
    up_ = false;
}

int TextMode::Attach(Dialog& dialog) const {
    dialog.UseLinkedLibrary(kFunctions);
    return dialog.Init(std::string(), timeout_, enabled_, false);
}

void TextMode::Status(const std::string& text) { dialog_.StatusReport(text); }

void TextMode::Error(const std::string& text) { dialog_.ErrorReport(text); }

void TextMode::Info(const std::string& text) { dialog_.InfoWin(text); }

void TextMode::Warning(const std::string& text, long timeout) {
    // With dialogs off, the warning returns at once instead of waiting out its timeout.
    if (!enabled_) return;
    unsigned char abort = 0;
    kFunctions.WarningDialog(text.c_str(), &abort, timeout);
}

int TextMode::YesNo(const std::string& question) {
    return dialog_.YesNoDialog(question, ri::Texts::YesNoTitle.str());
}

}  // namespace zelvancon
