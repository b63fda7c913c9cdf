// Marks a printf-like function so the compiler checks its calls. On Windows
// the C99 printf (%zu, %lld) is in use (__USE_MINGW_ANSI_STDIO), which the
// compiler names gnu_printf there; plain printf means the system's own.
#pragma once

#ifdef __MINGW32__
#define ORVAN_PRINTF_FORMAT(text, first) __attribute__((format(gnu_printf, text, first)))
#else
#define ORVAN_PRINTF_FORMAT(text, first) __attribute__((format(printf, text, first)))
#endif
