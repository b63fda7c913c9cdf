#include "gateway/Till.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace gateway {
namespace {

// The operation number of the terminal's cancellation of its last operation:
// the one the engine's last-operation guard runs.
constexpr int kCancelLast = 2;

Json Parsed(const std::string& text) {
    if (text.empty()) return nullptr;
    return Json::parse(text, nullptr, false);
}

std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

Json ResultJson(const OperationResult& result) {
    Json tags = Json::object();
    for (const auto& [name, value] : result.tags) tags[name] = value;
    return {
        {"code", result.code},
        {"approved", result.code == 0},
        {"response_code", result.Tag("response_code")},
        {"text", result.Tag("text_message")},
        {"rrn", result.Tag("rrn")},
        {"auth_code", result.Tag("auth_code")},
        {"card", result.Tag("pan")},
        {"tags", tags},
    };
}

Reached HowFar(const std::string& before, const std::string& now, bool open) {
    if (open) return Reached::Open;
    // The mark still armed (255), or not touched at all: the terminal never
    // sent "BEGINTR:".
    if (now == before || now.rfind("255:", 0) == 0) return Reached::NeverBegan;
    return Reached::Ended;
}

Till::Till(Journal& journal, Terminal& terminal, Metrics& metrics, int recent)
    : journal_(journal), terminal_(terminal), metrics_(metrics), recent_(recent) {}

Till::~Till() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
        // Stopping the gateway cancels a running operation on the terminal
        // and waits for the terminal to end it. A cancellation the gateway
        // runs to settle an operation is left to finish.
        if (running_ && !settling_) {
            running_->cancelRequested = true;
            terminal_.Stop();
            if (running_->dialog) running_->dialog->closed = true;
        }
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

std::string Till::NewId() {
    static const char* digits = "0123456789abcdef";
    std::random_device random;
    std::string id = "op_";
    for (int i = 0; i < 20; ++i) id += digits[random() & 15];
    return id;
}

// What the terminal did with an operation, and settling what it left open.
//
// Each operation is journalled as running, with the last-operation file's
// stamp (its mark byte, size, modification time and inode) as it was just
// before the terminal was asked, the mark armed (0xFF). The engine rewrites
// that file when the terminal begins ("BEGINTR:", mark 1) and ends ("ENDTR",
// mark 0) an operation, so the stamp tells afterwards how far the terminal
// got (HowFar): still armed, it never began; closed again, it ended; open,
// it began and did not end. The response code alone proves none of this: a
// line that drops after the terminal stored an approving code leaves an
// operation the engine's guard reverses before the next one.
//
// When an operation returns (Work):
//
// - never began: "failed", nothing to reverse;
// - ended: "done", approved when the code is 0;
// - began and did not end (a drop after "BEGINTR:", a drop or silence after
//   "STORERC:", whatever code Run gave): while the operation still holds
//   the terminal, the gateway runs the cancellation of the terminal's last
//   operation (operation 2, the one the engine's guard would run at the
//   start of the next operation, CANCEL_LAST_OP_AUTO) through
//   CancelOnTerminal, the same as at a start below: approved, "failed" with
//   the reversal in "settlement"; any other answer, "unknown" for a person.
//   When the gateway is stopping, the operation stays running in the
//   journal and the next start settles it.
//
// Where the gateway can be killed, and what the next start finds (Recover):
//
// 1. Before the journal write commits: no row, nothing asked of the
//    terminal. The client's retry with its key starts the operation anew.
// 2. After the journal write, before the terminal began the operation: the
//    row is running, the mark still armed. Nothing was charged: the
//    operation is settled as failed, the terminal untouched (cancelling
//    "the last operation" here would reverse the operation before it, which
//    the client was told about).
// 3. After "BEGINTR:", before "ENDTR": the row is running, the mark is 1.
//    The engine's last-operation guard would cancel it at the start of the
//    next operation; the gateway runs that same cancellation now, before
//    any client can start another payment, and records its answer.
// 4. After "ENDTR", before the result is journalled: the row is running,
//    the mark is 0 but the stamp changed. The terminal finished the
//    operation and maybe approved it, but no client heard; the mark no
//    longer says so, so the guard would not act: the gateway cancels it
//    through the same cancellation of the terminal's last operation.
// 5. After the result is journalled: the row is done or failed; a retry
//    with the key returns it. Clients only hear results from here on.
// 6. During a settlement (3, 4, or the live one above): the cancellation's
//    own stamp is journalled first; a later start that finds the stamp
//    changed again and the mark closed knows the cancellation ran to its
//    end and records that; with the mark still open it runs the
//    cancellation once more.
//
// A cancellation with response code 0 turns the operation into failed
// (reversed); any other answer leaves it unknown, with the answer recorded,
// for a person to look at: the gateway never guesses a payment away.
std::string Till::CancelOnTerminal(const std::string& id, const std::string& holdState, Json& settlement) {
    settlement["action"] = "cancel";
    settlement["open"] = terminal_.LastOperationOpen();
    settlement["cancel_stamp"] = terminal_.LastOperationStamp();
    journal_.Settle(id, holdState, Dump(settlement));

    // The cancellation asks nobody: the gateway sets CANCEL_LAST_OP_AUTO.
    class Nobody : public Operator {
        int Menu(const std::string&, const std::vector<std::string>&, unsigned) override { return -1; }
        int YesNo(const std::string&, const std::string&, unsigned) override { return 0; }
        int Entry(const std::string&, const std::string&, std::string&, unsigned) override { return -1; }
        void Show(const std::string&, const std::string&) override {}
    } nobody;
    OperationRequest cancel;
    cancel.operation = kCancelLast;
    OperationResult result;
    try {
        result = terminal_.Run(cancel, nobody);
    } catch (const std::exception& e) {
        result.code = -1;
        result.tags.emplace_back("text_message", e.what());
    }
    settlement["cancellation"] = ResultJson(result);
    settlement["open_after"] = terminal_.LastOperationOpen();
    settlement["decided"] = true;
    const bool reversed = result.code == 0;
    const std::string final = reversed ? state::Failed : state::Unknown;
    journal_.Settle(id, final, Dump(settlement));
    std::fprintf(stderr, "orvan-gateway: %s: the terminal's cancellation gave %d: %s\n", id.c_str(), result.code,
                 reversed ? "reversed" : "unknown, to be checked by a person");
    return final;
}

void Till::Recover() {
    journal_.RunningToUnknown();
    for (const auto& record : journal_.InState(state::Unknown)) {
        const Json previous = Parsed(record.settlement);
        if (previous.is_object() && previous.contains("decided")) continue;
        const std::string now = terminal_.LastOperationStamp();
        const bool open = terminal_.LastOperationOpen();
        Json settlement = {{"found_stamp", now}};
        // Settled without asking the terminal.
        const auto decide = [&](const char* action, const char* note, const char* metric) {
            settlement["action"] = action;
            settlement["note"] = note;
            settlement["decided"] = true;
            journal_.Settle(record.id, state::Failed, Dump(settlement));
            metrics_.Settled(metric);
            std::fprintf(stderr, "orvan-gateway: %s: left open by an earlier run: %s\n", record.id.c_str(), note);
        };

        if (previous.is_object() && previous.contains("cancel_stamp")) {
            // A cancellation was under way when the gateway stopped.
            if (now != previous["cancel_stamp"] && !open) {
                decide("cancelled", "the cancellation ended on the terminal before its answer was recorded", "reversed");
                continue;
            }
        } else if (HowFar(record.terminalMark, now, open) == Reached::NeverBegan) {
            decide("none", "the terminal never began the operation", "error");
            continue;
        }
        settlement["note"] = open ? "left open by an earlier run: the terminal began the operation and did not end it"
                                  : "left open by an earlier run: the terminal ended the operation before its "
                                    "result was journalled";
        const std::string final = CancelOnTerminal(record.id, state::Unknown, settlement);
        metrics_.Settled(final == state::Failed ? "reversed" : "unknown");
    }
}

Till::StartOutcome Till::Start(const std::string& key, const Json& request, const OperationRequest& operation) {
    std::unique_lock guard(lock_);
    if (const auto existing = journal_.ByKey(key)) {
        if (Parsed(existing->request) != request) return {Started::KeyReused, existing->id, {}};
        return {Started::Repeated, existing->id, {}};
    }
    if (running_) return {Started::Busy, running_->id, {}};
    // Without the mark nothing would prove what the terminal did.
    if (const auto off = terminal_.MarkSwitchedOffBy())
        return {Started::MarkOff, {}, *off + " in " + terminal_.SettingsFile()};
    if (worker_.joinable()) worker_.join();  // the last one has finished: running_ is empty

    OperationRecord record;
    record.id = NewId();
    record.key = key;
    record.request = Dump(request);
    record.createdMs = record.updatedMs = Journal::NowMs();
    // Armed, the mark proves afterwards whether the terminal began it.
    if (!terminal_.ArmLastOperation())
        std::fprintf(stderr, "orvan-gateway: %s: the last-operation mark is %s\n", record.id.c_str(),
                     terminal_.LastOperationOpen() ? "open: the engine cancels that operation first"
                                                   : "not armed: it cannot be written");
    record.terminalMark = terminal_.LastOperationStamp();
    if (!journal_.Insert(record)) {
        // The same key came in at the same moment: the other one won.
        const auto winner = journal_.ByKey(key);
        return {Started::Repeated, winner ? winner->id : std::string(), {}};
    }
    auto live = std::make_shared<Live>();
    live->id = record.id;
    live_[record.id] = live;
    running_ = live;
    Publish(*live, "state", {{"state", state::Running}});
    std::fprintf(stderr, "orvan-gateway: %s: operation %d started\n", record.id.c_str(), operation.operation);
    worker_ = std::thread(&Till::Work, this, record.id, operation, std::chrono::steady_clock::now(),
                          record.terminalMark);
    return {Started::Created, record.id, {}};
}

void Till::Work(std::string id, OperationRequest request, std::chrono::steady_clock::time_point began,
                std::string before) {
    OperationResult result;
    try {
        result = terminal_.Run(request, *this);
    } catch (const std::exception& e) {
        result.code = -1;
        result.tags.emplace_back("text_message", e.what());
    }
    const std::string after = terminal_.LastOperationStamp();
    const Reached reached = HowFar(before, after, terminal_.LastOperationOpen());
    Json json = ResultJson(result);
    // Approved only what the terminal ended.
    if (reached != Reached::Ended) json["approved"] = false;

    // The journal first: from here on a repeat or a restart finds the result.
    // Under the lock, so that a client that read the result can start the
    // next operation at once.
    std::unique_lock guard(lock_);
    auto live = live_[id];
    std::string finalState = state::Done;
    std::string label = result.code == 0 ? "approved" : result.code > 0 ? "declined" : "error";
    Json settlement;
    if (reached == Reached::Open && stopping_) {
        journal_.Finish(id, state::Running, Dump(json), result.receipt);
        std::fprintf(stderr,
                     "orvan-gateway: %s: the terminal did not end the operation (result %d) and the gateway is "
                     "stopping: the next start settles it\n",
                     id.c_str(), result.code);
        live->finished = true;
        running_.reset();
        return;
    }
    if (reached == Reached::Open) {
        // Settled while the operation still holds the terminal: no other
        // operation starts before the cancellation has answered.
        journal_.Finish(id, state::Running, Dump(json), result.receipt);
        std::fprintf(stderr, "orvan-gateway: %s: the terminal did not end the operation (result %d): cancelling it\n",
                     id.c_str(), result.code);
        Publish(*live, "progress",
                {{"kind", "settle"}, {"text", "the terminal did not end the operation: it is asked to cancel it"}});
        settling_ = true;
        guard.unlock();
        settlement = {{"found_stamp", after}, {"note", "the terminal began the operation and did not end it"}};
        finalState = CancelOnTerminal(id, state::Running, settlement);
        guard.lock();
        settling_ = false;
        label = finalState == state::Failed ? "reversed" : "unknown";
    } else if (reached == Reached::NeverBegan) {
        finalState = state::Failed;
        label = "error";
        settlement = {{"action", "none"}, {"note", "the terminal never began the operation"}, {"decided", true}};
        journal_.Finish(id, finalState, Dump(json), result.receipt, Dump(settlement));
    } else {
        journal_.Finish(id, finalState, Dump(json), result.receipt);
    }
    std::fprintf(stderr, "orvan-gateway: %s: %s, result %d, response code \"%s\"\n", id.c_str(), finalState.c_str(),
                 result.code, result.Tag("response_code").c_str());
    metrics_.Operation(label, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());

    if (!result.receipt.empty()) {
        Json lines = Json::array();
        std::string line;
        for (char c : result.receipt + "\n") {
            if (c == '\r') continue;
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        if (!lines.empty() && lines.back() == "") lines.erase(lines.size() - 1);
        Publish(*live, "receipt", {{"lines", lines}});
    }
    live->finished = true;
    Json done = {{"state", finalState}, {"result", json}};
    if (!settlement.is_null()) done["settlement"] = settlement;
    Publish(*live, "done", done);
    running_.reset();
}

void Till::Publish(Live& live, const std::string& type, Json data) {
    live.events.push_back({long(live.events.size()) + 1, type, std::move(data)});
    changed_.notify_all();
}

std::optional<Json> Till::Ask(const std::string& kind, Json shown, unsigned timeoutMs) {
    std::unique_lock guard(lock_);
    auto live = running_;
    if (!live || live->cancelRequested) return std::nullopt;
    Dialog dialog;
    dialog.id = "d" + std::to_string(++dialogs_);
    dialog.kind = kind;
    shown["id"] = dialog.id;
    shown["kind"] = kind;
    shown["timeout_ms"] = timeoutMs;
    dialog.shown = shown;
    live->dialog = dialog;
    Publish(*live, "dialog", shown);
    // The terminal waits for this answer: never longer than the dialog's own limit.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    changed_.wait_until(guard, limit, [&] { return live->dialog->answer || live->dialog->closed; });
    std::optional<Json> answer = live->dialog->answer;
    const bool answered = answer.has_value();
    live->dialog.reset();
    Publish(*live, "dialog_closed", {{"id", shown["id"]}, {"answered", answered}});
    metrics_.Dialog(answered);
    return answer;
}

int Till::Menu(const std::string& title, const std::vector<std::string>& items, unsigned timeoutMs) {
    const auto answer = Ask("menu", {{"title", title}, {"items", items}}, timeoutMs);
    if (!answer || !answer->contains("choice")) return -1;
    return (*answer)["choice"].get<int>() + 1;
}

int Till::YesNo(const std::string& text, const std::string& title, unsigned timeoutMs) {
    const auto answer = Ask("yesno", {{"title", title}, {"text", text}}, timeoutMs);
    if (!answer || !answer->contains("answer")) return 0;
    return (*answer)["answer"].get<bool>() ? 1 : 0;
}

int Till::Entry(const std::string& prompt, const std::string& initial, std::string& text, unsigned timeoutMs) {
    const auto answer = Ask("entry", {{"prompt", prompt}, {"initial", initial}}, timeoutMs);
    if (!answer || !answer->contains("text")) return -1;
    text = (*answer)["text"].get<std::string>();
    return 0;  // an entered text, as every dialogs library answers it
}

void Till::Show(const std::string& kind, const std::string& text) {
    const std::lock_guard guard(lock_);
    if (running_) Publish(*running_, "progress", {{"kind", kind}, {"text", text}});
}

Till::Answered Till::Answer(const std::string& id, const std::string& dialog, const Json& answer, std::string& why) {
    const std::lock_guard guard(lock_);
    if (!running_ || running_->id != id) {
        why = "the operation is not running";
        return live_.count(id) || journal_.Get(id) ? Answered::NoDialog : Answered::NoOperation;
    }
    // A dialog a cancel has closed takes no answer any more, though its
    // wait may not have woken yet.
    if (!running_->dialog || running_->dialog->id != dialog || running_->dialog->answer ||
        running_->dialog->closed) {
        why = "no such dialog is waiting";
        return Answered::NoDialog;
    }
    Dialog& d = *running_->dialog;
    if (answer.contains("dismiss") && answer["dismiss"] == true) {
        d.closed = true;
    } else if (d.kind == "menu") {
        const auto& choice = answer.contains("choice") ? answer["choice"] : Json();
        if (!choice.is_number_unsigned() || choice.get<std::uint64_t>() >= d.shown["items"].size()) {
            why = "choice: an item's position counting from 0 is needed";
            return Answered::Invalid;
        }
        d.answer = Json{{"choice", choice}};
    } else if (d.kind == "yesno") {
        if (!answer.contains("answer") || !answer["answer"].is_boolean()) {
            why = "answer: true or false is needed";
            return Answered::Invalid;
        }
        d.answer = Json{{"answer", answer["answer"]}};
    } else {
        if (!answer.contains("text") || !answer["text"].is_string() || answer["text"].get<std::string>().size() > 99) {
            why = "text: a string of at most 99 bytes is needed";
            return Answered::Invalid;
        }
        d.answer = Json{{"text", answer["text"]}};
    }
    changed_.notify_all();
    return Answered::Ok;
}

Till::Cancelled Till::Cancel(const std::string& id) {
    {
        const std::lock_guard guard(lock_);
        if (!running_ || running_->id != id)
            return live_.count(id) || journal_.Get(id) ? Cancelled::NotRunning : Cancelled::NoOperation;
        if (settling_) return Cancelled::Settling;
        running_->cancelRequested = true;
        // The stop request first: the terminal asks for it as soon as the
        // dialog below has its answer.
        terminal_.Stop();
        if (running_->dialog) running_->dialog->closed = true;
        Publish(*running_, "progress", {{"kind", "cancel"}, {"text", "cancel requested"}});
    }
    changed_.notify_all();
    return Cancelled::Requested;
}

Json Till::View(const OperationRecord& record) const {
    Json view = {
        {"id", record.id},
        {"state", record.state},
        {"created_ms", record.createdMs},
        {"updated_ms", record.updatedMs},
        {"request", Parsed(record.request)},
        {"result", Parsed(record.result)},
        {"receipt", record.receipt},
    };
    if (!record.settlement.empty()) view["settlement"] = Parsed(record.settlement);
    return view;
}

std::optional<Json> Till::Read(const std::string& id) const {
    const auto record = journal_.Get(id);
    if (!record) return std::nullopt;
    Json view = View(*record);
    const std::lock_guard guard(lock_);
    if (running_ && running_->id == id && running_->dialog) {
        view["state"] = state::AwaitingOperator;
        view["dialog"] = running_->dialog->shown;
    }
    return view;
}

Json Till::Recent() const {
    Json list = Json::array();
    for (const auto& record : journal_.Recent(recent_)) list.push_back(View(record));
    return {{"operations", list}};
}

bool Till::Events(const std::string& id, long after, std::chrono::milliseconds wait, std::vector<Event>& out,
                  bool& finished) const {
    std::unique_lock guard(lock_);
    const auto found = live_.find(id);
    if (found == live_.end()) {
        // An operation of an earlier run: its outcome as one event.
        guard.unlock();
        const auto view = Read(id);
        if (!view) return false;
        finished = (*view)["state"] != state::Running;
        Json data = {{"state", (*view)["state"]}, {"result", (*view)["result"]}};
        if (view->contains("settlement")) data["settlement"] = (*view)["settlement"];
        if (after < 1) out.push_back({1, finished ? "done" : "state", data});
        return true;
    }
    const auto live = found->second;
    changed_.wait_for(guard, wait, [&] { return long(live->events.size()) > after; });
    for (const auto& event : live->events)
        if (event.id > after) out.push_back(event);
    finished = live->finished;
    return true;
}

Json Till::Status() const {
    const std::lock_guard guard(lock_);
    Json status = Json::object();
    status["busy"] = running_ != nullptr;
    status["running"] = running_ ? Json(running_->id) : Json(nullptr);
    status["last_operation_open"] = terminal_.LastOperationOpen();
    return status;
}

}  // namespace gateway
