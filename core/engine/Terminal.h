// What a part of the session that serves terminal commands needs of it: the
// answers it sends back on the link, operator texts in the configured
// charset, trace lines with card data masked and tag blocks in the
// operation log.
#pragma once

#include <string>

class Terminal {
public:
    // SendMsg returns 0 when the frame went out, else 1.
    virtual int SendMsg(const std::string& payload, bool sendEmpty = false) = 0;
    // The same; a TLV payload (isTlv) is masked tag by tag in the logs.
    virtual int SendMsg(const std::string& payload, bool sendEmpty, bool isTlv) = 0;
    virtual int SendOk() = 0;
    virtual int SendError() = 0;
    // An operator text converted into OPCHARSET.
    virtual std::string Encoding(const std::string& text) = 0;
    // A trace line of label and payload with card data masked; nothing is
    // built while the level is off, since commands pass here one by one.
    virtual void TraceMasked(int level, const char* label, const std::string& payload,
                             std::string (*mask)(const std::string&)) = 0;
    // Bytes in the operation log sixteen a line (hexadecimal, then as text);
    // callers mask card data first.
    virtual void LogHexLines(const std::string& bytes) = 0;

protected:
    ~Terminal() = default;
};
