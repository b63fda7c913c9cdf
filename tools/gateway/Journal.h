// The gateway's journal: every operation it was asked for, in SQLite (WAL,
// synchronous=FULL, so a committed write survives the process being killed
// and the machine losing power).
//
// An operation is written before the terminal is asked and its result before
// any client hears it; an idempotency key names one operation for good.
// Nothing here holds a card number in clear or track data: results and
// receipts arrive masked (Masking.h).
//
// Error model: every call raises std::runtime_error with SQLite's message
// when the database fails. Thread model: one connection, serialised by the
// object's own lock; any thread may call.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gateway {

// States of an operation.
namespace state {
inline constexpr const char* Running = "running";
inline constexpr const char* AwaitingOperator = "awaiting_operator";  // shown, never stored
inline constexpr const char* Done = "done";
inline constexpr const char* Failed = "failed";
inline constexpr const char* Unknown = "unknown";
}  // namespace state

struct OperationRecord {
    std::string id;
    std::string key;          // the client's Idempotency-Key
    std::string request;      // the request as JSON text
    std::string state = state::Running;
    int64_t createdMs = 0;    // wall clock, milliseconds since the epoch
    int64_t updatedMs = 0;
    std::string terminalMark; // the last-operation file as it was before the terminal was asked
    std::string result;       // JSON text, masked; empty until known
    std::string receipt;      // masked
    std::string settlement;   // JSON text: how an operation left unknown was settled
};

class Journal {
public:
    // The journal's files (the database and SQLite's -wal and -shm beside
    // it) are read and written by the gateway's user, read by its group,
    // whatever the umask; the folder the gateway makes for them likewise.
    static constexpr unsigned kFileMode = 0640;
    static constexpr unsigned kFolderMode = 0750;

    explicit Journal(const std::string& path);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Adds a new operation; false (nothing written) when its key is taken.
    bool Insert(const OperationRecord& record);
    std::optional<OperationRecord> Get(const std::string& id) const;
    std::optional<OperationRecord> ByKey(const std::string& key) const;
    // The newest first.
    std::vector<OperationRecord> Recent(int limit) const;
    // Operations in the given state, oldest first.
    std::vector<OperationRecord> InState(const std::string& state) const;

    // The terminal's word on an operation: its state, result, receipt and
    // (empty when there is none) how it was settled.
    void Finish(const std::string& id, const std::string& state, const std::string& result,
                const std::string& receipt, const std::string& settlement = "");
    // Every operation still running (the gateway ended without settling it)
    // becomes unknown; returns how many.
    int RunningToUnknown();
    // An operation being settled or settled: its state and how.
    void Settle(const std::string& id, const std::string& state, const std::string& settlement);

    static int64_t NowMs();

private:
    class Statement;
    void Exec(const std::string& sql);
    std::vector<OperationRecord> Select(const std::string& where, const std::string& argument, int limit) const;

    mutable std::mutex lock_;
    sqlite3* db_ = nullptr;
};

}  // namespace gateway
