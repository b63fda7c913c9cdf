// The modal message box of the window programs: a real FLTK message box with
// the caption as its title and an information or error icon. The same text
// also goes to standard error as one MessageLine ("CAPTION: text"), so what a
// window program told its user can be read from a terminal or a log too.
//
// Call it on the thread that runs the FLTK event loop; it returns when the
// user has closed the box.
#pragma once

#include <string>

namespace platform {

enum class MessageIcon { Information, Error };

void ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon);

}  // namespace platform
