// A program whose manifest asks for administrator rights: it appends its command line,
// as UTF-8, to the file named by ARGV_RECORD_FILE and ends with exit code 7.
#include <windows.h>

int main() {
    wchar_t record[MAX_PATH];
    if (GetEnvironmentVariableW(L"ARGV_RECORD_FILE", record, MAX_PATH) == 0) {
        return 2;
    }
    const wchar_t* line = GetCommandLineW();
    char text[4096];
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, text, sizeof(text), nullptr, nullptr);
    if (size <= 0) {
        return 3;
    }
    const HANDLE file =
        CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 4;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text, static_cast<DWORD>(size - 1), &written, nullptr);
    CloseHandle(file);
    return ok ? 7 : 5;
}
