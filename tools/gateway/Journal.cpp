/*
 * Keeps one SQLite row per requested operation and changes it through short prepared statements.
 * The constructor sets file modes, opens the database in WAL mode and creates the table and index.
 * After that, Insert adds rows; Finish, Settle and RunningToUnknown rewrite state columns; and
 * Get, ByKey, Recent and InState read rows through the shared Select. Every call that runs a
 * statement holds lock_ for that statement's whole life. Statement is a scoped wrapper: its Bind
 * calls fill placeholders left to right, and its failures raise std::runtime_error carrying
 * SQLite's message.
 */
#include "gateway/Journal.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "platform/FileAccess.h"
#include "platform/FileReplace.h"

namespace gateway {

// One prepared statement, finalised when it goes out of scope.
class Journal::Statement {
public:
    // A prepare failure throws from the constructor, so the destructor never runs for that object.
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) Fail("prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Each Bind takes the next placeholder, ?1 first, so the order of calls must match the order
    // of the question marks. SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go
    // away before the step.
    Statement& Bind(const std::string& text) {
        if (sqlite3_bind_text(stmt_, ++bound_, text.data(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            Fail("bind");
        return *this;
    }
    Statement& Bind(int64_t number) {
        if (sqlite3_bind_int64(stmt_, ++bound_, number) != SQLITE_OK) Fail("bind");
        return *this;
    }
    // True while a row is there.
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Fail("step");
        return false;
    }
    // Runs a statement that returns no rows; the result code of the step.
    int Run() {
        // A constraint clash is returned rather than raised, so Insert can report a taken id or
        // key as false. Any other code besides SQLITE_DONE throws.
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_DONE && rc != SQLITE_CONSTRAINT) Fail("step");
        return rc;
    }
    std::string Text(int column) const {
        // A NULL column reads as an empty string. The byte count is taken after the text, so it
        // measures that same text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text, std::size_t(sqlite3_column_bytes(stmt_, column))) : std::string();
    }
    int64_t Number(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    [[noreturn]] void Fail(const char* what) const {
        throw std::runtime_error(std::string("journal: ") + what + ": " + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int bound_ = 0;
};

namespace {

// This order fixes both the column numbers Row reads and the order in which Insert binds its
// placeholders. A column moved here must move in both.
constexpr const char* kColumns =
    "id, idem_key, request, state, created_ms, updated_ms, terminal_mark, result, receipt, settlement";

// Column indices follow kColumns, so index 4 is created_ms and index 6 is terminal_mark.
OperationRecord Row(const auto& statement) {
    OperationRecord r;
    r.id = statement.Text(0);
    r.key = statement.Text(1);
    r.request = statement.Text(2);
    r.state = statement.Text(3);
    r.createdMs = statement.Number(4);
    r.updatedMs = statement.Number(5);
    r.terminalMark = statement.Text(6);
    r.result = statement.Text(7);
    r.receipt = statement.Text(8);
    r.settlement = statement.Text(9);
    return r;
}

}  // namespace

Journal::Journal(const std::string& path) {
    // SQLite makes the database with the umask applied, and its -wal and
    // -shm files with the database's mode: the database is made first, with
    // its mode, and what an earlier run left is given it.
    if (!platform::SetFileModeExactly(path, kFileMode, true))
        throw std::runtime_error("journal " + path + ": " + platform::ErrorText(errno));
    // An absent companion file (ENOENT) is accepted, since there is nothing to correct yet. Any
    // other failure stops the construction.
    for (const char* companion : {"-wal", "-shm"})
        if (!platform::SetFileModeExactly(path + companion, kFileMode, false) && errno != ENOENT)
            throw std::runtime_error("journal " + path + companion + ": " + platform::ErrorText(errno));
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // After a failed open, db_ may still hold a handle carrying the message; it is closed
        // before throwing. A null handle means SQLite could not allocate one.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("journal " + path + ": " + message);
    }
    // If another connection holds the database lock, the call waits up to 5000 ms before failing
    // as busy.
    sqlite3_busy_timeout(db_, 5000);
    // WAL with FULL: every commit is on disk before it returns.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE IF NOT EXISTS operations ("
         " id TEXT PRIMARY KEY,"
         " idem_key TEXT NOT NULL UNIQUE,"
         " request TEXT NOT NULL,"
         " state TEXT NOT NULL,"
         " created_ms INTEGER NOT NULL,"
         " updated_ms INTEGER NOT NULL,"
         " terminal_mark TEXT NOT NULL DEFAULT '',"
         " result TEXT NOT NULL DEFAULT '',"
         " receipt TEXT NOT NULL DEFAULT '',"
         " settlement TEXT NOT NULL DEFAULT '')");
    // Serves the created_ms ordering used by Recent and InState.
    Exec("CREATE INDEX IF NOT EXISTS operations_created ON operations(created_ms)");
}

Journal::~Journal() { sqlite3_close(db_); }

void Journal::Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "failed";
        sqlite3_free(error);
        throw std::runtime_error("journal: " + message);
    }
}

int64_t Journal::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The row is written whole, with the caller's createdMs and updatedMs. A clash on either id or
// idem_key leaves the table unchanged and returns false.
bool Journal::Insert(const OperationRecord& r) {
    const std::lock_guard guard(lock_);
    Statement s(db_, std::string("INSERT INTO operations (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?)");
    s.Bind(r.id).Bind(r.key).Bind(r.request).Bind(r.state).Bind(r.createdMs).Bind(r.updatedMs);
    s.Bind(r.terminalMark).Bind(r.result).Bind(r.receipt).Bind(r.settlement);
    return s.Run() == SQLITE_DONE;
}

// where is pasted into the SQL. A where with a ? for the argument needs a non-empty argument, and
// one with LIMIT ? needs a positive limit, because each is bound only then. When both are bound,
// the argument takes the first ? and the limit the next.
std::vector<OperationRecord> Journal::Select(const std::string& where, const std::string& argument,
                                             int limit) const {
    const std::lock_guard guard(lock_);
    Statement s(db_, std::string("SELECT ") + kColumns + " FROM operations " + where);
    if (!argument.empty()) s.Bind(argument);
    if (limit > 0) s.Bind(int64_t(limit));
    std::vector<OperationRecord> rows;
    while (s.Step()) rows.push_back(Row(s));
    return rows;
}

std::optional<OperationRecord> Journal::Get(const std::string& id) const {
    // id and idem_key are both unique, so at most one row comes back.
    auto rows = Select("WHERE id = ?", id, 0);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::optional<OperationRecord> Journal::ByKey(const std::string& key) const {
    auto rows = Select("WHERE idem_key = ?", key, 0);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<OperationRecord> Journal::Recent(int limit) const {
    // Only the limit is bound, as ?1. rowid breaks ties within one millisecond, so the later
    // insert is listed first.
    return Select("ORDER BY created_ms DESC, rowid DESC LIMIT ?", "", limit);
}

std::vector<OperationRecord> Journal::InState(const std::string& state) const {
    // Oldest first; within one millisecond, rows come in insertion order.
    return Select("WHERE state = ? ORDER BY created_ms, rowid", state, 0);
}

void Journal::Finish(const std::string& id, const std::string& state, const std::string& result,
                     const std::string& receipt, const std::string& settlement) {
    const std::lock_guard guard(lock_);
    // An id with no row changes nothing and raises nothing. Run's result is dropped because no
    // unique column changes here.
    Statement(db_, "UPDATE operations SET state = ?, result = ?, receipt = ?, settlement = ?, updated_ms = ? WHERE id = ?")
        .Bind(state).Bind(result).Bind(receipt).Bind(settlement).Bind(NowMs()).Bind(id).Run();
}

int Journal::RunningToUnknown() {
    const std::lock_guard guard(lock_);
    Statement(db_, "UPDATE operations SET state = ?, updated_ms = ? WHERE state = ?")
        .Bind(std::string(state::Unknown)).Bind(NowMs()).Bind(std::string(state::Running)).Run();
    // sqlite3_changes is read while the lock is still held, so it counts this UPDATE's rows and no
    // other call's.
    return sqlite3_changes(db_);
}

void Journal::Settle(const std::string& id, const std::string& state, const std::string& settlement) {
    const std::lock_guard guard(lock_);
    // Leaves result and receipt as they were, unlike Finish.
    Statement(db_, "UPDATE operations SET state = ?, settlement = ?, updated_ms = ? WHERE id = ?")
        .Bind(state).Bind(settlement).Bind(NowMs()).Bind(id).Run();
}

}  // namespace gateway
