// ProxyForUrl on Windows: the user's Internet settings as the registry holds them, read
// through WinHTTP; the machine's WinHTTP default when the user has none.
#include "platform/Proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Korvane::Platform::ProxyForUrl;

// Has to stand above kConnections, which is built from it: objects in one file are initialised in
// the order of their definitions.
const std::wstring kSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const std::wstring kConnections = kSettings + L"\\Connections";

// Flags of the connection settings record.
constexpr DWORD kDirect = 1;
constexpr DWORD kUseProxy = 2;

// Writes the user's Internet settings the way Windows' own settings pages do: the
// values ProxyEnable, ProxyServer and ProxyOverride, and the connection settings
// record (DefaultConnectionSettings) that WinHTTP reads; Wine's WinHTTP reads the
// record alone. Everything written is removed again.
class ProxyWindowsTest : public ::testing::Test {
protected:
    // Goes by the list that Put keeps, so a test stopped by a failed assertion still removes just
    // what it had written.
    void TearDown() override {
        for (const auto& [key, name] : written_) {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str());
        }
    }

    // A failed assertion in Put leaves Put alone: the test counts as failed, but the remaining
    // values are still written.
    void PutUserSettings(bool enable, const std::string& server, const std::string& bypass) {
        Put(kSettings, L"ProxyEnable", REG_DWORD, Dword(enable ? 1 : 0));
        Put(kSettings, L"ProxyServer", REG_SZ, Text(server));
        Put(kSettings, L"ProxyOverride", REG_SZ, Text(bypass));
        // Size of the record's head, a counter, the flags, then the proxy list, the
        // bypass list and the auto-config URL, each as a length and its ANSI bytes.
        std::vector<BYTE> record;
        // With the proxy enabled the flags are 1 | 2 = 3, otherwise 1. The three numbers take 4
        // bytes each, so the texts start at byte 12.
        for (const DWORD number : {DWORD{0x46}, DWORD{1}, enable ? kDirect | kUseProxy : kDirect}) {
            Append(record, Dword(number));
        }
        // Lengths count bytes, without a terminating zero, and an empty text is a bare length of
        // 0. For "proxy.corp.example:8080" (23 bytes) and no bypass list the record has 12 + 27 +
        // 4 + 4 + 32 = 79 bytes.
        for (const std::string& text : {server, bypass, std::string()}) {
            Append(record, Dword(static_cast<DWORD>(text.size())));
            record.insert(record.end(), text.begin(), text.end());
        }
        Append(record, std::vector<BYTE>(32, 0));
        Put(kConnections, L"DefaultConnectionSettings", REG_BINARY, record);
    }

private:
    // The bytes in memory order, lowest first on Windows: 3 becomes 03 00 00 00.
    static std::vector<BYTE> Dword(DWORD value) {
        const auto* bytes = reinterpret_cast<const BYTE*>(&value);
        return {bytes, bytes + sizeof(value)};
    }
    // Widens char by char, which is right for ASCII only. The terminating zero is part of the
    // data, as REG_SZ expects: "http" gives 10 bytes, "" gives 2.
    static std::vector<BYTE> Text(const std::string& text) {
        const std::wstring wide(text.begin(), text.end());
        const auto* bytes = reinterpret_cast<const BYTE*>(wide.c_str());
        return {bytes, bytes + (wide.size() + 1) * sizeof(wchar_t)};
    }
    static void Append(std::vector<BYTE>& to, const std::vector<BYTE>& bytes) {
        to.insert(to.end(), bytes.begin(), bytes.end());
    }
    // Opens the key, or creates it when it is absent. A value enters written_ only once it is
    // stored, so TearDown has no failed write to undo.
    void Put(const std::wstring& subKey, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const LSTATUS status = RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
        // Closed before the status is judged, because a failed ASSERT returns at once and would
        // leave the handle open.
        RegCloseKey(key);
        ASSERT_EQ(status, ERROR_SUCCESS);
        written_.emplace_back(subKey, name);
    }

    std::vector<std::pair<std::wstring, std::wstring>> written_;
};

// The part before "=" picks the proxy by the URL's scheme; the proxy for https is itself still
// spoken to over http. "*.corp.example" covers wiki.corp.example, and "<local>" covers intranet, a
// host name without a dot.
TEST_F(ProxyWindowsTest, StaticProxyPerSchemeWithBypassList) {
    PutUserSettings(true, "http=127.0.0.1:3128;https=127.0.0.1:3129", "<local>;*.corp.example");
    const struct {
        const char* url;
        const char* proxy;
        const char* reason;
    } cases[] = {
        {"http://updates.example.com/api/x", "http://127.0.0.1:3128", "Internet settings"},
        {"https://updates.example.com/files/Setup.exe", "http://127.0.0.1:3129", "Internet settings"},
        {"https://wiki.corp.example/x", "", "Internet settings, bypass entry *.corp.example"},
        {"http://intranet/x", "", "Internet settings, bypass entry <local>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto choice = ProxyForUrl(c.url);
        EXPECT_EQ(choice.proxy, c.proxy);
        EXPECT_EQ(choice.reason, c.reason);
    }
}

// An entry without a scheme serves http and https alike, and an empty bypass list exempts no host.
TEST_F(ProxyWindowsTest, OneProxyForEveryScheme) {
    PutUserSettings(true, "proxy.corp.example:8080", "");
    EXPECT_EQ(ProxyForUrl("https://updates.example.com/").proxy, "http://proxy.corp.example:8080");
    EXPECT_EQ(ProxyForUrl("http://updates.example.com/").proxy, "http://proxy.corp.example:8080");
}

// The first check counts on a machine that has no WinHTTP default proxy yet; the default is set
// only after it.
TEST_F(ProxyWindowsTest, WithoutUserProxyTheMachineDefaultApplies) {
    PutUserSettings(false, "", "");
    EXPECT_EQ(ProxyForUrl("https://updates.example.com/").proxy, "");

    WINHTTP_PROXY_INFO machine = {};
    std::wstring proxy = L"127.0.0.1:8888";
    std::wstring bypass = L"*.corp.example";
    machine.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    // The structure holds plain pointers into the two strings, which must therefore outlive the
    // call that sets the default.
    machine.lpszProxy = proxy.data();
    machine.lpszProxyBypass = bypass.data();
    // Changing the machine's default takes administrator rights; where it is refused, the test
    // fails and ends here with nothing to reset.
    ASSERT_TRUE(WinHttpSetDefaultProxyConfiguration(&machine));
    const auto chosen = ProxyForUrl("https://updates.example.com/");
    const auto bypassed = ProxyForUrl("https://wiki.corp.example/");
    // The default holds for the whole machine and TearDown does not touch it, so it is cleared
    // before the kept answers are judged.
    WINHTTP_PROXY_INFO none = {};
    none.dwAccessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
    WinHttpSetDefaultProxyConfiguration(&none);

    EXPECT_EQ(chosen.proxy, "http://127.0.0.1:8888");
    EXPECT_EQ(chosen.reason, "WinHTTP default configuration");
    EXPECT_EQ(bypassed.proxy, "");
    EXPECT_EQ(bypassed.reason, "WinHTTP default configuration, bypass entry *.corp.example");
}

}  // namespace
