// Windows-1251 text to DOS code page 866, byte for byte (the cash registers
// that read the launcher's files print in code page 866). A byte without a
// counterpart in code page 866 stays as it is.
#pragma once

#include <string>

namespace dorvixrun {

std::string ToCp866(std::string text);

}  // namespace dorvixrun
