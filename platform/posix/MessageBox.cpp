#include "platform/MessageBox.h"

#include "platform/MessageLine.h"

#include <FL/fl_ask.H>

namespace platform {

void ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
    MessageLine().Show(text, caption);
    fl_message_title(caption.c_str());
    // The text is never a format: paths and names may hold "%".
    if (icon == MessageIcon::Error)
        fl_alert("%s", text.c_str());
    else
        fl_message("%s", text.c_str());
}

}  // namespace platform

#if defined(__SANITIZE_ADDRESS__)
// The font library under FLTK keeps its caches until the process ends; the
// leak checker of sanitizer builds is told so, for every window program
// (they all link this file).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
