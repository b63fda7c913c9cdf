#include "lastop/LastOperationMark.h"

#include <fstream>

#include "config/Registry.h"
#include "config/PathFile.h"
#include "config/Settings.h"
#include "platform/FileReplace.h"

LastOperationMark LastOperationMark::Of(const Registry& paths) {
    return LastOperationMark(GetPathFile(kName, paths.WorkPath, paths.IniPath, nullptr));
}

bool LastOperationMark::KeptUnder(const Cashreq& settings) {
    return !settings.IsExist("NODIALOGS") && !settings.IsExist("NO_CHECK_LAST_OP");
}

bool LastOperationMark::Write(char state) const {
    // Both writes are durable before they return: the terminal hears "OK" to
    // "BEGINTR:" only after the begun mark is on the disk, and the ended mark
    // follows the result the caller reads (made durable first).
    //
    // A mark that exists is one byte: its state is written over that byte
    // with fdatasync, one flush instead of the two of a replacement. As safe:
    // the file keeps its size and its block, so a power cut leaves the old
    // byte or the new one (a byte lies within one disk sector, which reaches
    // the disk whole), never an empty file, which would read as finished;
    // a kill cannot split a one-byte write. Otherwise (first mark, a file of
    // another size) it is replaced whole.
    const std::string bytes(1, state);
    return platform::OverwriteSameSize(path_, bytes) || platform::ReplaceFile(path_, bytes, platform::kDataFileMode);
}

LastOperationMark::State LastOperationMark::Read() const {
    std::ifstream in(path_, std::ios::binary);
    char mark = 0;
    if (!in || !in.get(mark)) return State::Missing;
    if (mark == kArmed) return State::Armed;
    return static_cast<signed char>(mark) > 0 ? State::Unfinished : State::Finished;
}

bool LastOperationMark::Arm() const { return Read() != State::Unfinished && Write(kArmed); }

void LastOperationMark::RemoveLeftovers() const { platform::RemoveReplaceLeftovers(path_); }
