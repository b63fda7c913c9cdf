#include "lastop/LastOperationMark.h"

#include <optional>

#include "config/Registry.h"
#include "config/PathFile.h"
#include "config/Settings.h"
#include "platform/FileAccess.h"
#include "platform/FileReplace.h"

LastOperationMark LastOperationMark::Of(const Registry& paths) {
    return LastOperationMark(GetPathFile(kName, paths.WorkPath, paths.IniPath, nullptr));
}

bool LastOperationMark::KeptUnder(const Cashreq& settings) { return SwitchedOffBy(settings) == nullptr; }

bool LastOperationMark::CancelledUnaskedUnder(const Cashreq& settings) {
    return KeptUnder(settings) && settings.IsExist("CANCEL_LAST_OP_AUTO");
}

const char* LastOperationMark::SwitchedOffBy(const Cashreq& settings) {
    for (const char* key : {"NODIALOGS", "NO_CHECK_LAST_OP"})
        if (settings.IsExist(key)) return key;
    return nullptr;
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

bool LastOperationMark::Write(char state, platform::SameSizeFile& held, bool keep) const {
    // As safe as the write above: held writes over the file the name gives
    // at the moment of each write, as an open would find it (a name that
    // has come to give another file is opened anew), with the same one
    // pwrite and fdatasync; holding it only trades the open, fstat and
    // close between the begun and the ended mark for one lookup of the
    // name. A process that dies meanwhile leaves the mark as it would have
    // anyway: its descriptor closes with it and nothing is pending in it.
    const std::string bytes(1, state);
    if (held.Overwrite(path_, bytes, platform::Durability::Synced, keep))
        return true;
    return platform::ReplaceFile(path_, bytes, platform::kDataFileMode);
}

LastOperationMark::State LastOperationMark::Read() const {
    const std::optional<char> mark = platform::FirstByte(path_);
    if (!mark) return State::Missing;
    if (*mark == kArmed) return State::Armed;
    return static_cast<signed char>(*mark) > 0 ? State::Unfinished : State::Finished;
}

bool LastOperationMark::Arm() const { return Read() != State::Unfinished && Write(kArmed); }

void LastOperationMark::RemoveLeftovers() const { platform::RemoveReplaceLeftoversOnce({path_}, false); }
