// Why a file cannot be used, in the system's own words, for the messages
// that tell an installer which file stopped an operation and why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The system's text for the error of opening path for reading ("No such
// file or directory", "Permission denied", "Is a directory"); empty when
// the file can be opened and read.
std::string ReadError(const std::string& path);

// The whole content of a regular file of at most maxBytes. Anything else (a
// missing file, a folder, a device, a pipe, a larger file) is refused with
// why in error; a device or a pipe is never read from.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& error);

// The first byte of the file at path; nothing when it cannot be opened or
// read, or holds nothing.
std::optional<char> FirstByte(const std::string& path);

// The system's text for why this process cannot make, replace or remove
// files in folder ("Permission denied", "No such file or directory"); empty
// when it can.
std::string FolderWriteError(const std::string& folder);

// The system's text for an error number (errno).
std::string ErrorText(int error);

}  // namespace platform
