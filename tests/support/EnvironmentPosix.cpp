/*
 * Sets a variable, replacing any earlier value, or removes it when given none.
 */
#include "Environment.h"

#include <cstdlib>

namespace Korvane::Testing {

void SetVariable(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

}  // namespace Korvane::Testing
