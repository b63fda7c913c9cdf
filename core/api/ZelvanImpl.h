// The API object behind GetZelvan: keeps the caller's tags and callbacks,
// builds one protocol engine for every operation and runs the special
// commands ("TEST_PING", "SETTINGS", "DLG_DIRECT", "PROXY_MODE").
//
// Nothing thrown crosses the exported interface: every operation turns an
// exception (std::bad_alloc, any std::exception, anything else) into its
// failure result (-1, or nothing for the operations without one), the trace
// error line "<operation>: <text>" and that text for GetLastError.
//
// Threads: both Run operations hold the run lock for their whole duration.
// Stop is meant for another thread while Run(operation) or a mode command
// blocks; it never takes the run lock, only the short lock around the
// current-engine pointer, which Run also holds while it clears the pointer,
// so Stop never reaches an engine that is being destroyed. Set, Get, Clear
// and SetCallbackFunc take no lock and must not be called while an operation
// runs on the same object.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "orvan/Zelvan.h"
#include "config/INI.h"
#include "engine/SwsAdditionalData.h"
#include "protocol/Tags.h"

class ModeSession;
class PPAD;

namespace ri {
class Trace;
}

class ZelvanImpl final : public Zelvan {
public:
    ZelvanImpl();
    ~ZelvanImpl() override;
    ZelvanImpl(const ZelvanImpl&) = delete;
    ZelvanImpl& operator=(const ZelvanImpl&) = delete;

    const char* GetLastError() override;
    void Clear() override;
    void initTags(int operation) override;
    int Set(const char* name, const char* value, int length, int type) override;
    int Set(const char* name, long value, int type) override;
    int Set(const char* name, double value, int, int) override;
    int SetTags(const char* block, int length) override;
    int Get(const char* name, char* buffer, int size, int type) override;
    int Get(const char* name, long* value, int type) override;
    int Get(const char* name, double* value, int, int) override;
    int GetTag(const char* name, int, char* buffer) override;
    int Run(int operation) override;
    int Run(const char* command, const char* data, int length) override;
    int Stop() override;
    void SetCallbackFunc(void* function, int kind) override;
    int SetSwsAdditionalData(const char* data, int length) override;

private:
    // What tells the direct-dialog mode and the proxy mode apart in their
    // shared command step: trace words and the way a session is made.
    struct Mode;
    // Runs body; an exception becomes the failure result (see above).
    template <typename Result, typename Body>
    Result Guarded(const char* call, Result failed, Body&& body) noexcept;
    template <typename Body>
    void Guarded(const char* call, Body&& body) noexcept;
    // Records a failure for GetLastError and the trace.
    void Failed(const char* call, const char* what) noexcept;

    int SetText(const char* name, const char* value, int length, int type);
    int GetText(const char* name, char* buffer, int size, int type);
    int RunCommand(const char* command, const char* data, int length);
    int SessionCommand(const Mode& mode, std::unique_ptr<ModeSession>& session, const std::string& command);
    int TestPing(const std::string& data);
    int SendSettings(const std::string& data);
    int RunEngine(int operation);

    ri::INI settingsFile_;
    // Never null: a silent trace stands in when the named one cannot be made.
    ri::Trace* trace_;
    std::unique_ptr<ri::Trace> silentTrace_;
    std::string lastError_;
    Tags tags_;

    std::mutex runLock_;
    std::mutex engineLock_;  // guards engine_ between Run and Stop
    PPAD* engine_ = nullptr;

    // The engines of the two modes, each alive from its "START" to its "END".
    std::unique_ptr<ModeSession> dlgDirect_;
    std::unique_ptr<ModeSession> proxyMode_;

    void* defaultCallback_ = nullptr;
    std::map<int, void*> callbacks_;
    // The caller's SWS additional data, streamed by every engine this object
    // builds: objects on several threads each stream their own caller's.
    SwsAdditionalData sws_;
};
