/*
 * Keeps a variable's earlier state, unset included, and puts it back at the end.
 */
#include "Environment.h"

#include <cstdlib>

namespace Korvane::Testing {

ScopedVariable::ScopedVariable(const std::string& name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) {
        // Copied, since changing the variable may invalidate the pointer.
        old_ = old;
    }
    SetVariable(name, value);
}

ScopedVariable::~ScopedVariable() { SetVariable(name_, old_); }

}  // namespace Korvane::Testing
