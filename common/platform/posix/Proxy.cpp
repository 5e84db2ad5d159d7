#include "platform/Proxy.h"

#include "platform/ProxyRules.h"

#include <cstdlib>
#include <initializer_list>

namespace Korvane::Platform {

namespace {

// The first of `names` set to a non-empty value, with that value; nothing otherwise.
const char* FirstSet(std::initializer_list<const char*> names, std::string& value) {
    for (const char* name : names) {
        const char* text = std::getenv(name);
        if (text != nullptr && *text != '\0') {
            value = text;
            return name;
        }
    }
    return nullptr;
}

}  // namespace

ProxyChoice ProxyForUrl(const std::string& url) {
    const std::optional<UrlOrigin> origin = ParseUrlOrigin(url);
    if (!origin || (origin->scheme != "http" && origin->scheme != "https")) {
        return {"", "not an http or https URL"};
    }
    // HTTP_PROXY is left alone: a CGI program finds a request's "Proxy:" header there.
    std::string proxy;
    const char* variable = origin->scheme == "https" ? FirstSet({"https_proxy", "HTTPS_PROXY"}, proxy)
                                                     : FirstSet({"http_proxy"}, proxy);
    if (variable == nullptr) {
        return {"", origin->scheme == "https" ? "https_proxy and HTTPS_PROXY are not set" : "http_proxy is not set"};
    }
    std::string noProxy;
    if (const char* list = FirstSet({"no_proxy", "NO_PROXY"}, noProxy)) {
        if (const std::optional<std::string> entry = NoProxyMatch(noProxy, origin->host)) {
            return {"", std::string(list) + " entry " + *entry};
        }
    }
    return {proxy, variable};
}

}  // namespace Korvane::Platform
