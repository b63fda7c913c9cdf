// The configuration tables of the engine. Every table reads the same
// key=value text files through Settings::SetFile and differs only in what its
// MakePair keeps of each pair:
//   Cashreq     the main settings ("zudorur.ini"), keys upper-cased;
//   Operations  operation number -> type, index and name ("ops.ini");
//   RcConv      terminal response code -> reported code ("rc_conv.ini");
//   RcResult    response code -> description ("rc_res.ini");
//   OpsTIDConv  terminal id -> text (operations file or terminal id).
//
// Line rules of SetFile: blanks (space, LF, CR, TAB) are stripped from both
// ends of a line; empty lines and lines starting with "#" or ";" are skipped;
// the first "=" splits key and value, neither of which is trimmed further;
// the key is upper-cased (ASCII letters only); a line without "=" is the key
// with the value "1". Later lines win.
//
// No table has a lock: each belongs to the one thread that runs its engine.
#pragma once

#include <map>
#include <string>

namespace ri {
class Trace;
}

class Settings {
public:
    Settings();
    virtual ~Settings();
    Settings(const Settings&) = default;
    Settings& operator=(const Settings&) = default;

    // Stores one pair read from a file; the base keeps nothing.
    virtual void MakePair(std::string key, std::string value);

    // Reads the file and hands every pair to MakePair. 0 when the file was
    // read, -1 when it is missing or cannot be opened (written to the trace).
    int SetFile(const std::string& path);

    // Upper case of the ASCII letters a-z; every other byte unchanged.
    static std::string Upper(std::string text);

protected:
    ri::Trace* trace_;  // the process-wide trace; may be null
};

// The main settings table: upper-cased keys, values as given.
class Cashreq : public Settings {
public:
    // Holds the nineteen built-in defaults.
    Cashreq();

    void MakePair(std::string key, std::string value) override;

    // The stored value of the upper-cased key, inserted empty when absent.
    std::string& operator[](const std::string& key);
    // The value as a decimal integer (stream extraction into an int: leading
    // blanks and sign allowed, the leading digits count, 0 without any);
    // absent keys are inserted empty, like operator[].
    int GetInt(const std::string& key);
    long GetLong(const std::string& key);
    // The low 8 bits of GetInt.
    char GetChar(const std::string& key);
    // The key exactly as passed (not upper-cased) is present and its value is
    // not exactly "0". An empty value counts as on.
    bool IsExist(const std::string& key) const;
    // Removes the key as passed when present.
    void Delete(const std::string& key);

    const std::map<std::string, std::string>& Items() const { return items_; }

private:
    std::map<std::string, std::string> items_;
};

// ops.ini: number=type,owInd,name
class Operations : public Settings {
public:
    struct OpsParam {
        std::string type;   // operation type sent to the terminal
        std::string owInd;  // index of the operation in the terminal's request
        std::string name;   // name on receipts and reports
    };

    void MakePair(std::string key, std::string value) override;

    bool IsExist(int number) const;
    std::string GetType(int number) const;   // "-1" when absent
    std::string GetOwInd(int number) const;  // "-1" when absent
    std::string GetName(int number) const;   // "NONE" when absent
    // Name of the lowest-numbered entry whose owInd equals owInd; "NONE" when none.
    std::string GetNameByInd(const std::string& owInd) const;

    const std::map<int, OpsParam>& Items() const { return ops_; }

private:
    std::map<int, OpsParam> ops_;
};

// rc_conv.ini: terminal code=reported code
class RcConv : public Settings {
public:
    void MakePair(std::string key, std::string value) override;
    // The mapped code, or code itself when it has no entry.
    int operator[](int code) const;

private:
    std::map<int, int> codes_;
};

// rc_res.ini: code=description
class RcResult : public Settings {
public:
    void MakePair(std::string key, std::string value) override;

    void SetDefault(const std::string& description) { default_ = description; }
    const std::string& GetDefault() const { return default_; }
    bool IsExist(int code) const;
    // The stored description, or the default one.
    const std::string& Get(int code) const;

private:
    std::map<int, std::string> descriptions_;
    std::string default_;
};

// Terminal id -> operations table file, or terminal id -> terminal id.
class OpsTIDConv : public Settings {
public:
    void MakePair(std::string key, std::string value) override;
    // The upper-cased key is present; its value is not examined.
    bool IsExist(const std::string& key) const;
    // Value of the upper-cased key, inserted empty when absent.
    std::string& operator[](const std::string& key);

private:
    std::map<std::string, std::string> items_;
};
