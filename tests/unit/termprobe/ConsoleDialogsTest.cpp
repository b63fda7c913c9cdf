// The console dialogs of termprobe as the library calls them: through the
// two callback records, with a pseudo-terminal as the keyboard and the
// console text collected from a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Pty.h"
#include "termprobe/ConsoleDialogs.h"
#include "termprobe/Keyboard.h"

namespace {

using termprobe::ConsoleDialogs;
using termprobe::Keyboard;

class Dialogs : public ::testing::Test {
protected:
    // The constructor body runs after every member is built, so the saved settings already hold
    // whatever Keyboard and ConsoleDialogs set up; TerminalAsBefore compares against that state.
    Dialogs() { tcgetattr(slave_, &before_); }
    ~Dialogs() override { std::fclose(out_); }

    // What the operator types, before the dialog asks. Between dialogs the
    // terminal echoes, and the echo (never shorter than what was typed)
    // shows that the bytes have reached the slave side.
    void Type(const std::string& bytes) {
        pty_.Write(bytes);
        // Counting echoed bytes, rather than reading once, covers an echo split over several
        // reads, so the dialog cannot start before all typed bytes are on the slave side.
        std::size_t echoed = 0;
        while (echoed < bytes.size()) {
            char buffer[256];
            const long n = pty_.pty().Receive(buffer, sizeof buffer, 5000);
            // ASSERT in a void helper marks the test failed but returns only from Type; the
            // calling test keeps running.
            ASSERT_GT(n, 0) << "no echo";
            echoed += std::size_t(n);
        }
    }
    // The console text since the last call.
    std::string Shown() {
        // The dialogs write through this same FILE, so their buffered text has to be flushed
        // before it can be read back.
        std::fflush(out_);
        std::string text;
        char buffer[512];
        std::size_t n;
        // read_ is the offset of the first byte not yet returned, so each call yields only text
        // written since the previous call.
        std::fseek(out_, long(read_), SEEK_SET);
        while ((n = std::fread(buffer, 1, sizeof buffer, out_)) > 0) text.append(buffer, n);
        read_ += text.size();
        // Seeking between reading and writing on one stream is what C requires, and the end
        // position makes the dialogs' next output land after all earlier text.
        std::fseek(out_, 0, SEEK_END);
        return text;
    }
    // Only the local and input flags and the control characters are compared; output flags and
    // line speed may change without failing this.
    bool TerminalAsBefore() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag &&
               std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
    }

    // These members are built in declaration order and each uses an earlier one: slave_ reads
    // pty_, keyboard_ takes slave_, console_ takes keyboard_ and out_, and both record references
    // come from console_. Reordering them would hand a member one that is not yet built.
    serialtest::Pty pty_{serialtest::Pty::Line::Console};
    const int slave_ = pty_.slave();
    termios before_{};
    std::FILE* out_ = std::tmpfile();
    std::size_t read_ = 0;
    Keyboard keyboard_{slave_};
    ConsoleDialogs console_{keyboard_, out_};
    const DialogsCBs& cbs_ = console_.dialogs();
    const DialogsI344CBs& display_ = console_.display();
};

// With 3 items, "2" returns 2, while 99, 0, 4, a letter and a negative number each return -1; only
// the first call's console text is checked.
TEST_F(Dialogs, MenuReturnsTheNumberChosenOrMinusOne) {
    const char* items[] = {"One", "Two", "Three"};
    Type("2\n");
    EXPECT_EQ(cbs_.menu("Title", items, 3, 0, nullptr), 2);
    EXPECT_EQ(Shown(),
              "MENU: Title\n 1: One\n 2: Two\n 3: Three\nPlease, select menu number (99 to exit): ");
    for (const char* answer : {"99\n", "0\n", "4\n", "x\n", "-1\n"}) {
        Type(answer);
        EXPECT_EQ(cbs_.menu("Title", items, 3, 0, nullptr), -1) << answer;
    }
    EXPECT_TRUE(TerminalAsBefore());
}

TEST_F(Dialogs, YesNoIsOneOnlyForOne) {
    // Only the answer "1" yields 1; "2" and "yes" are refused exactly like "0".
    const struct { const char* answer; int result; } cases[] = {{"1\n", 1}, {"0\n", 0}, {"2\n", 0}, {"yes\n", 0}};
    for (const auto& c : cases) {
        Type(c.answer);
        EXPECT_EQ(cbs_.yesno("Confirm?", "Question", 0, nullptr), c.result) << c.answer;
    }
    const std::string once = "YESNODIALOG: Confirm? : Question\nPlease select (0 - NO, 1 - YES): ";
    EXPECT_EQ(Shown(), once + once + once + once);
}

// The word replaces the buffer only when it fits with its terminating zero.
TEST_F(Dialogs, StringEditKeepsTheBufferUnlessTheWordFits) {
    // With an 8-byte buffer, "1234567" plus its terminating zero fills it and is accepted, while
    // "12345678" would need 9 and is refused. Leading blanks are skipped, and only the first word
    // "abc" is kept, with the rest zeroed.
    const struct Case {
        const char* answer;
        int result;
        std::string buffer;  // all eight bytes afterwards
    } cases[] = {
        {"1234567\n", 0, std::string("1234567\0", 8)},
        {"  abc def\n", 0, std::string("abc\0\0\0\0\0", 8)},
        {"12345678\n", -1, "initial!"},
        {"\n", -1, "initial!"},
    };
    for (const auto& c : cases) {
        char buffer[8];
        // "initial!" fills all 8 bytes with no terminating zero, so a refused answer shows the
        // buffer untouched byte for byte.
        std::memcpy(buffer, "initial!", 8);
        Type(c.answer);
        EXPECT_EQ(cbs_.stringedit("Prompt", "old", buffer, sizeof buffer, nullptr, nullptr, 0, nullptr), c.result)
            << c.answer;
        EXPECT_EQ(std::string(buffer, 8), c.buffer) << c.answer;
    }
    // The title and "VALUE:" run together in the printed prompt; accepted answers add a line
    // naming the value, refused ones print only the prompt.
    const std::string prompt = "STRING EDIT: PromptVALUE: old (buffer size 8)\nEnter new value: ";
    EXPECT_EQ(Shown(), prompt + "Accepted new value: 1234567\n" + prompt + "Accepted new value: abc\n" + prompt + prompt);
}

TEST_F(Dialogs, WarningWaitsForAnyKeyAndTakesIt) {
    Type("x");
    // A single byte with no line end is enough to end the warning.
    EXPECT_EQ(cbs_.warning("Careful", 0, nullptr), 0);
    EXPECT_EQ(Shown(), "WARNING: Careful\nPress any key ...\n");
    EXPECT_EQ(display_.keyrequest(0), 0);  // the key was the warning's
    EXPECT_TRUE(TerminalAsBefore());
}

TEST_F(Dialogs, KeyRequestWithTimeoutZeroStillLooksOnce) {
    // With nothing typed, a zero timeout returns 0 at once; each later call sees only the key
    // typed just before it.
    EXPECT_EQ(display_.keyrequest(0), 0);
    Type("\x1b[B");
    // The three-byte escape sequence comes back as the single code 40; below, a lower-case letter
    // comes back in upper case and a carriage return as 13.
    EXPECT_EQ(display_.keyrequest(0), 40);
    Type("q");
    EXPECT_EQ(display_.keyrequest(0), 'Q');
    Type("\r");
    EXPECT_EQ(display_.keyrequest(0), 13);
    EXPECT_EQ(Shown(), "I344 Key Request\nI344 Key Request\nI344 Key Request\nI344 Key Request\n");
    EXPECT_TRUE(TerminalAsBefore());
}

TEST_F(Dialogs, MessagesAndDisplayLinesAreShownWithCardNumbersMasked) {
    // A 16-digit number shows its first six and last four digits with six stars between. info and
    // status return 0; the window calls return 1.
    EXPECT_EQ(cbs_.info("0|Card 4111111111111111", nullptr), 0);
    EXPECT_EQ(cbs_.status("Reading card", nullptr), 0);
    EXPECT_EQ(cbs_.status(nullptr, nullptr), 0);
    EXPECT_EQ(display_.openwindow(), 1);
    // The digits after '=' are masked too, "2512101" becoming seven stars while '?' stays; the
    // last argument, 9, is not printed.
    EXPECT_EQ(display_.displayline("Track ;4111111111111111=2512101?", 2, 5, 9), 1);
    EXPECT_EQ(display_.clearline(3), 1);
    EXPECT_EQ(display_.clearwindow(), 1);
    EXPECT_EQ(Shown(),
              "INFO: 0|Card 411111******1111\n"
              "STATUS: Reading card\n"
              "STATUS: \n"
              "I344 Open Window\n"
              "I344 Display Line: 2 Column: 5 Text: Track ;411111******1111=*******?\n"
              "I344 Clear line 3\n"
              "I344 Clear Window\n");
}

TEST_F(Dialogs, RecordsAreHandedOverByTheirAddressInDecimal) {
    // Reading the text back in base 10 must give the record's own address.
    const std::string text = ConsoleDialogs::AddressText(&cbs_);
    EXPECT_EQ(std::strtoull(text.c_str(), nullptr, 10), reinterpret_cast<unsigned long long>(&cbs_));
    EXPECT_EQ(cbs_.size, sizeof(DialogsCBs));
    EXPECT_EQ(display_.size, sizeof(DialogsI344CBs));
}

}  // namespace

namespace {

// The stop watch's view of the keyboard: a key counts once, not while a
// dialog holds the keyboard, and never from a file or pipe.
TEST(Keyboard, AKeyPressCountsOnlyFromTheKeyboardAndNotDuringADialog) {
    serialtest::Pty pty{serialtest::Pty::Line::Console};
    Keyboard keyboard(pty.slave());
    // The slave is held in the Keys console mode for the whole test, before any byte arrives.
    const platform::ConsoleMode keys(pty.slave(), platform::ConsoleMode::Kind::Keys);
    EXPECT_FALSE(keyboard.TakeKeyPress());
    pty.Write("k");
    // Waiting until the slave can read the byte keeps TakeKeyPress from racing the write.
    ASSERT_TRUE(pty.WaitSlaveInput());
    {
        // While a Turn holds the keyboard, a pending key is left for the dialog: TakeKeyPress
        // stays false and PollKey returns it in upper case.
        Keyboard::Turn dialog(keyboard, platform::ConsoleMode::Kind::Keys);
        EXPECT_FALSE(keyboard.TakeKeyPress());
        EXPECT_EQ(dialog.PollKey(std::chrono::milliseconds(0)), 'K');  // the dialog's key
    }
    pty.Write("s");
    ASSERT_TRUE(pty.WaitSlaveInput());
    // Once the Turn has ended the key counts, and taking it clears it, so the next call is false.
    EXPECT_TRUE(keyboard.TakeKeyPress());
    EXPECT_FALSE(keyboard.TakeKeyPress());

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "2\n", 2), 2);
    Keyboard piped(fds[0]);
    // Data waiting in a pipe is never a key press, yet a Lines turn still reads "2\n" from it as
    // the line "2".
    EXPECT_FALSE(piped.TakeKeyPress());
    EXPECT_EQ(Keyboard::Turn(piped, platform::ConsoleMode::Kind::Lines).ReadLine(), "2");
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
