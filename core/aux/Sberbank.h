// Runs an operation through the bank's own terminal library instead of the
// protocol engine, for sites whose terminal that library drives. The library
// (libpilot_nt.so, found by name on the system's library search path) is
// loaded for one Run and unloaded after it; the answer in its exchange record
// becomes the same result tags and cheque file the engine leaves.
//
// Settings read from "zudorur.ini": CHEQ_FILE (placed in the exchange folder)
// and OPERATION_INI_FILE (placed in the configuration folder); an operation
// runs only when the operations table has it, with type 1 and index 1 (a card
// operation, _card_authorize6) or type 2 and index 1 (end of day, _close_day).
//
// Run never throws: every failure ends in -1 and one "Sberbank: ..." line at
// Error in the trace. One object runs on one thread; the API object makes one
// for every operation.
#pragma once

#include <string>

#include "config/Registry.h"
#include "config/Settings.h"
#include "protocol/Tags.h"

struct SberbankRecord;

namespace ri {
class Trace;
}

class Sberbank {
public:
    static constexpr const char* kLibraryName = ORVAN_SBERBANK_LIBRARY;

    // A null tags makes the object use its own.
    explicit Sberbank(Tags* tags);
    ~Sberbank();
    Sberbank(const Sberbank&) = delete;
    Sberbank& operator=(const Sberbank&) = delete;

    // The entry point's result, or -1 when the operation could not be run.
    int Run(int operation);

    // A configured file name placed in a folder (see config/PathFile.h).
    std::string GetPathFile(const std::string& name, const std::string& directory) const;

    // "Visa", "Mastercard", ... for 1 to 9; null for any other number.
    static const char* CardTypeName(int number);

private:
    int Call(int operation);
    void StoreReceipt(char* receipt);
    void StoreResults(const SberbankRecord& record);

    ri::Trace* trace_;
    Tags ownTags_;  // used when no tags are given
    Tags* tags_;
    Registry registry_;
    Cashreq settings_;
    Operations operations_;
};
