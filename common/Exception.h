#pragma once

#include <exception>
#include <string>

namespace Korvane {

// An error that names where it was raised: what() is the message followed directly
// by "(file:line)".
class CException : public std::exception {
public:
    CException(const std::string& message, const char* file, int line);
    const char* what() const noexcept override;

private:
    std::string message_;
};

}  // namespace Korvane

// Raises a CException at the calling statement's file and line.
#define KORVANE_THROW(message) throw ::Korvane::CException((message), __FILE__, __LINE__)
