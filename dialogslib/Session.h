// One dialogs library in a process: the requests of the core library turned
// into dialogs on the operator's console, and the operator's answers turned
// into what the core library expects.
//
// Answers (results as the exported functions return them):
//
//   request          answered            Escape            timeout / absent
//   dllStartMenu     item (first is 1)   -1, flag set      -1
//   dllYesNo         1 yes, 0 no         0, flag set       0
//   WarningDialog    0                   0, flag set       0
//   dllEditString,   0, text in buffer   -2, flag set,     -1, buffer as it came
//   dllSafeEditString                    buffer as it came
//   dllI344KeyReq    virtual-key code    27                0
//
// Every interactive request clears the abort flag when it starts, so one
// Escape gives up one dialog, not every later one. With no operator's
// screen (Open found none) every request is answered at once.
//
// dllInit and dllClose may pair up more than once at a time (two operations
// in one process); the screen is taken at the first dllInit and given back
// at the matching last dllClose, or when the process ends. Requests are
// served one at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "Choices.h"
#include "DisplayGrid.h"
#include "OperatorConsole.h"

namespace dialogslib {

class Session {
public:
    explicit Session(std::unique_ptr<OperatorConsole> console);
    // Gives the screen back when the process ends without dllClose.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int Init();
    int Close();

    void Status(std::string_view text);
    void Message(MessageKind kind, std::string_view text);
    int Warning(std::string_view text, unsigned char* abortFlag, long timeout);
    int YesNo(std::string_view title, std::string_view text, unsigned char* abortFlag, long timeout);
    int Menu(const char* const* items, int count, unsigned char* abortFlag, long timeout);
    int Edit(std::string_view prompt, char* buffer, int mode, std::string_view text1, std::string_view text2,
             unsigned char* abortFlag, long timeout);

    void DisplayOpen();
    void DisplayClose();
    void DisplayRedraw();
    void DisplayPrint(int line, int column, std::string_view text, bool highlighted);
    int KeyRequest(long timeout);

private:
    template <typename Choice, typename Update>
    Outcome Ask(DialogView view, Choice& choice, Update update, long timeout);

    std::mutex mutex_;
    std::unique_ptr<OperatorConsole> console_;
    int users_ = 0;         // dllInit calls not yet closed
    bool present_ = false;  // the console has a screen
    DisplayGrid grid_;
    bool displayShown_ = false;
};

}  // namespace dialogslib
