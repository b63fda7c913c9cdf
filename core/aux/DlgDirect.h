// The direct dialog mode: the cash register uses the terminal's own screen
// and keys as a small text terminal, one command at a time, outside any
// payment operation.
//
// Commands (the name, then "|" and fields separated by "|"):
//   START, END, RESTART      begin, end, end and begin again the dialog
//   CLEAR                    clear the screen; resets the screen-state tags
//   WRITE[|row|col|text]     write a line
//   READ[|...]               read a line into the tag DATA_INPUT
//   READKEY[|timeout]        read a key into the tag KEY_INPUT
//   MENU[|title|item|...]    show a menu; the choice goes into MENU_SELECT
//   NAME=value, NAME|value   set a tag (ROW, COL, LINE, TIMEOUT, MASK,
//                            LENGTH, CAPTION, MENU hold what commands
//                            without fields use)
// Results: 0 success, -1 failure (no reply in time, unexpected reply, bad
// fields), -2 the terminal ended the dialog or gave no data.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aux/ModeSession.h"

class DlgDirect : public ModeSession {
public:
    explicit DlgDirect(Tags* tags);
    // On a link that is already open, with the given installation paths and
    // the built-in settings (nothing is read from the installation).
    DlgDirect(Tags* tags, const Registry& paths, std::unique_ptr<ITransport> link);
    // Gives the tag TIMEOUT back the value it had when the dialog began.
    ~DlgDirect() override;

    int Run(const std::string& command) override;

private:
    struct Table;

    int Start();
    int End();
    int ClrScreen();
    int WriteLine(const std::string& parameter);
    int ReadKey(const std::string& parameter);
    int DisplayMenu(const std::string& parameter);
    int ReadLine(const std::string& parameter);

    // Sends a reading command and stores the data of its answer in the tag.
    int Read(const std::string& message, const char* answerPrefix, const char* tag);

    // The tag TIMEOUT when the dialog began (nothing when it was not set).
    // The read time-out of the dialog shares its name with the link's
    // TIMEOUT setting, and every later engine on the caller's tags takes the
    // tag as that setting: left at CLEAR's "10", it would cut the link's
    // waits of the next operations to 10 ms.
    std::optional<std::string> timeoutBefore_;
};
