/*
 * Implements the exported API object, in three paths. Set and Get move text values into and out of
 * the shared tag store. Run(operation) hands those tags to a fresh engine, or to the Sberbank
 * interface when the settings file says so. Run(command) dispatches one of four named commands.
 * Every public entry wraps its work in Guarded, so an exception becomes the failure result plus a
 * GetLastError text. Both Run paths hold runLock_ for the whole call and publish the serving
 * engine in engine_ under engineLock_, which is how Stop on another thread reaches it. The two
 * dialog modes keep a session object alive across calls from START to END.
 */
#include "api/ZelvanImpl.h"

#include <cstdlib>
#include <cstring>

#include "aux/DlgDirect.h"
#include "aux/ProxyMode.h"
#include "aux/Sberbank.h"
#include "engine/ParamsJson.h"
#include "engine/Ppad.h"
#include "protocol/TagDictionary.h"
#include "ri/Exception.h"
#include "log/Trace.h"
#include "ri/Conv.h"
#include "ri/Encoding.h"
#include "ri/Format.h"

namespace {

// Names, commands and zero-terminated values must stay below this length.
constexpr std::size_t kMaxText = 500;
// Get(name, long*) reads through a buffer of this size.
constexpr int kNumberBuffer = 1024;

// Requires a non-null, non-empty name. strnlen reads at most 500 bytes, so an unterminated name is
// never scanned past that, and a name of 500 or more characters is rejected.
bool IsValidName(const char* name) {
    return name && *name && strnlen(name, kMaxText) < kMaxText;
}

// A text pointer as it may be shown in a trace line.
const char* Shown(const char* text) { return text ? text : ""; }

// The value of Set: the first length bytes; a negative length takes a
// zero-terminated text shorter than 500 characters, anything else is empty.
std::string ValueOf(const char* value, int length) {
    // A null value is empty whatever the length says.
    if (!value)
        return {};
    if (length < 0) {
        // Scans at most 500 bytes: a 499-character text is kept, and one of 500 or more becomes
        // empty.
        const std::size_t n = strnlen(value, kMaxText);
        return n < kMaxText ? std::string(value, n) : std::string();
    }
    // A non-negative length copies exactly that many bytes, embedded zeros included; zero gives an
    // empty value.
    return std::string(value, std::size_t(length));
}

// Card data never reach the trace in clear.
std::string ForLog(const char* name, const std::string& value) { return TagDictionary::MaskForLog(name, value); }

// Publishes an engine to Stop while it serves a call and withdraws it, under
// the engine lock, before the engine can be destroyed (also on an exception).
class CurrentEngine {
public:
    // Publishes under the lock, so Stop sees either null or an engine that is still alive.
    CurrentEngine(std::mutex& lock, PPAD*& slot, PPAD* engine) : lock_(lock), slot_(slot) {
        std::lock_guard<std::mutex> guard(lock_);
        slot_ = engine;
    }
    // Stop holds this same lock while it calls the engine. Clearing therefore waits for any Stop
    // in progress before the engine can be freed.
    ~CurrentEngine() {
        std::lock_guard<std::mutex> guard(lock_);
        slot_ = nullptr;
    }
    CurrentEngine(const CurrentEngine&) = delete;
    CurrentEngine& operator=(const CurrentEngine&) = delete;

private:
    std::mutex& lock_;
    PPAD*& slot_;
};

}  // namespace

// The two long-lived modes share one command step; these are their words.
struct ZelvanImpl::Mode {
    const char* step;     // "DlgDirectCommand"
    const char* command;  // "DLG_DIRECT"
    // Builds the mode's session over the object's shared tag store.
    std::unique_ptr<ModeSession> (*create)(Tags& tags);
};

ZelvanImpl::ZelvanImpl() : settingsFile_("zelvan.ini") {
    // The trace's settings from one reading of the file.
    const ri::INI settings = settingsFile_.Held();
    const int console = settings.GetMainInt("Console", -1);
    const int level = settings.GetMainInt("LogType", -1);
    // Beside the library unless DataPath names a folder the cash register
    // can write (the library's folder on an installed system is not one).
    const std::string dataPath = settings.GetDataPath();
    // DataPath is prefixed with no separator added, so the configured folder must end in one.
    trace_ = ri::Trace::Get(dataPath.empty() ? "zelvan.log" : dataPath + "zelvan.log", level, console);
    if (!trace_) {
        // The fallback is owned by silentTrace_ and lives as long as this object, so trace_ calls
        // never need a null check.
        silentTrace_ = std::make_unique<ri::Trace>("", ri::Trace::LEVEL_FATAL - 1, ri::Trace::LEVEL_FATAL - 1);
        trace_ = silentTrace_.get();
    }
    trace_->Debug("Zelvan: create");
    trace_->SetEncoding(settings.GetMainStr("Encoding", ""));
}

// Catches std::exception first (std::bad_alloc included) and then anything else. Because Failed is
// noexcept too, no exception leaves the public methods.
template <typename Result, typename Body>
Result ZelvanImpl::Guarded(const char* call, Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        Failed(call, e.what());
    } catch (...) {
        Failed(call, "unknown exception");
    }
    return failed;
}

template <typename Body>
void ZelvanImpl::Guarded(const char* call, Body&& body) noexcept {
    // The void form reuses the valued form, with an unused 0 as its failure result.
    Guarded(call, 0, [&] {
        body();
        return 0;
    });
}

void ZelvanImpl::Failed(const char* call, const char* what) noexcept {
    try {
        // If formatting throws here, lastError_ keeps its previous text.
        lastError_ = ri::Format("%s: %s", call, what);
        trace_->Error("%s", lastError_.c_str());
    } catch (...) {
        // Nothing is left to report with; the result still says it failed.
    }
}

ZelvanImpl::~ZelvanImpl() {
    trace_->Debug("Zelvan: delete");
    // The sessions are destroyed while tags_ and the trace still exist; DlgDirect's destructor
    // writes TIMEOUT back into the tags.
    dlgDirect_.reset();
    proxyMode_.reset();
}

const char* ZelvanImpl::GetLastError() {
    Guarded("GetLastError", [&] { trace_->Debug6("GetLastError: %s", lastError_.c_str()); });
    // The pointer stays valid until the next call that changes lastError_.
    return lastError_.c_str();
}

void ZelvanImpl::Clear() {
    Guarded("Clear", [&] {
        trace_->Info("Clear Keys");
        tags_.Clear();
    });
}

void ZelvanImpl::initTags(int operation) {
    Guarded("initTags", [&] {
        // Each preset is stored as raw text, with its own size as the length.
        for (const auto& [name, value] : OperationPresets(operation))
            tags_.Add(name, value, int(value.size()), Tags::TAG_RAW);
    });
}

int ZelvanImpl::Set(const char* name, const char* value, int length, int type) {
    return Guarded("Set", -1, [&] { return SetText(name, value, length, type); });
}

int ZelvanImpl::SetText(const char* name, const char* value, int length, int type) {
    const std::string text = ValueOf(value, length);
    // The value is masked only under a valid name; for a rejected name the text is logged as it
    // is.
    const std::string shown = IsValidName(name) ? ForLog(name, text) : text;
    trace_->Debug6("ZelvanSet: key:  [%s]", Shown(name));
    trace_->Debug6("ZelvanSet: val:  [%s]", shown.c_str());
    trace_->Debug6("ZelvanSet: size: [%d]", length);
    trace_->Debug6("ZelvanSet: type: [%d]", type);
    // Types above 6 are rejected. A negative type maps to TAG_RAW, so -1 is stored raw and 3 is
    // stored as 3.
    if (type > 6 || !IsValidName(name))
        return -1;
    const int tagType = type < 0 ? Tags::TAG_RAW : type;
    trace_->Info("Set Key [%s]: [%s] [%d]", name, shown.c_str(), tagType);
    // The stored length is the measured text size, so a negative caller length turns into the real
    // one.
    tags_.Add(name, text, int(text.size()), tagType);
    return 0;
}

int ZelvanImpl::Set(const char* name, long value, int type) {
    return Guarded("Set", -1, [&] {
        trace_->Debug6("ZelvanSet: key:  [%s]", Shown(name));
        trace_->Debug6("ZelvanSet: val:  [%ld]", value);
        trace_->Debug6("ZelvanSet: type: [%d]", type);
        if (!IsValidName(name))
            return -1;
        const std::string text = ri::Format("%ld", value);
        // The number is stored as decimal text through SetText, so it goes through the same checks
        // as a text value: 42 becomes "42".
        return SetText(name, text.c_str(), int(text.size()), type);
    });
}

// Double values are not supported: the call always returns -1.
int ZelvanImpl::Set(const char*, double, int, int) {
    return Guarded("Set", -1, [&] {
        trace_->Info("ZelvanSet: fail");
        return -1;
    });
}

int ZelvanImpl::SetTags(const char*, int) {
    return Guarded("SetTags", -1, [&] {
        trace_->Info("ZelvanSet: fail");
        return -1;
    });
}

int ZelvanImpl::Get(const char* name, char* buffer, int size, int type) {
    return Guarded("Get", -1, [&] { return GetText(name, buffer, size, type); });
}

int ZelvanImpl::GetText(const char* name, char* buffer, int size, int type) {
    trace_->Debug6("ZelvanGet: key:  [%s]", Shown(name));
    trace_->Debug6("ZelvanGet: size: [%d]", size);
    trace_->Debug6("ZelvanGet: type: [%d]", type);
    if (!IsValidName(name)) {
        lastError_ = "Try to get invalid KEY";
        return -1;
    }
    // Get accepts types up to 7, one more than Set; a negative type again means TAG_RAW.
    if (type > 7) {
        lastError_ = ri::Format("Try to get type: %d", type);
        return -1;
    }
    const std::string value = tags_.Get(name, type < 0 ? Tags::TAG_RAW : type);
    const int length = int(value.size());
    // A null buffer is a size query: it returns the length plus one, room for a terminating zero.
    if (!buffer)
        return length + 1;
    // The value is copied only if it is strictly shorter than size, and no terminating zero is
    // written. For "1234", size 5 copies four bytes and returns 4, while size 4 fails.
    if (length < size) {
        std::memcpy(buffer, value.data(), value.size());
        return length;
    }
    lastError_ = ri::Format("Try to get more buffer: buffer is [%d] but data is [%d]", size, length);
    return -1;
}

int ZelvanImpl::Get(const char* name, long* value, int type) {
    return Guarded("Get", -1, [&] {
        trace_->Debug6("ZelvanGet: key:  [%s]", Shown(name));
        trace_->Debug6("ZelvanGet: type: [%d]", type);
        // The zero-filled buffer supplies the terminator that GetText does not write. When GetText
        // fails, strtol reads an empty text and stores 0.
        char buffer[kNumberBuffer] = {};
        const int result = GetText(name, buffer, kNumberBuffer, type);
        if (value) {
            buffer[kNumberBuffer - 1] = '\0';
            *value = std::strtol(buffer, nullptr, 10);
        }
        return result;
    });
}

int ZelvanImpl::Get(const char*, double*, int, int) {
    return Guarded("Get", -1, [&] {
        trace_->Info("ZelvanGet: fail");
        return -1;
    });
}

int ZelvanImpl::GetTag(const char*, int, char*) {
    return Guarded("GetTag", -1, [&] {
        trace_->Info("ZelvanGet: fail");
        return -1;
    });
}

int ZelvanImpl::Run(int operation) {
    return Guarded("Run", -1, [&] {
        std::lock_guard<std::mutex> run(runLock_);
        trace_->Info("Run: %d", operation);
        int result = -1;
        // The interface is read on every call and compared in upper case; an absent INTERFACE key
        // means Zelvan.
        if (ri::Conv::Upper(settingsFile_.GetMainStr("INTERFACE", "Zelvan")) == "SBERBANK")
            result = Guarded("Run", -1, [&] { return Sberbank(&tags_).Run(operation); });
        else
            result = Guarded("Run", -1, [&] { return RunEngine(operation); });
        trace_->Info("Stop: %d (%d)", operation, result);
        return result;
    });
}

int ZelvanImpl::RunEngine(int operation) {
    // Each operation gets a fresh engine over the caller's tag store.
    auto engine = std::make_unique<PPAD>(&tags_);
    engine->UseSwsAdditionalData(sws_);
    // It is declared after engine, so it is destroyed first and engine_ is cleared before the
    // engine is freed.
    const CurrentEngine current(engineLock_, engine_, engine.get());

    // Every stored callback is registered by its kind; the default one is passed to Run
    // separately.
    for (const auto& [kind, function] : callbacks_)
        engine->SetCallbackFunction(function, kind);
    return engine->Run(operation, defaultCallback_);
}

int ZelvanImpl::Run(const char* command, const char* data, int length) {
    return Guarded("Run", -1, [&] { return RunCommand(command, data, length); });
}

int ZelvanImpl::RunCommand(const char* command, const char* data, int length) {
    std::lock_guard<std::mutex> run(runLock_);
    if (!IsValidName(command))
        return -1;
    // A negative length with data measures a zero-terminated text. Zero length or null data gives
    // an empty command text.
    if (length < 0 && data)
        length = int(std::strlen(data));
    std::string text = (length > 0 && data) ? std::string(data, std::size_t(length)) : std::string();
    // A positive UTF8 setting converts the text from UTF-8 to Windows-1251 before any command sees
    // it.
    if (settingsFile_.GetMainInt("UTF8", 0) > 0)
        text = ri::Encoding::utf_win1251(text);

    // Function-local statics, built once; create makes the concrete session for each mode.
    static const Mode kDlgDirect{"DlgDirectCommand", "DLG_DIRECT",
                                 [](Tags& tags) -> std::unique_ptr<ModeSession> {
                                     return std::make_unique<DlgDirect>(&tags);
                                 }};
    static const Mode kProxyMode{"ProxyModeCommand", "PROXY_MODE",
                                 [](Tags& tags) -> std::unique_ptr<ModeSession> {
                                     return std::make_unique<ProxyMode>(&tags);
                                 }};

    const std::string word = command;
    if (word == "TEST_PING")
        return TestPing(text);
    if (word == "SETTINGS")
        return SendSettings(text);
    if (word == "DLG_DIRECT")
        return SessionCommand(kDlgDirect, dlgDirect_, text);
    if (word == "PROXY_MODE")
        return SessionCommand(kProxyMode, proxyMode_, text);
    // An unknown command returns -1 without setting lastError_.
    return -1;
}

int ZelvanImpl::TestPing(const std::string& data) {
    return Guarded("TEST_PING", -1, [&] {
        // Uses its own tag store, not the caller's, and publishes no engine, so Stop cannot reach
        // this ping.
        Tags tags;
        tags.Add("DISABLE_LOG", data, int(data.size()), Tags::TAG_RAW);
        PPAD engine(&tags);
        engine.UseSwsAdditionalData(sws_);
        return engine.Ping();
    });
}

int ZelvanImpl::SendSettings(const std::string& data) {
    return Guarded("SETTINGS", -1, [&] {
        Tags tags;
        PPAD engine(&tags);
        engine.UseSwsAdditionalData(sws_);
        return engine.SetSettings(data);
    });
}

int ZelvanImpl::SessionCommand(const Mode& mode, std::unique_ptr<ModeSession>& session,
                               const std::string& command) {
    const std::string shown = ModeSession::ForLog(command);
    trace_->Info("ZelvanImpl: %s: 1", mode.step);
    trace_->Info("%s: %s", mode.step, shown.c_str());
    // Only "START" creates a session, and only "END" ends one normally.
    const bool start = command == "START";
    int result = -1;
    try {
        // START while a session is alive fails, and the handler below also discards that running
        // session.
        if (start && session) {
            trace_->Debug("%s: already start", mode.step);
            throw ri::Exception("already start");
        }
        if (!start && !session) {
            trace_->Debug("%s: no object", mode.step);
            throw ri::Exception("no object");
        }
        if (start) {
            trace_->Debug("%s: create", mode.step);
            session = mode.create(tags_);
            session->UseSwsAdditionalData(sws_);
        }
        trace_->Info("ZelvanImpl: %s: Run: [%s]", mode.step, shown.c_str());
        {
            // The session is published for Stop while its command runs.
            const CurrentEngine current(engineLock_, engine_, session.get());
            result = session->Run(command);
            // The session lives on between the caller's calls: what this
            // command logged is in the file when the call returns.
            session->FlushLog();
        }
        trace_->Info("ZelvanImpl: %s: Run result: [%d]", mode.step, result);
        // END deletes the session after it runs, whatever its result.
        if (command == "END") {
            trace_->Debug("%s: delete", mode.step);
            session.reset();
        }
    } catch (const std::exception& e) {
        trace_->Error("%s: %s", mode.command, e.what());
        // The caller learns why the command failed, not only that it did.
        lastError_ = e.what();
        // Any failure, including an exception from the session's own Run, discards the session, so
        // the next command has to be START.
        session.reset();
        result = -1;
    }
    trace_->Debug("%s: result: [%d]", mode.step, result);
    return result;
}

int ZelvanImpl::Stop() {
    return Guarded("Stop", -1, [&] {
        std::lock_guard<std::mutex> guard(engineLock_);
        // Returns 0 when no engine is running.
        return engine_ ? engine_->Stop() : 0;
    });
}

void ZelvanImpl::SetCallbackFunc(void* function, int kind) {
    Guarded("SetCallbackFunc", [&] {
        // A later call with the same kind replaces the earlier function. Kinds of 0 or below also
        // become the default callback passed to Run.
        callbacks_[kind] = function;
        if (kind <= 0)
            defaultCallback_ = function;
    });
}

int ZelvanImpl::SetSwsAdditionalData(const char* data, int length) {
    return Guarded("SetSwsAdditionalData", -1, [&] {
        sws_.Set(data, length);
        // Returns the given length unchanged.
        return length;
    });
}
