/* The core library's API object, as cash-register programs see it.
 *
 * libzelvan.so exports one function, GetZelvan, which creates an API object;
 * the caller destroys it with delete. Everything goes through the virtual
 * operations below, whose order is part of the binary interface: never
 * reorder, insert or remove one.
 *
 * Texts are zero-terminated 8-bit strings (Windows-1251 for operator texts).
 * A length of -1 means "a zero-terminated text"; a type is a tag type
 * (0 raw, 1 hex, 2 int, 3 short, 4 char, 5 BCD; -1 means raw).
 */
#pragma once

class Zelvan {
public:
    virtual ~Zelvan() = default;
    // The text of the last failing Get or mode command ("DLG_DIRECT",
    // "PROXY_MODE"); valid until the next one.
    virtual const char* GetLastError() = 0;
    virtual void Clear() = 0;
    // Presets of an operation from "params.json".
    virtual void initTags(int operation) = 0;
    virtual int Set(const char* name, const char* value, int length, int type) = 0;
    virtual int Set(const char* name, long value, int type) = 0;
    virtual int Set(const char* name, double value, int, int) = 0;  // not supported: -1
    virtual int SetTags(const char* block, int length) = 0;         // not supported: -1
    // Copies the value (no terminating zero) and returns its length; with a
    // null buffer returns the size a buffer needs; -1 when it does not fit.
    virtual int Get(const char* name, char* buffer, int size, int type) = 0;
    virtual int Get(const char* name, long* value, int type) = 0;
    virtual int Get(const char* name, double* value, int, int) = 0;  // not supported: -1
    virtual int GetTag(const char* name, int, char* buffer) = 0;     // not supported: -1
    // Runs one operation on the terminal; returns its response code or -1.
    virtual int Run(int operation) = 0;
    // Special commands: "TEST_PING", "SETTINGS", "DLG_DIRECT", "PROXY_MODE".
    virtual int Run(const char* command, const char* data, int length) = 0;
    // From another thread while Run or a mode command blocks: asks the
    // terminal to cancel.
    virtual int Stop() = 0;
    virtual void SetCallbackFunc(void* function, int kind) = 0;
    virtual int SetSwsAdditionalData(const char* data, int length) = 0;
};

extern "C" {
// The library's only export.
Zelvan* GetZelvan();
typedef Zelvan* (*GetZelvan_t)();
}
