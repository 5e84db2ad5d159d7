/*
 * Decides between a proxy and a direct connection for a URL. ProxyFor asks the platform, treats an
 * empty answer as direct, and passes anything else to ParseProxy, whose exceptions go through to
 * the caller. Credentials are split off early and stay out of the log lines, which use Name.
 */
#include "ProxyServer.h"

#include "Log.h"
#include "platform/Proxy.h"

#include <Poco/Exception.h>
#include <Poco/String.h>

#include <stdexcept>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "web";
constexpr std::uint16_t kDefaultProxyPort = 1080;

// A colon in a host means an IPv6 literal, which needs brackets to keep its own colons apart from
// the port's: "::1" becomes "[::1]".
std::string HostForUrl(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// `setting` as a proxy; `source` names where it comes from for the error text.
ProxyServer ParseProxy(const std::string& setting, const std::string& source) {
    const std::string unusable = "unusable proxy setting (" + source + "): ";
    std::string url = setting.find("://") == std::string::npos ? "http://" + setting : setting;
    // The user information is taken out before the URI class sees it, so that no
    // error text of the class can carry a password.
    const std::size_t start = url.find("://") + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    ProxyServer proxy;
    if (at != std::string::npos && at >= start) {
        const std::string userInfo = url.substr(start, at - start);
        const std::size_t colon = userInfo.find(':');
        // Split at the first colon before decoding, so that an encoded colon (%3A) in the user
        // name does not end it. Without a colon, substr takes the whole text and the password
        // stays empty.
        Poco::URI::decode(userInfo.substr(0, colon), proxy.user);
        if (colon != std::string::npos) {
            Poco::URI::decode(userInfo.substr(colon + 1), proxy.password);
        }
        url.erase(start, at + 1 - start);
    }
    Poco::URI uri;
    try {
        uri = Poco::URI(url);
    } catch (const Poco::Exception& error) {
        throw std::runtime_error(unusable + error.message());
    }
    if (Poco::icompare(uri.getScheme(), "http") != 0) {
        throw std::runtime_error(unusable + "a " + uri.getScheme() + ":// proxy; only http:// proxies are supported");
    }
    if (uri.getHost().empty()) {
        throw std::runtime_error(unusable + "no host");
    }
    proxy.host = uri.getHost();
    // getPort() would fill in 80 for http; the specified port is 0 when the setting names none,
    // which lets the default of 1080 apply.
    proxy.port = uri.getSpecifiedPort() != 0 ? uri.getSpecifiedPort() : kDefaultProxyPort;
    return proxy;
}

}  // namespace

std::string ProxyServer::Name() const { return "http://" + HostForUrl(host) + ":" + std::to_string(port); }

std::optional<ProxyServer> ProxyFor(const Poco::URI& uri) {
    const std::string origin = uri.getScheme() + "://" + HostForUrl(uri.getHost()) + ":" + std::to_string(uri.getPort());
    // The platform lookup gets the URL without its user information.
    Poco::URI withoutUser(uri);
    withoutUser.setUserInfo("");
    const Platform::ProxyChoice choice = Platform::ProxyForUrl(withoutUser.toString());
    if (choice.proxy.empty()) {
        Log(kChannel, LOG_DEBUG, "Direct connection to ", origin, " (", choice.reason, ")");
        return std::nullopt;
    }
    const ProxyServer proxy = ParseProxy(choice.proxy, choice.reason);
    Log(kChannel, LOG_DEBUG, "Proxy for ", origin, ": ", proxy.Name(), " (", choice.reason,
        proxy.user.empty() ? ")" : ", with credentials)");
    return proxy;
}

}  // namespace Korvane::UpdateManager
