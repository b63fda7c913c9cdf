/*
 * Reads two kinds of text into records. ReadOperationLog turns an operation log into stamped
 * entries through LogParser, and ReadTraceFrames gathers the hex dumps of a trace into frames.
 * LogParser splits the lines and takes the stamp form from the first line, holding every later
 * line to it. It joins unstamped lines onto the entry before, classifies each entry, and after all
 * lines checks each entry for two lines run together. Any fault in an operation log is raised as
 * LogError with origin and line number, while the trace reader skips lines it does not recognise.
 */
#include "LogReading.h"

#include "Tlv.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>

namespace termsim {
namespace {

// The largest step forward allowed between two consecutive entries' stamps.
constexpr long long kDayMillis = 24LL * 3600 * 1000;
// Both labels are eight characters long, which Classify relies on when it cuts either one by
// kSendLabel's size.
constexpr std::string_view kSendLabel = "SEND -> ";
constexpr std::string_view kRecvLabel = "RECV <- ";
constexpr std::string_view kSilence = "ERROR: recive message: empty";
constexpr std::string_view kBadStart = "ERROR: recive message: first byte not 0x01: [0x";
constexpr std::string_view kShortLength = "ERROR: recive message: invalid length, must be [2]: [";
// "ОШИБКА! Нет ответа от пин-пада" as the log holds it (Windows-1251): the
// frame before it came shorter than its length said.
constexpr std::string_view kShortFrame =
    "\xCE\xD8\xC8\xC1\xCA\xC0! \xCD\xE5\xF2 \xEE\xF2\xE2\xE5\xF2\xE0 \xEE\xF2 \xEF\xE8\xED-\xEF\xE0\xE4\xE0";

bool Digits(std::string_view s, std::size_t from, std::size_t count) {
    // A range past the end counts as not digits, so callers may test fields of a short line before
    // checking its length.
    if (s.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

int Number(std::string_view s, std::size_t from, std::size_t count) {
    int n = 0;
    // Assumes Digits has already checked the range.
    for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (s[i] - '0');
    return n;
}

// Seconds of a local date and time, counted as if it were UTC: only
// differences and comparisons with the trace's local times matter.
std::optional<long long> WallSeconds(int year, int month, int day, int hour, int minute, int second) {
    // Only each field's range is checked, not the day against the month. A second of 60 is let
    // through.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return {};
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<long long>(timegm(&t));
}

// The three time-stamp forms of the log's lines.
enum class Stamp { Compact, Epoch, Plain };

struct Stamped {
    long long millis = 0;
    std::size_t length = 0;  // the stamp and the blank after it
};

// "20220418 071734.052 "
std::optional<Stamped> ReadCompact(std::string_view s) {
    // YYYYMMDD HHMMSS.mmm and a blank, 20 characters; the three millisecond digits are added to
    // the seconds times 1000.
    if (!Digits(s, 0, 8) || s.size() < 20 || s[8] != ' ' || !Digits(s, 9, 6) || s[15] != '.' || !Digits(s, 16, 3) ||
        s[19] != ' ')
        return {};
    const auto sec = WallSeconds(Number(s, 0, 4), Number(s, 4, 2), Number(s, 6, 2), Number(s, 9, 2),
                                 Number(s, 11, 2), Number(s, 13, 2));
    if (!sec) return {};
    return Stamped{*sec * 1000 + Number(s, 16, 3), 20};
}

// "2022/04/18 07:17:34 "
std::optional<Stamped> ReadPlain(std::string_view s) {
    // YYYY/MM/DD HH:MM:SS and a blank, also 20 characters, with whole seconds only.
    if (s.size() < 20 || !Digits(s, 0, 4) || s[4] != '/' || !Digits(s, 5, 2) || s[7] != '/' || !Digits(s, 8, 2) ||
        s[10] != ' ' || !Digits(s, 11, 2) || s[13] != ':' || !Digits(s, 14, 2) || s[16] != ':' ||
        !Digits(s, 17, 2) || s[19] != ' ')
        return {};
    const auto sec = WallSeconds(Number(s, 0, 4), Number(s, 5, 2), Number(s, 8, 2), Number(s, 11, 2),
                                 Number(s, 14, 2), Number(s, 17, 2));
    if (!sec) return {};
    return Stamped{*sec * 1000, 20};
}

// "1650266254052 ": milliseconds since 1970, turned into local wall time.
std::optional<Stamped> ReadEpoch(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
    // Needs 12 to 15 digits and then a blank; the n < size test keeps s[n] in range. A 13-digit
    // stamp gives length 14 and its last three digits as the milliseconds.
    if (n < 12 || n > 15 || n >= s.size() || s[n] != ' ') return {};
    const long long ms = std::stoll(std::string(s.substr(0, n)));
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // localtime_r gives the local wall time and timegm counts it back as if it were UTC. That
    // matches the seconds the other two forms produce.
    return Stamped{static_cast<long long>(timegm(&local)) * 1000 + ms % 1000, n + 1};
}

std::optional<Stamped> Read(Stamp form, std::string_view s) {
    switch (form) {
    case Stamp::Compact: return ReadCompact(s);
    case Stamp::Plain: return ReadPlain(s);
    case Stamp::Epoch: return ReadEpoch(s);
    }
    // Not reached for the three forms; it keeps every path returning a value.
    return {};
}

// Whether a line begins the way a stamp of this form does.
bool LooksStamped(Stamp form, std::string_view s) {
    switch (form) {
    // Looser than Read, testing only the leading characters, so a line whose stamp is damaged
    // further on still looks stamped.
    case Stamp::Compact: return Digits(s, 0, 8);
    case Stamp::Plain: return Digits(s, 0, 4) && s.size() > 4 && s[4] == '/';
    case Stamp::Epoch: return Digits(s, 0, 12);
    }
    return false;
}

bool HasFrameLabel(std::string_view s) {
    // Searched anywhere in the line, not only right after a stamp.
    return s.find(kSendLabel) != std::string_view::npos || s.find(kRecvLabel) != std::string_view::npos ||
           s.find("ERROR: ") != std::string_view::npos;
}

// The physical lines; a log written on Windows has CR LF at every end.
std::vector<std::string_view> Lines(std::string_view text, bool& cutAtEnd) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            // The last line had no line feed, so the file ends inside it.
            cutAtEnd = true;
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    cutAtEnd = false;
    // Whether lines end in CR is decided by the first line alone; then every line loses a final
    // CR. Text ending in a line feed yields no empty last line, and empty text yields no lines.
    if (!lines.empty() && !lines[0].empty() && lines[0].back() == '\r')
        for (auto& line : lines)
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return lines;
}

using Kind = LogEntry::Kind;

class LogParser {
public:
    LogParser(std::string_view text, std::string origin) : origin_(std::move(origin)) {
        lines_ = Lines(text, cutAtEnd_);
    }

    OperationLog Run() {
        OperationLog log;
        log.origin = origin_;
        log.lines = int(lines_.size());
        if (lines_.empty()) Fail(0, "the file is empty");
        if (cutAtEnd_) Fail(int(lines_.size()), "the line is cut short: the file ends inside it");
        // FormOf raises unless the first line reads as a stamp. So entries already holds one when
        // an unstamped line needs entries.back().
        const Stamp form = FormOf(lines_[0]);
        // Plain stamps carry no milliseconds, so times are only as fine as a second.
        log.resolutionMillis = form == Stamp::Plain ? 1000 : 1;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const int lineNo = int(i) + 1;
            const std::string_view line = lines_[i];
            const auto stamp = Read(form, line);
            if (!stamp) {
                // A line that begins like a stamp but holds no whole one was
                // garbled, unless it goes on with a frame's payload (a receipt
                // line may begin with a date or a number).
                const Kind before = log.entries.back().kind;
                if (LooksStamped(form, line) &&
                    (HasFrameLabel(line) || (before != Kind::Sent && before != Kind::Received)))
                    Fail(lineNo, "garbled time stamp");
                // A frame's payload may hold line feeds: the line goes on.
                log.entries.back().text.append("\n").append(line);
                continue;
            }
            // One operation runs minutes, not days: a stamp far ahead of the
            // one before was garbled. (Back in time is a clock set back.)
            if (!log.entries.empty() && stamp->millis > log.entries.back().millis + kDayMillis)
                Fail(lineNo, "garbled time stamp: more than a day after the line before");
            LogEntry entry;
            entry.line = lineNo;
            entry.millis = stamp->millis;
            entry.text = std::string(line.substr(stamp->length));
            // Classify runs before the push, so the last element of its before is the previous
            // line's entry.
            Classify(entry, log.entries);
            log.entries.push_back(std::move(entry));
        }
        // Runs over the finished entries, after continuation lines have been joined onto them.
        for (const LogEntry& e : log.entries) CheckWhole(form, e);
        return log;
    }

private:
    [[noreturn]] void Fail(int line, const std::string& message) const { throw LogError(origin_, line, message); }

    Stamp FormOf(std::string_view first) const {
        for (const Stamp form : {Stamp::Compact, Stamp::Plain, Stamp::Epoch})
            if (Read(form, first)) return form;
        Fail(1, "not a line of an operation log: it does not begin with a time stamp");
    }

    void Classify(LogEntry& e, const std::vector<LogEntry>& before) const {
        const std::string& m = e.text;
        if (m.starts_with(kSendLabel) || m.starts_with(kRecvLabel)) {
            e.kind = m.starts_with(kSendLabel) ? Kind::Sent : Kind::Received;
            // Cutting by kSendLabel's size serves both labels, as they are the same length.
            e.text.erase(0, kSendLabel.size());
        } else if (m.starts_with("SEND ") || m.starts_with("RECV ") || m.starts_with("SEND-") ||
                   m.starts_with("RECV<")) {
            // Near-misses of a label are taken as damaged. substr stops at the end when the text
            // is shorter than 12.
            Fail(e.line, "garbled frame line: \"" + m.substr(0, 12) + "\"");
        } else if (m == kSilence) {
            e.kind = Kind::Silence;
        } else if (m.starts_with(kBadStart)) {
            unsigned byte = 0;
            char close[3] = {};
            // The text must end in exactly two hex digits and a closing bracket. With "3A]" after
            // the prefix, byte becomes 58. %2[]] must match the bracket for sscanf to count two
            // conversions.
            if (m.size() != kBadStart.size() + 3 ||
                std::sscanf(m.c_str() + kBadStart.size(), "%2x%2[]]", &byte, close) != 2)
                Fail(e.line, "garbled line about a wrong first byte: \"" + m + "\"");
            e.kind = Kind::BadStart;
            e.value = byte;
        } else if (m.starts_with(kShortLength)) {
            const std::string_view rest = std::string_view(m).substr(kShortLength.size());
            // Only a given length of 0 or 1 is accepted, and value holds that digit.
            if (rest != "0]" && rest != "1]") Fail(e.line, "garbled line about a cut length: \"" + m + "\"");
            e.kind = Kind::ShortLength;
            e.value = unsigned(rest[0] - '0');
        } else if (m == kShortFrame) {
            if (before.empty() || before.back().kind != Kind::Received)
                Fail(e.line, "a frame came short, but the line before holds no received frame");
            // Text matching none of these keeps the kind the entry was made with.
            e.kind = Kind::ShortFrame;
        }
    }

    // Two lines run together (the end of one was cut away) show as a second
    // time stamp and frame label inside an entry.
    void CheckWhole(Stamp form, const LogEntry& e) const {
        const std::string& t = e.text;
        for (std::size_t at = 0; at < t.size(); ++at) {
            // Every digit is a possible start of a stamp in the file's form.
            if (!std::isdigit(static_cast<unsigned char>(t[at]))) continue;
            const std::string_view rest = std::string_view(t).substr(at);
            const auto stamp = Read(form, rest);
            if (!stamp) continue;
            const std::string_view after = rest.substr(stamp->length);
            if (after.starts_with(kSendLabel) || after.starts_with(kRecvLabel) || after.starts_with("ERROR: "))
                Fail(e.line + LinesBefore(t, at), "the line is cut short: the next line's time stamp follows in it");
        }
    }

    static int LinesBefore(const std::string& text, std::size_t at) {
        int n = 0;
        for (std::size_t i = 0; i < at; ++i) n += text[i] == '\n';
        return n;
    }

    std::string origin_;
    std::vector<std::string_view> lines_;
    bool cutAtEnd_ = false;
};

// "05/03/24 14:07:09 " at the start of a trace line.
std::optional<long long> TraceStamp(std::string_view s) {
    // DD/MM/YY HH:MM:SS and a blank, 18 characters; the year is taken as 2000 plus its two digits.
    if (s.size() < 18 || !Digits(s, 0, 2) || s[2] != '/' || !Digits(s, 3, 2) || s[5] != '/' || !Digits(s, 6, 2) ||
        s[8] != ' ' || !Digits(s, 9, 2) || s[11] != ':' || !Digits(s, 12, 2) || s[14] != ':' || !Digits(s, 15, 2) ||
        s[17] != ' ')
        return {};
    return WallSeconds(2000 + Number(s, 6, 2), Number(s, 3, 2), Number(s, 0, 2), Number(s, 9, 2),
                       Number(s, 12, 2), Number(s, 15, 2));
}

// The 16 bytes of one dump line ("... [DBG] 01 02 ... 10 ................"),
// or nothing when the line is not one.
std::optional<std::string> DumpPiece(std::string_view body) {
    constexpr std::string_view kDebug = " [DBG] ";
    // The body must be exactly the tag, then 47 characters of 16 blank-separated hex bytes, one
    // blank and a 16-character text column.
    if (!body.starts_with(kDebug) || body.size() != kDebug.size() + 47 + 1 + 16) return {};
    std::string bytes;
    try {
        // HexToBytes reports bad hex with TlvError, which here just means the line is no dump
        // line.
        bytes = HexToBytes(body.substr(kDebug.size(), 47));
    } catch (const TlvError&) {
        return {};
    }
    if (bytes.size() != 16) return {};
    if (body[kDebug.size() + 47] != ' ') return {};
    return bytes;
}

}  // namespace

LogError::LogError(const std::string& origin, int line, const std::string& message)
    : std::runtime_error(origin + ":" + std::to_string(line) + ": " + message), line_(line) {}

OperationLog ReadOperationLog(std::string_view text, const std::string& origin) {
    return LogParser(text, origin).Run();
}

std::vector<TraceFrame> ReadTraceFrames(std::string_view text) {
    bool cut = false;
    // A cut last line is read like any other here.
    const std::vector<std::string_view> lines = Lines(text, cut);
    std::vector<TraceFrame> frames;
    bool inDump = false, afterSend = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty()) {
            inDump = false;  // every dump ends with an empty line
            continue;
        }
        const auto seconds = TraceStamp(line);
        if (!seconds) continue;  // a line feed inside a traced text
        // Cutting at 17 keeps the blank after the stamp, which the " [DBG] " tag begins with.
        const std::string_view body = line.substr(17);
        if (const auto piece = DumpPiece(body)) {
            if (!inDump) {
                // A frame begins at a dump's first piece with that line's stamp and its 1-based
                // line number. It also records whether the stamped line just before the dump was a
                // SendMsg line.
                frames.push_back(TraceFrame{afterSend, *seconds, int(i) + 1, {}});
                inDump = true;
                afterSend = false;
            }
            // Later pieces of the same dump are appended to the frame begun at its first piece.
            frames.back().bytes += *piece;
            continue;
        }
        inDump = false;
        // Any other stamped line ends a dump and decides afterSend for the next one.
        afterSend = body.starts_with(" [DBG] SendMsg: ");
    }
    return frames;
}

}  // namespace termsim
