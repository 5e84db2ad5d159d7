/*
 * Converts text between a code page and UTF-16, and paths between UTF-8 and the form the wide file
 * functions take. The path functions build on the two conversions, so a failed conversion reaches
 * their callers as an empty string.
 */
#include "Text.h"

#include <windows.h>

namespace Korvane::Platform::Windows {

namespace {

const wchar_t kLongPrefix[] = L"\\\\?\\";
const wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";
// CreateDirectoryW leaves room for an 8.3 file name in the folder it makes.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::wstring Widen(const std::string& text, unsigned int codePage, unsigned long flags) {
    if (text.empty()) {
        return std::wstring();
    }
    // The first call only measures. With an explicit length no terminator is counted, and zeros
    // inside the text are kept.
    const int size =
        MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), size) != size) {
        return std::wstring();
    }
    return wide;
}

std::string Narrow(const std::wstring& text, unsigned int codePage) {
    if (text.empty()) {
        return std::string();
    }
    const int size =
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::string();
    }
    std::string narrow(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                            nullptr) != size) {
        return std::string();
    }
    return narrow;
}

// The "\\?\" form is passed to the file system as it is: no "." or ".." resolved, no
// "/" accepted. GetFullPathNameW makes the path absolute and plain first.
std::wstring WidePath(const std::string& path) {
    const std::wstring wide = Widen(path, CP_UTF8, MB_ERR_INVALID_CHARS);
    // Counted in UTF-16 units: 247 stay as they are, 248 go on. A path already prefixed must not
    // be prefixed twice, and the empty result of invalid UTF-8 leaves here too.
    if (wide.size() < kShortPathLimit || StartsWith(wide, kLongPrefix)) {
        return wide;
    }
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return wide;
    }
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    // The measured size includes the terminator but a successful write's length does not, so a
    // result that reaches `size` means the path did not fit, as when the current directory changed
    // in between.
    if (written == 0 || written >= size) {
        return wide;
    }
    full.resize(written);
    // A network path trades its two leading backslashes for the UNC prefix: "\\server\share"
    // becomes "\\?\UNC\server\share".
    if (StartsWith(full, L"\\\\") && !StartsWith(full, L"\\\\.\\")) {
        return kLongUncPrefix + full.substr(2);
    }
    return kLongPrefix + full;
}

std::string Utf8Path(const std::wstring& path) {
    // This test must precede the next one, since the UNC prefix also starts with the shorter
    // prefix.
    if (StartsWith(path, kLongUncPrefix)) {
        return "\\\\" + Narrow(path.substr(8), CP_UTF8);
    }
    if (StartsWith(path, kLongPrefix)) {
        return Narrow(path.substr(4), CP_UTF8);
    }
    return Narrow(path, CP_UTF8);
}

}  // namespace Korvane::Platform::Windows
