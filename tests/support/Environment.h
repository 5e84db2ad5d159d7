#pragma once

#include <optional>
#include <string>

namespace Korvane::Testing {

// Sets (or, given nothing, removes) an environment variable of this process and of
// the children it starts from then on, and restores the old state when it goes.
class ScopedVariable {
public:
    ScopedVariable(const std::string& name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Sets or removes an environment variable; see ScopedVariable.
void SetVariable(const std::string& name, const std::optional<std::string>& value);

}  // namespace Korvane::Testing
