// Console output of termprobe: every text goes out at once, so what the
// worker thread's dialogs and the main thread print never waits in a buffer;
// and in the console's character set (the environment's locale, LC_CTYPE),
// whatever character set the library hands the operator's texts over in
// (UTF-8 with OPCHARSET=UTF-8 in the installation's zudorur.ini, else
// Windows-1251).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace termprobe {

// The conversion of the library's texts for the console, set once at start
// for the process (its console is the process's); none until set.
void ConvertConsoleText(const std::string& from, const std::string& to);
// The console's character set as the locale names it ("UTF-8", "KOI8-R").
std::string ConsoleCharset();

void Print(std::FILE* out, std::string_view text);

}  // namespace termprobe
