// The engine of a mode session that the caller drives one command at a time
// through a special command ("DLG_DIRECT", "PROXY_MODE"): it is made on the
// caller's "START", keeps its link to the terminal open between the caller's
// calls and goes after "END". In these modes the cash register leads: each
// command sends one message and waits for the terminal's reply.
//
// This class holds what the two command languages share: the link opened
// when the engine is made, how a command text splits into name and
// parameter, sending a message, the reply wait and the tags.
//
// Errors: a command without a link raises ri::Exception "Run: no connection",
// a message that cannot be sent raises "Run: send message fail: " and the
// message; everything else is a result code (0, -1, -2 as each language
// says). Threads: Run belongs to the caller's thread; only PPAD::Stop may come
// from another one while a command waits (see CommandLoop).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Ppad.h"

class ModeSession : public PPAD {
public:
    // Builds the engine on the caller's tags and opens the link that PORT
    // names ("ETH", or a serial device). A failure shows nothing; the first
    // Run reports it.
    ModeSession(Tags* tags, std::string replyPrefix);
    // The same on a link that is already open, for a program that assembles
    // its engine itself (see PPAD's constructor of that kind).
    ModeSession(Tags* tags, std::string replyPrefix, const Registry& paths, std::unique_ptr<ITransport> link);

    // One command of the caller; its result code.
    virtual int Run(const std::string& command) = 0;
    // The session lives on between the caller's commands: what a command
    // logged is written out when it returns.
    void FlushLog() { log_.Flush(); }

    // A command text as it may reach a log: card numbers masked, and the
    // value of a card-data tag hidden.
    static std::string ForLog(const std::string& command);

protected:
    // One row of a mode's command table: the command's name and its handler.
    template <class Mode>
    struct Row {
        const char* name;
        int (*handle)(Mode& mode, const std::string& parameter);
    };

    struct Command {
        std::string name;
        std::string parameter;
    };
    // Name and parameter: the text before and after the first "=", unless
    // the text holds a "|": then before and after the first "|".
    static Command Split(const std::string& text);
    // The fields of a parameter between "|": empty ones count, a trailing
    // empty one is dropped, an empty parameter has none.
    static std::vector<std::string> Fields(const std::string& parameter);
    // A reply as the terminal's text compares: up to its first zero byte.
    static std::string_view UpToZero(const std::string& reply);

    // Runs one command of the caller: the row of the table with the
    // command's name, or, for a name outside the table, StoreTag. Raises
    // "Run: no connection" when the link never opened.
    template <class Mode, std::size_t N>
    int Dispatch(Mode& mode, const Row<Mode> (&rows)[N], const std::string& text) {
        BeginCommand();
        const Command c = Split(text);
        for (const Row<Mode>& row : rows)
            if (c.name == row.name) return row.handle(mode, c.parameter);
        return StoreTag(c);
    }

    // Sends one message and waits for the reply: the loop's result, with
    // the reply (the message after the reply prefix) in reply when it is 0.
    int Request(const std::string& message, int seconds, std::string& reply);
    // Sends a message whose reply must be exactly the expected one: 0, -1
    // for another reply, or the loop's result.
    int Expect(const std::string& message, int seconds, std::string_view expected);
    // Sends the message that ends the mode on the terminal: 0 for any reply
    // and also when the terminal ended the exchange itself ("ENDTR"); -1
    // when nothing came in time.
    int EndMode(const std::string& message, int seconds);
    // A command outside the language: a name with a parameter stores the
    // tag name := parameter. Always 0.
    int StoreTag(const Command& command);
    // The answer of a reading command: exactly the prefix means no data
    // (-2); the prefix and data store the data in the tag (0); anything else
    // is -1. compared is what is matched, answer what the data come from.
    int StoreAnswer(std::string_view compared, const std::string& answer, std::string_view prefix,
                    const char* tag);

    std::string TagValue(const char* name) const;
    void SetTag(const char* name, const std::string& value);

private:
    // Forgets a stop request that the command before left; raises
    // "Run: no connection" when the link never opened.
    void BeginCommand();
    // Waits up to seconds in all for the reply, however many other messages
    // come: "ENDTR" is answered "OK" and gives -2, a message with the reply
    // prefix gives 0 and its rest, no reply in time (or a line that hung up)
    // gives -1; anything else is answered "OK" and waited past. A stop asked
    // for meanwhile reaches the terminal as during an operation: its next
    // "PING:" is answered "CANCEL", its next "ISALIVE" "ISALIVE:0"; the
    // wait ends with -1 a short moment after the stop (within a second on
    // TCP; on a serial line a read in progress ends first, after TIMEOUT).
    int CommandLoop(std::string& reply, int seconds);

    std::string replyPrefix_;
    bool connected_ = false;
};
