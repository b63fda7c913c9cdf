/* The functions a dialogs library exports for the Orvan core library.
 *
 * The core library (libzelvan.so) shows everything meant for the cashier -
 * status lines, errors, warnings, yes/no questions, menus, text entry and the
 * emulation of the terminal's own display - either through callback records
 * that the cash-register program hands over, or through a dialogs library: a
 * shared library named by the registry value DialogsPath and loaded for each
 * operation with dlopen. It binds the functions below by name; all of them
 * must be exported except dllSafeEditString and SetCallbackFunc, which are
 * optional. ConsoleOut must exist but is never called.
 *
 * Life of one operation: dllInit; any of the requests; dllClose; then the
 * library is unloaded. All calls come from the thread that runs the
 * operation, one at a time, and block the exchange with the terminal until
 * they return.
 *
 * Texts are zero-terminated byte strings in the operator's character set
 * (setting OPCHARSET: Windows-1251 unless it is "UTF-8").
 *
 * abortFlag points at one byte of the core library. An interactive function
 * may set it to say that the operator gave the dialog up; after a text entry
 * through dllEditString the core library then answers the terminal that the
 * entry was aborted. The core library never clears it itself.
 *
 * timeout is in milliseconds (the setting PPAD_IDLE_TO): an interactive
 * function should return on its own when it runs out.
 *
 * Keys are reported as Windows virtual-key codes: 8 Backspace, 13 Enter,
 * 27 Escape, 38 Up, 40 Down, letters and digits as their upper-case ASCII
 * codes; 0 means that no key came in time.
 *
 * Plain C (C89 and later, and C++).
 */
#ifndef ORVAN_DIALOGS_LIBRARY_H
#define ORVAN_DIALOGS_LIBRARY_H

/* The exact types of the functions below and DIALOGS_EDIT_BUFFER_SIZE, the
 * size the core library gives the text-entry buffer. */
#include "DialogsApi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called before anything else in an operation. A negative result ends the
 * operation with -1. */
int dllInit(void);
/* Called at the end of the operation, before the library is unloaded.
 * The result is not used. */
int dllClose(void);

/* Shows a status line (what is going on now). Result not used. */
int StatusREP(const char* text);
/* Shows an error message. Result not used. */
int ErrorREP(const char* text);
/* Shows an information text ("code|message"). Result not used. */
int dllInfoWin(const char* text);
/* Shows a warning until the operator confirms it or timeout runs out.
 * Result not used. */
int WarningDialog(const char* text, unsigned char* abortFlag, long timeout);

/* Asks a yes/no question; the result goes to the terminal: 1 yes, 0 no. */
int dllYesNo(const char* title, const char* text, unsigned char* abortFlag, long timeout);

/* Shows a menu: items[0] is the title, items[1] .. items[count - 1] the
 * choices; count includes the title. Returns the position of the chosen
 * item (the first choice is 1), or -1 when nothing was chosen. A result of
 * 0 would tell the terminal that its first choice was taken. */
int dllStartMenu(const char** items, int count, unsigned char* abortFlag, long timeout);

/* Text entry: buffer holds DIALOGS_EDIT_BUFFER_SIZE bytes with the initial
 * text; the entered text replaces it, terminator included. The result goes
 * to the terminal (0 for an entered text by convention). */
int dllEditString(const char* prompt, char* buffer, unsigned char* abortFlag, long timeout);
/* Optional. The same with a mode and two further texts, all three as the
 * terminal sent them. */
int dllSafeEditString(const char* prompt, char* buffer, int mode, const char* text1, const char* text2,
                      unsigned char* abortFlag, long timeout);

/* The emulation of the terminal's display: open (every display command
 * begins with it), close (clears it), redraw, print text at line a,
 * column b (c = 1: highlighted). */
int dllOpenI344Wnd(void);
int dllCloseI344Wnd(void);
int dllI344RedrawWindow(void);
int dllI344PrintLine(int a, int b, const char* text, int c);
/* Waits for one key on the display: its virtual-key code, 0 when none came
 * in time. */
int dllI344KeyReq(long timeout);

/* Optional; called only when the setting USE_CALLBACK is on, with the
 * caller's general callback. */
int SetCallbackFunc(void* callback);
/* Must be exported; never called. */
int ConsoleOut(const char* text);

#ifdef __cplusplus
}
#endif

#endif /* ORVAN_DIALOGS_LIBRARY_H */
