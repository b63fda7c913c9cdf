// Why a file cannot be used, in the system's own words, for the messages
// that tell an installer which file stopped an operation and why.
#pragma once

#include <string>

namespace platform {

// The system's text for the error of opening path for reading ("No such
// file or directory", "Permission denied", "Is a directory"); empty when
// the file can be opened and read.
std::string ReadError(const std::string& path);

// The system's text for an error number (errno).
std::string ErrorText(int error);

}  // namespace platform
