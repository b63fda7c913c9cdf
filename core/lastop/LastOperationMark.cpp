#include "lastop/LastOperationMark.h"

#include <fstream>

#include "config/INI.h"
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
    // Replaced whole, so a crash or power cut never leaves the file empty:
    // an empty file would read as a finished operation.
    return platform::ReplaceFile(path_, std::string(1, state), platform::kDataFileMode);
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
