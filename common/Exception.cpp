/*
 * Joins message and place once, in the constructor; what() returns a pointer into that stored
 * text.
 */
#include "Exception.h"

namespace Korvane {

CException::CException(const std::string& message, const char* file, int line)
    : message_(message + "(" + file + ":" + std::to_string(line) + ")") {}

const char* CException::what() const noexcept { return message_.c_str(); }

}  // namespace Korvane
