#include "platform/Proxy.h"

#include "platform/ProxyRules.h"
#include "platform/windows/Text.h"

#include <windows.h>
#include <winhttp.h>

namespace Korvane::Platform {

namespace {

// Takes a string that WinHTTP allocated: its UTF-8 text, and frees it.
std::string Take(LPWSTR text) {
    if (text == nullptr) {
        return "";
    }
    std::string utf8 = Windows::Narrow(text, CP_UTF8);
    GlobalFree(text);
    return utf8;
}

// The choice of an auto-config script (or, with an empty `scriptUrl`, of auto-detection)
// for `url`; nothing when WinHTTP finds no script or cannot run it.
std::optional<ProxyChoice> AutoProxy(const std::string& url, const UrlOrigin& origin, bool detect,
                                     const std::string& scriptUrl) {
    HINTERNET session = WinHttpOpen(L"updater", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
        return std::nullopt;
    }
    // Fetching a script or looking for one may hang; bound each step, or look for none.
    if (!WinHttpSetTimeouts(session, 10000, 10000, 10000, 10000)) {
        WinHttpCloseHandle(session);
        return std::nullopt;
    }
    const std::wstring wideScript = Windows::Widen(scriptUrl, CP_UTF8);
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    if (!scriptUrl.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = wideScript.c_str();
    }
    if (detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info = {};
    const BOOL found = WinHttpGetProxyForUrl(session, Windows::Widen(url, CP_UTF8).c_str(), &options, &info);
    WinHttpCloseHandle(session);
    const std::string proxyList = Take(info.lpszProxy);
    const std::string bypassList = Take(info.lpszProxyBypass);
    if (!found) {
        return std::nullopt;
    }
    const std::string source = scriptUrl.empty() ? "auto-detected script" : "auto-config script " + scriptUrl;
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        return ProxyChoice{"", source + ", direct"};
    }
    return ChooseFromWinHttpLists(proxyList, bypassList, origin, source);
}

}  // namespace

ProxyChoice ProxyForUrl(const std::string& url) {
    const std::optional<UrlOrigin> origin = ParseUrlOrigin(url);
    if (!origin || (origin->scheme != "http" && origin->scheme != "https")) {
        return {"", "not an http or https URL"};
    }
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user = {};
    if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
        const bool detect = user.fAutoDetect != FALSE;
        const std::string scriptUrl = Take(user.lpszAutoConfigUrl);
        const std::string proxyList = Take(user.lpszProxy);
        const std::string bypassList = Take(user.lpszProxyBypass);
        if (detect || !scriptUrl.empty()) {
            if (std::optional<ProxyChoice> choice = AutoProxy(url, *origin, detect, scriptUrl)) {
                return *choice;
            }
        }
        if (!proxyList.empty()) {
            return ChooseFromWinHttpLists(proxyList, bypassList, *origin, "Internet settings");
        }
    }
    // No user proxy: automatic configuration found no script, or there is none at all.
    WINHTTP_PROXY_INFO machine = {};
    if (WinHttpGetDefaultProxyConfiguration(&machine)) {
        const std::string proxyList = Take(machine.lpszProxy);
        const std::string bypassList = Take(machine.lpszProxyBypass);
        if (machine.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !proxyList.empty()) {
            return ChooseFromWinHttpLists(proxyList, bypassList, *origin, "WinHTTP default configuration");
        }
    }
    return {"", "no proxy setting"};
}

}  // namespace Korvane::Platform
