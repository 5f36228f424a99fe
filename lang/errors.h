// The text of a caught error as it is shown to a user or handed to a
// program. Error messages may hold any byte, NUL included, while
// std::exception::what() stops at the first NUL: code that reports an error
// asks here for its text instead of calling what().
#pragma once

#include <exception>
#include <string>

namespace varno {

// "mémoire insuffisante": an allocation the program asked for (a text, a
// table, a buffer sized by the script) could not be made.
inline constexpr const char* kOutOfMemory = "mémoire insuffisante";

// The whole message of a language error or a syntax error, kOutOfMemory for
// an allocation failure or a size beyond what can be allocated, else what().
std::string errorText(const std::exception& e);

}  // namespace varno
