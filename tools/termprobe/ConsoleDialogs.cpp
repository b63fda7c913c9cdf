#include "ConsoleDialogs.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "Print.h"
#include "protocol/LogMask.h"

namespace termprobe {

namespace {

std::atomic<ConsoleDialogs*> g_console{nullptr};

using Kind = platform::ConsoleMode::Kind;

// A text as it may be shown: nothing for null, card numbers masked.
std::string Shown(const char* text) { return text ? LogMask::Text(text) : std::string(); }

// One dialog from its first line to the operator's answer. The keyboard is
// the dialog's before anything is asked, so no answer is taken for a stop.
class Ask {
public:
    explicit Ask(Kind kind) : console_(g_console.load()) {
        if (console_) turn_.emplace(console_->keyboard(), kind);
    }

    void Say(const std::string& text) const {
        if (console_) Print(console_->out(), text);
    }
    std::optional<std::string> Line() { return turn_ ? turn_->ReadLine() : std::nullopt; }
    // The decimal number an answer begins with (blanks and a sign allowed
    // before it); nothing when it begins with no number.
    std::optional<long> Number() {
        const auto line = Line();
        if (!line) return std::nullopt;
        const char* start = line->c_str();
        char* end = nullptr;
        const long value = std::strtol(start, &end, 10);
        if (end == start) return std::nullopt;
        return value;
    }
    // The first word of an answer: up to the first white space.
    std::string Word() {
        const auto line = Line();
        if (!line) return {};
        std::size_t begin = 0;
        while (begin < line->size() && std::isspace(static_cast<unsigned char>((*line)[begin]))) ++begin;
        std::size_t end = begin;
        while (end < line->size() && !std::isspace(static_cast<unsigned char>((*line)[end]))) ++end;
        return line->substr(begin, end - begin);
    }
    bool AnyKey() { return turn_ && turn_->WaitAnyKey(); }
    int Key(std::chrono::milliseconds timeout) { return turn_ ? turn_->PollKey(timeout) : 0; }

private:
    ConsoleDialogs* console_;
    std::optional<Keyboard::Turn> turn_;
};

// Messages that ask nothing.
void Say(const std::string& text) {
    if (ConsoleDialogs* console = g_console.load()) Print(console->out(), text);
}

int Menu(const char* title, const char** items, unsigned short count, unsigned int, void*) {
    Ask ask(Kind::Lines);
    ask.Say("MENU: " + Shown(title) + "\n");
    for (unsigned i = 0; i < count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%2u: ", i + 1);
        ask.Say(number + Shown(items ? items[i] : nullptr) + "\n");
    }
    ask.Say("Please, select menu number (99 to exit): ");
    const auto choice = ask.Number();
    return choice && *choice >= 1 && *choice <= count ? int(*choice) : -1;
}

int YesNo(const char* text, const char* title, unsigned int, void*) {
    Ask ask(Kind::Lines);
    ask.Say("YESNODIALOG: " + Shown(text) + " : " + Shown(title) + "\n");
    ask.Say("Please select (0 - NO, 1 - YES): ");
    const auto choice = ask.Number();
    return choice && *choice == 1 ? 1 : 0;
}

int Warning(const char* text, unsigned int, void*) {
    Ask ask(Kind::Keys);
    ask.Say("WARNING: " + Shown(text) + "\n");
    ask.Say("Press any key ...");
    ask.AnyKey();
    ask.Say("\n");
    return 0;
}

int Info(const char* text, void*) {
    Say("INFO: " + Shown(text) + "\n");
    return 0;
}

int Status(const char* text, void*) {
    Say("STATUS: " + Shown(text) + "\n");
    return 0;
}

// The word typed replaces the buffer only when it fits with its terminating
// zero; anything else leaves the buffer as it was.
int StringEdit(const char* title, const char* value, char* buffer, unsigned int size, const char*, const char*,
               unsigned int, void*) {
    Ask ask(Kind::Lines);
    ask.Say("STRING EDIT: " + Shown(title) + "VALUE: " + Shown(value) + " (buffer size " + std::to_string(size) +
            ")\n");
    ask.Say("Enter new value: ");
    const std::string word = ask.Word();
    if (!buffer || word.empty() || word.size() >= size) return -1;
    std::memset(buffer, 0, size);
    std::memcpy(buffer, word.data(), word.size());
    ask.Say("Accepted new value: " + Shown(buffer) + "\n");
    return 0;
}

int OpenWindow() {
    Say("I344 Open Window\n");
    return 1;
}

int ClearWindow() {
    Say("I344 Clear Window\n");
    return 1;
}

int DisplayLine(const char* text, unsigned int line, unsigned int column, unsigned int) {
    Say("I344 Display Line: " + std::to_string(line) + " Column: " + std::to_string(column) +
        " Text: " + Shown(text) + "\n");
    return 1;
}

int ClearLine(unsigned int line) {
    Say("I344 Clear line " + std::to_string(line) + "\n");
    return 1;
}

// The time-out counts 1 ms steps; 0 still looks at the keyboard once.
int KeyRequest(unsigned int timeout) {
    Ask ask(Kind::Keys);
    ask.Say("I344 Key Request\n");
    return ask.Key(std::chrono::milliseconds(timeout));
}

}  // namespace

ConsoleDialogs::ConsoleDialogs(Keyboard& keyboard, std::FILE* out) : keyboard_(keyboard), out_(out) {
    dialogs_.size = sizeof dialogs_;
    dialogs_.reserved = 0;
    dialogs_.menu = Menu;
    dialogs_.yesno = YesNo;
    dialogs_.warning = Warning;
    dialogs_.info = Info;
    dialogs_.status = Status;
    dialogs_.stringedit = StringEdit;
    display_.size = sizeof display_;
    display_.openwindow = OpenWindow;
    display_.clearwindow = ClearWindow;
    display_.displayline = DisplayLine;
    display_.clearline = ClearLine;
    display_.keyrequest = KeyRequest;
    g_console.store(this);
}

ConsoleDialogs::~ConsoleDialogs() {
    ConsoleDialogs* self = this;
    g_console.compare_exchange_strong(self, nullptr);
}

std::string ConsoleDialogs::AddressText(const void* record) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(reinterpret_cast<std::intptr_t>(record)));
    return text;
}

}  // namespace termprobe
