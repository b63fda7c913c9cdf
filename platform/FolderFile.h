// A file that an outside party names (the terminal's GETFILE, PUTFILE and
// PUTBIGFILE) inside a folder the cash register gives it: the name is
// resolved below the folder and the file is opened once, so that no link,
// ".." step or absolute name leads out of the folder and nothing can swap
// the file between a check and its use. Files the owner keeps for itself
// may be named as reserved: they are refused as if they were outside.
//
// Resolution: openat2(2) with RESOLVE_BENEATH and RESOLVE_NO_MAGICLINKS, so
// links that stay inside the folder are followed and every other one (an
// absolute link included) is refused. Where the kernel lacks openat2 every
// component is opened with O_NOFOLLOW instead, and then no link is followed
// at all. A file is written only through a name whose last component is no
// link, and only regular files are read or written (a device or pipe of the
// name is refused, never waited on).
//
// Error model: Open reports why a file is refused; errno-style codes are
// kept in Error() for the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Descriptor.h"

namespace platform {

// Opens name (relative, no ".." component, no zero byte) below the folder
// that folderFd holds open, with open(2) flags and a mode for creation; the
// descriptor, or -1 with errno set (EXDEV or ELOOP when the name leads out).
int OpenBeneath(int folderFd, const std::string& name, int flags, unsigned mode);
// The same without openat2: every component is opened with O_NOFOLLOW. Used
// by OpenBeneath where the kernel has no openat2; open for tests.
int OpenBeneathByComponents(int folderFd, const std::string& name, int flags, unsigned mode);

class FolderFile {
public:
    enum class Access { Read, Replace, Append };
    enum class Refusal {
        None,         // open
        Outside,      // the name is empty, absolute, has ".." or leads out of the folder
        Reserved,     // the name is one of the reserved files
        Unavailable,  // missing, not a regular file, or cannot be opened
    };

    FolderFile() = default;
    FolderFile(FolderFile&&) noexcept = default;
    FolderFile& operator=(FolderFile&&) noexcept = default;

    // Opens name inside folder. Replace empties the file (creating it when
    // missing) only after every check has passed; Append creates it when
    // missing and writes at its end. reserved are paths of files that must
    // not be touched, whether they exist or not (compared by the file they
    // name, not by spelling).
    Refusal Open(const std::string& folder, const std::string& name, Access access,
                 const std::vector<std::string>& reserved = {});
    bool IsOpen() const { return fd_.Valid(); }
    // The system's error code of the refusal (0 when open or refused by name).
    int Error() const { return error_; }

    // Reads the whole file, at most limit bytes plus one (so that a caller
    // learns it was longer than limit). False on a read failure.
    bool ReadAll(std::string& bytes, std::size_t limit);
    // Writes all bytes. False on failure (a full disk included).
    bool Write(std::string_view bytes);
    // Closes the file; false when the system reports a failure at close.
    bool Close();

private:
    Descriptor fd_;
    int error_ = 0;
};

}  // namespace platform
