// The operations of one terminal: starting them (one at a time, once per
// idempotency key), their events, the operator dialogs waiting for the
// till's answer, cancelling, and settling what a killed gateway left open.
//
// Order of writes, so that no payment runs twice and none is lost:
// an operation is in the journal (synced) before the terminal is asked, and
// its result is in the journal before any client can hear it (events and
// reads come after the journal write).
//
// What a client hears is what the last-operation mark proves (see Till.cpp):
// "done" only for an operation the terminal ended; one it never began is
// "failed"; one it began and did not end is cancelled on the terminal at
// once, before another can start, and is "failed" (reversed) or "unknown".
//
// Thread model: HTTP handlers call in from many threads; the operation runs
// on a worker thread of its own, where the engine calls the dialogs back.
// One lock guards the live state; waits use its condition variable.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway/Journal.h"
#include "gateway/Metrics.h"
#include "gateway/Terminal.h"

namespace gateway {

using Json = nlohmann::json;

struct Event {
    long id = 0;
    std::string type;  // "state", "dialog", "dialog_closed", "progress", "receipt", "done"
    Json data;
};

class Till : private Operator {
public:
    Till(Journal& journal, Terminal& terminal, Metrics& metrics, int recent);
    ~Till() override;
    Till(const Till&) = delete;
    Till& operator=(const Till&) = delete;

    // Settles the operations an earlier run left open (see Till.cpp); call
    // before serving.
    void Recover();

    enum class Started { Created, Repeated, Busy, KeyReused, MarkOff };
    struct StartOutcome {
        Started kind;
        std::string id;  // the new or repeated operation, or the running one when busy
        std::string why;  // MarkOff: the setting and the file that switch the mark off
    };
    // request: the client's request as sent (compared on repeats).
    StartOutcome Start(const std::string& key, const Json& request, const OperationRequest& operation);

    std::optional<Json> Read(const std::string& id) const;
    Json Recent() const;

    // Events of the operation after the one numbered after, waiting up to
    // wait for the first; finished tells whether the last event was "done".
    // False when there is no such operation.
    bool Events(const std::string& id, long after, std::chrono::milliseconds wait, std::vector<Event>& out,
                bool& finished) const;

    enum class Answered { Ok, NoOperation, NoDialog, Invalid };
    // answer: {"choice": n} for a menu (n counts from 0), {"answer": true|false}
    // for a yes/no question, {"text": "..."} for an entry, or {"dismiss": true}.
    Answered Answer(const std::string& id, const std::string& dialog, const Json& answer, std::string& why);

    // Settling: the terminal is cancelling an operation it did not end; a
    // stop request now would cut that cancellation off.
    enum class Cancelled { Requested, NoOperation, NotRunning, Settling };
    Cancelled Cancel(const std::string& id);

    // Whether an operation runs (and which), and the last-operation mark.
    Json Status() const;

private:
    struct Dialog {
        std::string id;
        std::string kind;  // "menu", "yesno", "entry"
        Json shown;
        std::optional<Json> answer;
        bool closed = false;
    };
    struct Live {
        std::string id;
        std::vector<Event> events;
        bool finished = false;
        std::optional<Dialog> dialog;
        bool cancelRequested = false;
    };

    // Operator: the engine's dialogs, on the worker thread.
    int Menu(const std::string& title, const std::vector<std::string>& items, unsigned timeoutMs) override;
    int YesNo(const std::string& text, const std::string& title, unsigned timeoutMs) override;
    int Entry(const std::string& prompt, const std::string& initial, std::string& text, unsigned timeoutMs) override;
    void Show(const std::string& kind, const std::string& text) override;
    // Publishes the dialog and waits for its answer up to timeoutMs; none
    // when nobody answered.
    std::optional<Json> Ask(const std::string& kind, Json shown, unsigned timeoutMs);

    void Work(std::string id, OperationRequest request, std::chrono::steady_clock::time_point began,
              std::string before);
    // Has the terminal cancel its last operation, the operation id, as the
    // engine's guard would before the next one; records the cancellation
    // against it, first its start (in holdState), then its answer. Returns
    // the operation's state: failed when the cancellation was approved,
    // unknown otherwise. settlement holds what is known so far and gets the
    // rest.
    std::string CancelOnTerminal(const std::string& id, const std::string& holdState, Json& settlement);
    void Publish(Live& live, const std::string& type, Json data);  // with lock_ held
    Json View(const OperationRecord& record) const;
    std::string NewId();

    Journal& journal_;
    Terminal& terminal_;
    Metrics& metrics_;
    int recent_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<Live>> live_;  // operations of this run
    std::shared_ptr<Live> running_;
    std::thread worker_;
    long dialogs_ = 0;
    bool stopping_ = false;  // the gateway is stopping: what the terminal left open waits for the next start
    bool settling_ = false;  // the running operation is being cancelled on the terminal
};

// The result of an operation as clients see it (and as the journal keeps it).
Json ResultJson(const OperationResult& result);

// How far the terminal got with an operation, from the last-operation
// file's stamp before it was asked (the mark armed) and now.
enum class Reached { NeverBegan, Ended, Open };
Reached HowFar(const std::string& before, const std::string& now, bool open);

}  // namespace gateway
