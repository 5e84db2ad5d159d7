#pragma once

#include "Environment.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Testing {

// Every proxy variable of the environment (http_proxy, HTTP_PROXY, https_proxy,
// HTTPS_PROXY, no_proxy, NO_PROXY) removed, then those of `set` given their values;
// the old state comes back when the object goes.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::map<std::string, std::string>& set = {}) {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
            const auto value = set.find(name);
            variables_.push_back(std::make_unique<ScopedVariable>(
                name, value == set.end() ? std::nullopt : std::optional<std::string>(value->second)));
        }
    }

private:
    std::vector<std::unique_ptr<ScopedVariable>> variables_;
};

}  // namespace Korvane::Testing
