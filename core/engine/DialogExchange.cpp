// The terminal's own data-entry dialog, whose title and limits the caller
// chooses in tags before the operation, and the mirror of the terminal's
// display and keypad in the display window of the dialog front end.
#include <algorithm>
#include <climits>
#include <exception>
#include <string>

#include "dialogs/Dialog.h"
#include "engine/DialogExchange.h"
#include "engine/Terminal.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "protocol/LogMask.h"
#include "protocol/Tags.h"
#include "ri/Exception.h"
#include "ri/Conv.h"
#include "ri/Format.h"
#include "ri/Texts.h"

namespace {

// ---- Data-entry dialog on the terminal -------------------------------------

constexpr int kDefaultFormat = 4;
constexpr int kDefaultMinLength = 0;
// The terminal's entry field holds no more than this many characters.
constexpr int kMaxLength = 32;

// A tag's text as a number. The terminal reads 32-bit values, so a number
// beyond them is held at the nearest limit rather than wrapped.
int TagNumber(const std::string& text) {
    return int(std::clamp<long>(ri::Conv::String::ToInt(text), INT_MIN, INT_MAX));
}

// ---- Display emulation -----------------------------------------------------

constexpr char kEsc = '\x1b';
// In an extended sequence this byte makes the next one stand for itself
// minus 0x80, so that ESC and the escape itself can appear as data.
constexpr char kByteEscape = '\x10';

// Record codes of the display stream (byte 1 of a record).
enum RecordCode : unsigned char {
    kProcessing = 0x04,
    kClearLine = 0x05,
    kWriteLine = 0x08,
    kKeyRequest = 0x0A,
    kHostMessage = 0x13,
    kExtended = 0x78,
};

constexpr std::size_t kLineWidth = 16;
constexpr std::size_t kWriteLineRecord = 3 + kLineWidth;

// Sent to the terminal at once when the stream asks for it.
const std::string kHostMessageText = std::string("\x0c") + "HSCL33WW0400";

// Pixels of the extended sequence's positions per display line and column.
constexpr int kLinePixels = 16;
constexpr int kColumnPixels = 8;

// A line number of a record: its byte as a signed value, counted from '0'.
int LineNumber(char byte) { return static_cast<signed char>(byte) - '0'; }

// Takes count bytes, or what is left, off the front of the buffer.
void Drop(std::string& buffer, std::size_t count) { buffer.erase(0, std::min(count, buffer.size())); }

}  // namespace

int DialogExchange::DialogRequest(const std::string&) {
    std::string title = ri::Texts::DialogRequestTitle;
    int format = kDefaultFormat;
    int minLength = kDefaultMinLength;
    int maxLength = kMaxLength;

    if (const std::string text = tags_->Get("DIALOGRQ_TITLE", Tags::TAG_RAW); !text.empty()) title = text;
    // The meaning of the format codes is the terminal's; only the last digit
    // goes, keeping the sign.
    if (const std::string text = tags_->Get("DIALOGRQ_FORMAT", Tags::TAG_RAW); !text.empty())
        format = TagNumber(text) % 10;
    if (const std::string text = tags_->Get("DIALOGRQ_MIN_LENGTH", Tags::TAG_RAW); !text.empty())
        minLength = std::min(TagNumber(text), kMaxLength);
    if (const std::string text = tags_->Get("DIALOGRQ_MAX_LENGTH", Tags::TAG_RAW); !text.empty())
        maxLength = std::min(TagNumber(text), kMaxLength);

    terminal_.SendMsg(title + kEsc + ri::Format("%d", format) + kEsc + ri::Format("%d", minLength) + kEsc +
            ri::Format("%d", maxLength));
    return 0;
}

int DialogExchange::DialogResponse(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "DialogResponse: ", payload, LogMask::Text);
    tags_->Add("DIALOGRQ_RESPONSE", payload, 0, Tags::TAG_RAW);
    storeCode_(0);
    return terminal_.SendOk();
}

char DialogExchange::Hal__mmi_emul_x78_get_Byte(std::string* stream) {
    if (stream->empty()) throw ri::Exception("I344: extended sequence cut short");
    const char byte = stream->front();
    stream->erase(0, 1);
    if (byte != kByteEscape) return byte;
    if (stream->empty()) throw ri::Exception("I344: extended sequence cut short after an escape");
    const char escaped = static_cast<char>(static_cast<unsigned char>(stream->front()) - 0x80);
    stream->erase(0, 1);
    return escaped;
}

std::string DialogExchange::Adv_disp(const std::string& stream) {
    std::string rest = stream;
    signed char horizontal = 0;
    signed char vertical = 0;
    while (!rest.empty() && rest.front() == kEsc) {
        if (rest.size() < 2) throw ri::Exception("I344: extended sequence ends in ESC");
        const char command = rest[1];
        if (command != '2' && command != '4' && command != '6') {
            // Not a sequence of the display: the rest of the stream starts here.
            rest.erase(0, 1);
            return rest;
        }
        rest.erase(0, 2);
        switch (command) {
            case '2':
                horizontal = static_cast<signed char>(Hal__mmi_emul_x78_get_Byte(&rest));
                vertical = static_cast<signed char>(Hal__mmi_emul_x78_get_Byte(&rest));
                break;
            case '4': {
                const int flag = Hal__mmi_emul_x78_get_Byte(&rest) == '4' ? 1 : 0;
                const std::string text = rest.substr(0, kLineWidth);
                Drop(rest, kLineWidth);
                dialog_.I344PrintLine(vertical / kLinePixels, horizontal / kColumnPixels, text, flag);
                break;
            }
            default:
                // Five bytes the emulated display has no use for.
                for (int i = 0; i < 5; ++i) Hal__mmi_emul_x78_get_Byte(&rest);
                break;
        }
    }
    return rest;
}

int DialogExchange::I344Process(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "I344Process: ", payload, LogMask::Printable);
    std::string buffer = payload;
    std::string reply;
    bool redrawPending = true;
    bool firstProcessing = true;

    // Whatever stops the stream (a record cut short, a failure of the display
    // window) ends the command where it stands; the terminal still gets its
    // one reply.
    try {
        dialog_.I344Open();
        while (!buffer.empty()) {
            if (buffer.size() < 2) throw ri::Exception("I344: record cut short");
            switch (static_cast<unsigned char>(buffer[1])) {
                case kProcessing:
                    if (firstProcessing) {
                        dialog_.I344Close();
                        dialog_.StatusReportConst(ri::Texts::DisplayProcessing.c_str());
                        firstProcessing = false;
                    }
                    Drop(buffer, 2);
                    break;
                case kClearLine:
                    if (buffer.size() >= 3) dialog_.I344PrintLine(LineNumber(buffer[2]), std::string(kLineWidth, ' '));
                    Drop(buffer, 3);
                    break;
                case kWriteLine:
                    if (buffer.size() >= kWriteLineRecord)
                        dialog_.I344PrintLine(LineNumber(buffer[2]), buffer.substr(3, kLineWidth));
                    Drop(buffer, kWriteLineRecord);
                    break;
                case kKeyRequest:
                    log_.Write("0xA");
                    dialog_.I344Redraw();
                    reply = dialog_.GetPOKey();
                    redrawPending = false;
                    Drop(buffer, 2);
                    break;
                case kHostMessage:
                    terminal_.SendMsg(kHostMessageText);
                    reply.clear();
                    Drop(buffer, 2);
                    break;
                case kExtended:
                    dialog_.I344Open();
                    reply.clear();
                    buffer = Adv_disp(buffer.substr(2));
                    break;
                default:
                    // Not a record: look for one a byte further on.
                    reply.clear();
                    Drop(buffer, 1);
                    break;
            }
        }
    } catch (const std::exception& e) {
        trace_->Warning("I344Process: %s", e.what());
    } catch (...) {
        trace_->Warning("I344Process: stopped by an exception");
    }

    try {
        if (redrawPending) dialog_.I344Redraw();
    } catch (...) {
        trace_->Warning("I344Process: redraw failed");
    }
    terminal_.SendMsg(reply, true);
    log_.Write("I344 PROCESS END");
    return 0;
}
