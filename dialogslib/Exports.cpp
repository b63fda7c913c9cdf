// The seventeen functions the core library binds by name, as plain C
// functions over the one Session of this library. Nothing thrown gets out:
// a failure is answered like an absent operator.
#include <string_view>
#include <type_traits>

#include "Session.h"
#include "orvan/DialogsApi.h"

#pragma GCC visibility push(default)
#include "orvan/DialogsLibrary.h"
#pragma GCC visibility pop

namespace {

dialogslib::Session& TheSession() {
    // The session is built on the first call from any export and lives until the program ends; C++
    // makes that first construction happen once even if threads race.
    static dialogslib::Session session(dialogslib::MakeConsole());
    return session;
}

template <typename Result, typename Body>
Result Guarded(Result failure, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// A null pointer becomes an empty view, so Session never sees a null text.
std::string_view Text(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// The installed prototypes are exactly the types the core library calls.
template <typename Function, typename Expected>
constexpr bool kSame = std::is_same_v<Function, Expected>;
// Each check fails the build if an export's signature drifts from the pointer type the core
// library casts it to.
static_assert(kSame<decltype(&dllInit), dllInit_t>);
static_assert(kSame<decltype(&dllClose), dllClose_t>);
static_assert(kSame<decltype(&StatusREP), StatusREP_t>);
static_assert(kSame<decltype(&ErrorREP), ErrorREP_t>);
static_assert(kSame<decltype(&WarningDialog), WarningDialog_t>);
static_assert(kSame<decltype(&dllYesNo), dllYesNo_t>);
static_assert(kSame<decltype(&dllStartMenu), dllStartMenu_t>);
static_assert(kSame<decltype(&dllInfoWin), dllInfoWin_t>);
static_assert(kSame<decltype(&dllEditString), dllEditString_t>);
static_assert(kSame<decltype(&dllSafeEditString), dllSafeEditString_t>);
static_assert(kSame<decltype(&dllOpenI344Wnd), dllOpenI344Wnd_t>);
static_assert(kSame<decltype(&dllCloseI344Wnd), dllCloseI344Wnd_t>);
static_assert(kSame<decltype(&dllI344RedrawWindow), dllI344RedrawWindow_t>);
static_assert(kSame<decltype(&dllI344KeyReq), dllI344KeyReq_t>);
static_assert(kSame<decltype(&dllI344PrintLine), dllI344PrintLine_t>);
static_assert(kSame<decltype(&SetCallbackFunc), SetCallbackFunc_t>);
static_assert(kSame<decltype(&ConsoleOut), ConsoleOut_t>);

}  // namespace

using dialogslib::MessageKind;

extern "C" {

int dllInit(void) {
    return Guarded(0, [] { return TheSession().Init(); });
}

int dllClose(void) {
    return Guarded(0, [] { return TheSession().Close(); });
}

int StatusREP(const char* text) {
    return Guarded(0, [&] {
        TheSession().Status(Text(text));
        return 0;
    });
}

int ErrorREP(const char* text) {
    return Guarded(0, [&] {
        TheSession().Message(MessageKind::Error, Text(text));
        return 0;
    });
}

int dllInfoWin(const char* text) {
    return Guarded(0, [&] {
        TheSession().Message(MessageKind::Info, Text(text));
        return 0;
    });
}

int ConsoleOut(const char* text) {
    // Goes the same way as dllInfoWin, as an Info message.
    return Guarded(0, [&] {
        TheSession().Message(MessageKind::Info, Text(text));
        return 0;
    });
}

int WarningDialog(const char* text, unsigned char* abortFlag, long timeout) {
    return Guarded(0, [&] { return TheSession().Warning(Text(text), abortFlag, timeout); });
}

int dllYesNo(const char* title, const char* text, unsigned char* abortFlag, long timeout) {
    return Guarded(0, [&] { return TheSession().YesNo(Text(title), Text(text), abortFlag, timeout); });
}

int dllStartMenu(const char** items, int count, unsigned char* abortFlag, long timeout) {
    // The menu and edit exports fail with -1 instead of 0.
    return Guarded(-1, [&] { return TheSession().Menu(items, count, abortFlag, timeout); });
}

int dllEditString(const char* prompt, char* buffer, unsigned char* abortFlag, long timeout) {
    // The plain entry passes mode 0 and no extra texts.
    return Guarded(-1, [&] { return TheSession().Edit(Text(prompt), buffer, 0, {}, {}, abortFlag, timeout); });
}

int dllSafeEditString(const char* prompt, char* buffer, int mode, const char* text1, const char* text2,
                      unsigned char* abortFlag, long timeout) {
    return Guarded(-1, [&] {
        return TheSession().Edit(Text(prompt), buffer, mode, Text(text1), Text(text2), abortFlag, timeout);
    });
}

int dllOpenI344Wnd(void) {
    return Guarded(0, [] {
        TheSession().DisplayOpen();
        return 0;
    });
}

int dllCloseI344Wnd(void) {
    return Guarded(0, [] {
        TheSession().DisplayClose();
        return 0;
    });
}

int dllI344RedrawWindow(void) {
    return Guarded(0, [] {
        TheSession().DisplayRedraw();
        return 0;
    });
}

int dllI344PrintLine(int a, int b, const char* text, int c) {
    return Guarded(0, [&] {
        // a and b are passed through unchanged, and any nonzero c counts as highlighted.
        TheSession().DisplayPrint(a, b, Text(text), c != 0);
        return 0;
    });
}

int dllI344KeyReq(long timeout) {
    // Whatever KeyRequest returns goes straight back to the caller; a failure gives 0.
    return Guarded(0, [&] { return TheSession().KeyRequest(timeout); });
}

// The general callback has no use on these screens.
int SetCallbackFunc(void*) { return 0; }

}  // extern "C"
