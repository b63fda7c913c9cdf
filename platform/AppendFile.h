// A file that only grows, written without a buffer of our own: every Write
// hands its pieces to the kernel with one writev(2) on a descriptor opened
// with O_APPEND, so that
// - what Write returned from is in the kernel's page cache: a crash of the
//   process afterwards loses none of it;
// - the pieces of one Write land together at the end of the file, even when
//   another process appends to the same file;
// - the pieces are never joined in memory first: a line carrying a frame of
//   many kilobytes costs the kernel's copy and no other.
//
// Error model: Open and Write report failure by result; LastError() then
// holds the system's error code. Nothing throws. An object is used by one
// thread at a time.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/Descriptor.h"

namespace platform {

class AppendFile {
public:
    AppendFile() = default;
    AppendFile(AppendFile&&) noexcept = default;
    AppendFile& operator=(AppendFile&&) noexcept = default;

    // Opens the file for appending, creating it when missing as a data file
    // (kDataFileMode of FileReplace.h: no rights for other users); what it
    // holds stays, or, with empty, is dropped as it is opened (O_TRUNC).
    // Closes what was open first.
    bool Open(const std::string& path, bool empty = false);
    void Close();
    bool IsOpen() const { return fd_.Valid(); }

    // Appends the pieces in order. A write that the kernel takes only in
    // part (a full disk, a signal) is carried on from where it stopped.
    // False when the file is not open or a write failed.
    bool Write(std::initializer_list<std::string_view> pieces);

    int LastError() const { return lastError_; }

private:
    Descriptor fd_;
    int lastError_ = 0;
};

}  // namespace platform
