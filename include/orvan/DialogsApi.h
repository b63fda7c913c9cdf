/* The two ways of showing things to the operator, as seen from outside the
 * core library:
 *
 * - the caller's callback records DialogsCBs and DialogsI344CBs: tables of
 *   function pointers that the cash-register program fills and hands over by
 *   address (decimal text in the parameters "DialogsCBs" and
 *   "DialogsI344CBs"). A null member means the caller does not provide that
 *   function. The size fields are written by the caller and never read. The
 *   core library always passes a null user pointer.
 * - the dialogs library (libdialogs.so): plain C functions bound by name.
 *   The *_t types below are the exact signatures the core library calls them
 *   with; a replacement library must export functions of these types.
 *
 * Plain C, usable from C and C++.
 */
#ifndef ORVAN_DIALOGS_API_H
#define ORVAN_DIALOGS_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The caller's dialog callback record ---------------------------------- */

/* Shows title and items; returns the chosen item counting from 1, or 0 or a
 * negative value when nothing was chosen. */
typedef int (*DialogsMenuCB)(const char* title, const char** items, unsigned short count,
                             unsigned int timeout, void* user);
typedef int (*DialogsYesNoCB)(const char* text, const char* title, unsigned int timeout, void* user);
typedef int (*DialogsWarningCB)(const char* text, unsigned int timeout, void* user);
typedef int (*DialogsInfoCB)(const char* text, void* user);
typedef int (*DialogsStatusCB)(const char* text, void* user);
/* Writes the edited text, zero-terminated, into buffer (size bytes in all,
 * terminator included). extra1 and extra2 are always null. */
typedef int (*DialogsStringEditCB)(const char* prompt, const char* initial, char* buffer, unsigned int size,
                                   const char* extra1, const char* extra2, unsigned int timeout, void* user);

typedef struct DialogsCBs {
    uint32_t size;     /* sizeof(DialogsCBs); not read */
    uint32_t reserved; /* 0; not read */
    DialogsMenuCB menu;
    DialogsYesNoCB yesno;
    DialogsWarningCB warning;
    DialogsInfoCB info;
    DialogsStatusCB status;
    DialogsStringEditCB stringedit;
} DialogsCBs;

/* ---- The caller's display callback record --------------------------------- */

typedef int (*DialogsOpenWindowCB)(void);
/* Called when the display window is closed. */
typedef int (*DialogsClearWindowCB)(void);
typedef int (*DialogsDisplayLineCB)(const char* text, unsigned int a, unsigned int b, unsigned int c);
/* Part of the record; the core library never calls it. */
typedef int (*DialogsClearLineCB)(unsigned int line);
/* Returns a key as a Windows virtual-key code (8 backspace, 13 enter,
 * 27 escape, 38 up, 40 down), 0 when no key came in time, negative on failure. */
typedef int (*DialogsKeyRequestCB)(unsigned int timeout);

typedef struct DialogsI344CBs {
    uint32_t size; /* sizeof(DialogsI344CBs); not read; 4 bytes of alignment follow */
    DialogsOpenWindowCB openwindow;
    DialogsClearWindowCB clearwindow;
    DialogsDisplayLineCB displayline;
    DialogsClearLineCB clearline;
    DialogsKeyRequestCB keyrequest;
} DialogsI344CBs;

/* ---- The dialogs library -------------------------------------------------- */

/* abortFlag points at one byte of the core library that an interactive
 * function may set to ask for the dialog to be given up; timeout is in
 * milliseconds. Results not mentioned are not used by the core library. */
typedef int (*dllInit_t)(void);            /* negative: failure */
typedef int (*dllClose_t)(void);
typedef int (*StatusREP_t)(const char* text);
typedef int (*ErrorREP_t)(const char* text);
typedef int (*WarningDialog_t)(const char* text, unsigned char* abortFlag, long timeout);
typedef int (*dllYesNo_t)(const char* title, const char* text, unsigned char* abortFlag, long timeout);
/* items[0] is the title; count includes it. Returns the chosen position
 * (the first item is 1), or 0 or a negative value. */
typedef int (*dllStartMenu_t)(const char** items, int count, unsigned char* abortFlag, long timeout);
typedef int (*dllInfoWin_t)(const char* text);
/* buffer holds DIALOGS_EDIT_BUFFER_SIZE bytes with the initial text; the
 * edited text replaces it, terminator included. */
typedef int (*dllEditString_t)(const char* prompt, char* buffer, unsigned char* abortFlag, long timeout);
/* Optional. mode and the two texts come from the terminal unchanged. */
typedef int (*dllSafeEditString_t)(const char* prompt, char* buffer, int mode, const char* text1,
                                   const char* text2, unsigned char* abortFlag, long timeout);
typedef int (*dllOpenI344Wnd_t)(void);
typedef int (*dllCloseI344Wnd_t)(void);
typedef int (*dllI344RedrawWindow_t)(void);
/* Returns a Windows virtual-key code, as DialogsKeyRequestCB. */
typedef int (*dllI344KeyReq_t)(long timeout);
typedef int (*dllI344PrintLine_t)(int a, int b, const char* text, int c);
/* Optional; bound only when general callbacks are in use. */
typedef int (*SetCallbackFunc_t)(void* callback);
/* Must be exported; the core library never calls it. */
typedef int (*ConsoleOut_t)(const char* text);

/* Size of the text-entry buffer the core library hands to dllEditString,
 * dllSafeEditString and the stringedit callback, terminator included. Fixed:
 * the core library's buffer has exactly this size. */
#define DIALOGS_EDIT_BUFFER_SIZE 100

/* ---- Layout checks (32-bit Windows: 4-byte pointers; 64-bit: 8) -------- */

#ifdef __cplusplus
#define DIALOGS_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define DIALOGS_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
#define DIALOGS_POINTER sizeof(void*)

DIALOGS_STATIC_ASSERT(offsetof(DialogsCBs, size) == 0, "DialogsCBs.size");
DIALOGS_STATIC_ASSERT(offsetof(DialogsCBs, reserved) == 4, "DialogsCBs.reserved");
DIALOGS_STATIC_ASSERT(offsetof(DialogsCBs, menu) == 8, "DialogsCBs.menu");
DIALOGS_STATIC_ASSERT(offsetof(DialogsCBs, yesno) == 8 + DIALOGS_POINTER, "DialogsCBs.yesno");
DIALOGS_STATIC_ASSERT(offsetof(DialogsCBs, warning) == 8 + 2 * DIALOGS_POINTER, "DialogsCBs.warning");
DIALOGS_STATIC_ASSERT(offsetof(DialogsCBs, info) == 8 + 3 * DIALOGS_POINTER, "DialogsCBs.info");
DIALOGS_STATIC_ASSERT(offsetof(DialogsCBs, status) == 8 + 4 * DIALOGS_POINTER, "DialogsCBs.status");
DIALOGS_STATIC_ASSERT(offsetof(DialogsCBs, stringedit) == 8 + 5 * DIALOGS_POINTER, "DialogsCBs.stringedit");
DIALOGS_STATIC_ASSERT(sizeof(DialogsCBs) == 8 + 6 * DIALOGS_POINTER, "DialogsCBs size");

DIALOGS_STATIC_ASSERT(offsetof(DialogsI344CBs, size) == 0, "DialogsI344CBs.size");
DIALOGS_STATIC_ASSERT(offsetof(DialogsI344CBs, openwindow) == DIALOGS_POINTER, "DialogsI344CBs.openwindow");
DIALOGS_STATIC_ASSERT(offsetof(DialogsI344CBs, clearwindow) == 2 * DIALOGS_POINTER, "DialogsI344CBs.clearwindow");
DIALOGS_STATIC_ASSERT(offsetof(DialogsI344CBs, displayline) == 3 * DIALOGS_POINTER, "DialogsI344CBs.displayline");
DIALOGS_STATIC_ASSERT(offsetof(DialogsI344CBs, clearline) == 4 * DIALOGS_POINTER, "DialogsI344CBs.clearline");
DIALOGS_STATIC_ASSERT(offsetof(DialogsI344CBs, keyrequest) == 5 * DIALOGS_POINTER, "DialogsI344CBs.keyrequest");
DIALOGS_STATIC_ASSERT(sizeof(DialogsI344CBs) == 6 * DIALOGS_POINTER, "DialogsI344CBs size");

#undef DIALOGS_POINTER
#undef DIALOGS_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* ORVAN_DIALOGS_API_H */
