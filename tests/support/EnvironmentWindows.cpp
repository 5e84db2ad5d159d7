#include "Environment.h"

#include <cstdlib>

namespace Korvane::Testing {

// _putenv_s updates the runtime library's copy and the process environment that
// children inherit; an empty value removes the variable, so an empty text cannot be set.
void SetVariable(const std::string& name, const std::optional<std::string>& value) {
    _putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace Korvane::Testing
