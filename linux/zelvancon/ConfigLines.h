// How the client reads its two text files ("zudorur.ini" and the operations
// file): a line at a time into a buffer of 2,048 bytes, so a longer line
// goes on as the next piece; the line end (LF, and a CR before it) is taken
// off; a line that begins with "#" is a comment.
#pragma once

#include <functional>
#include <string>

namespace zelvancon {

// Calls line for each line that is not a comment; false when the file cannot
// be read.
bool ReadConfigLines(const std::string& path, const std::function<void(const std::string& line)>& line);

}  // namespace zelvancon
