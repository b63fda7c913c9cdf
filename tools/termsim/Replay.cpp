#include "Replay.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "TagBlock.h"
#include "TestCards.h"
#include "Text.h"

namespace termsim {
namespace {

using Kind = LogEntry::Kind;

constexpr int kDefaultExpectMillis = 10000;
constexpr char kEsc = '\x1B';

// Commands whose data is a tag block, masked by tag in the log.
constexpr std::string_view kTagCommands[] = {"SETTAGS:", "SEND_CARD:"};
constexpr std::string_view kCardBlock = "MF:DATA:";

std::size_t TagBlockStart(std::string_view payload) {
    for (const std::string_view prefix : kTagCommands)
        if (payload.starts_with(prefix)) return prefix.size();
    return std::string_view::npos;
}

enum class Form {
    Text,     // as it stands
    Pattern,  // '*' (what the log masked) matches any byte
    Digits,   // a pattern in which any digit matches any digit as well
};

// Bytes in the scenario's escapes. In a pattern the wildcards themselves
// stand for themselves.
std::string Escaped(std::string_view bytes, Form form = Form::Text) {
    const bool pattern = form != Form::Text;
    std::string out;
    for (const char c : bytes) {
        if (form == Form::Digits && c >= '0' && c <= '9') out += "[0-9]";
        else if (pattern && c == '*') out += '?';
        else if (pattern && (c == '?' || c == '[' || c == ']')) out += std::string("\\") + c;
        else if (c == '$') out += "\\$";
        else if (c == ' ') out += ' ';
        else out += Printable(std::string_view(&c, 1));
    }
    // The step's argument is trimmed: blanks at its ends are written \s.
    if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
    if (!out.empty() && out.back() == ' ') out.replace(out.size() - 1, 1, "\\s");
    return out;
}

// Scenario durations end at a day; a session that paused longer (a clock
// moved between two lines) is replayed with a day.
constexpr long long kLongestMillis = 24LL * 3600 * 1000;

std::string Duration(long long millis) {
    millis = std::min(millis, kLongestMillis);
    return millis % 1000 == 0 ? std::to_string(millis / 1000) + "s" : std::to_string(millis) + "ms";
}

// Where a frame's exact bytes come from: the log's line, or the trace's
// dump of the same frame.
class FrameBytes {
public:
    FrameBytes(const OperationLog& log, const std::vector<TraceFrame>* trace) : log_(log), trace_(trace) {}

    std::string Of(const LogEntry& e) {
        if (!trace_ || e.text.empty()) return e.text;  // an empty frame is not dumped
        const bool sent = e.kind == Kind::Sent;
        for (std::size_t i = next_; i < trace_->size(); ++i) {
            const TraceFrame& f = (*trace_)[i];
            if (f.sent != sent || std::llabs(f.seconds - e.millis / 1000) > 2 || !Agrees(e.text, f.bytes)) continue;
            next_ = i + 1;
            return Whole(e.text, f.bytes);
        }
        throw LogError(log_.origin, e.line,
                       "the trace holds no dump of this frame (a trace of the same session, at level 4 or more, "
                       "is needed)");
    }

private:
    // The log's line ends at the first zero byte; the dump goes on and
    // pads with zero bytes to a multiple of 16.
    static bool Agrees(const std::string& logged, const std::string& dumped) {
        return dumped.size() >= logged.size() && dumped.compare(0, logged.size(), logged) == 0 &&
               (dumped.size() == logged.size() || dumped[logged.size()] == '\0');
    }

    // The frame: the dump without its padding. Zero bytes at the very end
    // cannot be told from the padding, except in a tag block, whose last
    // value says how long it is.
    static std::string Whole(const std::string& logged, const std::string& dumped) {
        std::size_t end = dumped.size();
        while (end > logged.size() && dumped[end - 1] == '\0') --end;
        std::string frame = dumped.substr(0, end);
        const std::size_t block = TagBlockStart(frame);
        if (block == std::string::npos) return frame;
        TagCursor cursor(std::string_view(frame).substr(block));
        TagCursor::Value v;
        while (cursor.Next(v))
            if (!v.whole && block + v.offset + v.length <= dumped.size())
                frame.resize(block + v.offset + v.length, '\0');
        return frame;
    }

    const OperationLog& log_;
    const std::vector<TraceFrame>* trace_;
    std::size_t next_ = 0;
};

class Writer {
public:
    Writer(const OperationLog& log, const std::vector<TraceFrame>* trace, const ReplayOptions& options)
        : log_(log), options_(options), bytes_(log, trace) {
        for (const LogEntry& e : log.entries) {
            if (!leading_.empty()) break;
            leading_ = MaskedCardLeading(e.text);
        }
    }

    std::string Run() {
        const auto& entries = log_.entries;
        const auto start = std::find_if(entries.begin(), entries.end(),
                                        [](const LogEntry& e) { return e.kind == Kind::Sent || e.kind == Kind::Received; });
        if (start == entries.end())
            throw LogError(log_.origin, log_.lines, "the log holds no frame (no \"SEND -> \" or \"RECV <- \" line)");
        if (start->kind != Kind::Sent)
            throw LogError(log_.origin, start->line, "the first frame is not the cash register's start message");
        steps_.push_back("match " + StartPattern(bytes_.Of(*start)));
        anchor_ = start->millis;

        for (auto it = start + 1; it != entries.end(); ++it) {
            const LogEntry& e = *it;
            switch (e.kind) {
            case Kind::Sent:
                if (e.text != "NAK") Answer(e);
                break;
            case Kind::Received: {
                const bool cut = it + 1 != entries.end() && (it + 1)->kind == Kind::ShortFrame;
                Command(e, cut);
                break;
            }
            case Kind::Silence:
                ++silences_;
                break;
            case Kind::BadStart:
                Raw(e.millis, std::string(1, static_cast<char>(e.value)));
                // The cash register empties its input before it answers a
                // stray byte with NAK: what the terminal sends next waits
                // for that NAK, or it may be emptied away as well.
                if (it + 1 != entries.end() && (it + 1)->kind == Kind::Sent && (it + 1)->text == "NAK") {
                    steps_.push_back("nak expect");
                    steps_.push_back("expect NAK");
                    steps_.push_back("nak ignore");
                }
                break;
            case Kind::ShortLength:
                // The start byte and what came of the length, then silence.
                Raw(e.millis - options_.lineTimeoutMillis, "\x01" + std::string(e.value, '\0'));
                anchorWait_ = options_.lineTimeoutMillis;
                break;
            case Kind::ShortFrame:
            case Kind::Other:
                break;
            }
        }
        const long long silent = entries.back().millis - anchor_;
        if (silences_ > 0 && silent > options_.lineTimeoutMillis) {
            // The terminal fell silent at the end: it waits until the cash
            // register gives up and closes the line.
            const long long limit = (silent + log_.resolutionMillis + 5000 + 999) / 1000 * 1000;
            if (limit > ExpectLimit()) steps_.push_back("timeout " + Duration(limit));
            steps_.push_back("closed");
        } else if (!lastCommand_.empty() && lastCommand_ != "ENDTR") {
            // The line dropped before the terminal ended the operation.
            steps_.push_back("drop");
        }
        return Header() + Body();
    }

private:
    // The start message, with any amount: type, code, currency, amount, ...
    static std::string StartPattern(const std::string& start) {
        std::vector<std::string> fields{""};
        for (const char c : start) {
            if (c == kEsc) fields.emplace_back();
            else fields.back() += c;
        }
        std::string pattern;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) pattern += "\\e";
            pattern += fields.size() >= 4 && i == 3 ? "*" : Escaped(fields[i], Form::Pattern);
        }
        return pattern;
    }

    // The terminal's command. A frame that came short is sent as it came:
    // its header announces one byte more than follows.
    void Command(const LogEntry& e, bool cut) {
        const long long at = cut ? e.millis - options_.lineTimeoutMillis : e.millis;
        Pause(at);
        const std::string payload = WithTestData(Completed(bytes_.Of(e)));
        if (cut) {
            const std::size_t announced = payload.size() + 1;
            const std::string header{'\x01', static_cast<char>(announced >> 8 & 0xFF), static_cast<char>(announced & 0xFF)};
            steps_.push_back("send-raw " + Escaped(header + payload));
        } else {
            steps_.push_back(payload.empty() ? "send" : "send " + ToBankHost(payload));
        }
        if (payload.starts_with("WRITE:")) writeStep_[Channel(payload)] = steps_.size() - 1;
        command_ = lastCommand_ = payload;
        commandAt_ = at;
        anchor_ = at;
        anchorWait_ = cut ? options_.lineTimeoutMillis : 0;
    }

    // The cash register's answer to the last command.
    void Answer(const LogEntry& e) {
        const std::string answer = bytes_.Of(e);
        longestAnswer_ = std::max(longestAnswer_, e.millis - commandAt_);
        anchor_ = e.millis;
        silences_ = 0;
        if (command_.starts_with("READ:")) BankAnswer(answer);
        if (command_.starts_with("TIMESYNC:")) {
            // The date and time of the replay, not of the session.
            steps_.push_back("match " + Escaped(answer, Form::Digits));
        } else if (answer.find('*') != std::string::npos) {
            steps_.push_back("match " + Escaped(answer, Form::Pattern));
        } else {
            steps_.push_back(answer.empty() ? "expect" : "expect " + Escaped(answer));
        }
        command_.clear();
    }

    void Raw(long long at, const std::string& bytes) {
        Pause(at);
        steps_.push_back("send-raw " + Escaped(bytes));
        anchor_ = at;
    }

    // A pause of the terminal before it acts at `at`: kept when the cash
    // register noticed it (longer than its line time-out), never longer
    // than the log shows.
    void Pause(long long at) {
        const long long timeout = options_.lineTimeoutMillis;
        long long gap = at - anchor_;
        if (log_.resolutionMillis > 1) {
            // Whole seconds only: the NAKs the cash register sent tell the
            // pause best, within what the two time stamps allow.
            const long long told = silences_ * timeout + anchorWait_ + timeout / 2;
            gap = std::clamp(silences_ > 0 ? told : gap - log_.resolutionMillis, gap - log_.resolutionMillis,
                             gap + log_.resolutionMillis - 1);
        }
        silences_ = 0;
        anchorWait_ = 0;
        if (gap > timeout) steps_.push_back("wait " + Duration(gap));
    }

    // Card data the log masked becomes test card data.
    std::string WithTestData(const std::string& payload) const {
        const std::size_t block = TagBlockStart(payload);
        if (block != std::string::npos)
            return payload.substr(0, block) + WithTestCardTags(std::string_view(payload).substr(block), leading_);
        if (payload.starts_with(kCardBlock)) {
            std::string out = payload;
            std::replace(out.begin() + std::ptrdiff_t(kCardBlock.size()), out.end(), '*', '0');
            return out;
        }
        return WithTestCards(payload);
    }

    // The device channel of "WRITE:2:..." or "READ:2:...".
    static std::string Channel(const std::string& command) {
        const std::size_t colon = command.find(':');
        const std::size_t end = command.find(':', colon + 1);
        return command.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    }

    // The command as a step's text. "CONNECT:CH:ADDR:PORT": the host the
    // terminal reached through the cash register is played by termsim's
    // bank host.
    std::string ToBankHost(const std::string& payload) {
        const std::size_t channelEnd = payload.find(':', 8);
        const std::size_t portStart = payload.rfind(':');
        if (!payload.starts_with("CONNECT:") || channelEnd == std::string::npos || portStart <= channelEnd)
            return Escaped(payload);
        const std::string port = payload.substr(portStart + 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return Escaped(payload);
        bankChannels_[payload.substr(8, channelEnd - 8)] = true;
        return Escaped(payload.substr(0, channelEnd + 1)) + "${BANK_ADDR}:${BANK_PORT}";
    }

    // A tag block that the log cut at a zero byte: the zero byte and, to
    // end the tag it falls in, more zero bytes. The cash register then
    // reads the block as far as the log shows it, and logs it the same.
    static std::string Completed(std::string payload) {
        const std::size_t block = TagBlockStart(payload);
        if (block == std::string::npos) return payload;
        for (bool zeroAdded = false;;) {
            TagCursor cursor(std::string_view(payload).substr(block));
            TagCursor::Value v;
            std::size_t end = 0;
            bool whole = true;
            while (cursor.Next(v)) {
                whole = v.whole;
                end = v.offset + v.length;
            }
            const std::size_t size = payload.size() - block;
            if (whole && end == size) return payload;
            if (!zeroAdded || whole || end <= size) payload.push_back('\0');
            else payload.resize(block + end, '\0');
            zeroAdded = true;
        }
    }

    // "READ:CH:N" answered "CH:DATA": the bank host answers the request
    // written before it with DATA.
    void BankAnswer(const std::string& answer) {
        const std::string channel = Channel(command_);
        if (!bankChannels_.count(channel) || !answer.starts_with(channel + ":")) return;
        const std::string data = answer.substr(channel.size() + 1);
        if (data.empty()) return;
        const auto write = writeStep_.find(channel);
        const std::size_t at = write != writeStep_.end() ? write->second : steps_.size() - 1;
        steps_.insert(steps_.begin() + std::ptrdiff_t(at), "bank-reply " + Escaped(data));
        for (auto& [name, step] : writeStep_)
            if (step >= at) ++step;
        writeStep_.erase(channel);
    }

    // The limit of every expect: answers that took the cash register long
    // (an operator at a dialog) need more than the default.
    long long ExpectLimit() const {
        return std::max<long long>(kDefaultExpectMillis, (longestAnswer_ * 2 + 2000 + 999) / 1000 * 1000);
    }

    std::string Header() const {
        const std::string name = std::filesystem::path(log_.origin).filename().string();
        std::string h = "# replay-" + std::filesystem::path(log_.origin).stem().string() +
                        ": the terminal's side of the session that the operation log " + name + " records\n";
        h += "# Made by termsim --from-log from " + log_.origin + " (" + std::to_string(log_.lines) + " lines)";
        h += options_.traceOrigin.empty() ? ".\n" : ", with the frame bytes of the trace " + options_.traceOrigin + ".\n";
        h += "# The start message may carry any amount. Card data the log masked is replaced by\n"
             "# test card numbers of the same length and brand. Pauses of the terminal longer than\n"
             "# the cash register's TIMEOUT (" + std::to_string(options_.lineTimeoutMillis) +
             " ms) are kept as waits.\n";
        if (options_.traceOrigin.empty())
            h += "# Without the trace, each frame is what its log line shows: a frame's bytes from\n"
                 "# its first zero byte on are not in the log.\n";
        return h + "\n";
    }

    std::string Body() const {
        std::string body;
        if (ExpectLimit() > kDefaultExpectMillis) body += "timeout " + Duration(ExpectLimit()) + "\n";
        for (const std::string& step : steps_) body += step + "\n";
        return body;
    }

    const OperationLog& log_;
    const ReplayOptions& options_;
    FrameBytes bytes_;
    std::string leading_;  // leading digits of a card number the log shows masked
    std::vector<std::string> steps_;
    long long anchor_ = 0;  // when the terminal last acted or was answered
    int silences_ = 0;      // NAK-answered silences since then
    long long anchorWait_ = 0;  // the cash register's wait for the rest of a broken frame
    std::string command_;   // the command waiting for its answer
    std::string lastCommand_;
    long long commandAt_ = 0;
    long long longestAnswer_ = 0;
    std::map<std::string, bool> bankChannels_;
    std::map<std::string, std::size_t> writeStep_;
};

}  // namespace

std::string ScenarioFromLog(const OperationLog& log, const std::vector<TraceFrame>* trace,
                            const ReplayOptions& options) {
    return Writer(log, trace, options).Run();
}

}  // namespace termsim
