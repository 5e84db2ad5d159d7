// A tiny program that tests start as a child or exec into: it writes its arguments as
// the platform layer reads them (program path first; on Windows the command line split
// by CommandLineToArgvW, in UTF-8), one per line, to the file named by ARGV_RECORD_FILE
// and exits with the code named by ARGV_EXIT_CODE (0 when unset).
#include "platform/Process.h"

#include <cstdlib>
#include <fstream>

int main() {
    if (const char* record = std::getenv("ARGV_RECORD_FILE")) {
        std::ofstream out(record, std::ios::binary | std::ios::trunc);
        for (const std::string& argument : Korvane::Platform::ProgramArguments()) {
            out << argument << '\n';
        }
    }
    const char* code = std::getenv("ARGV_EXIT_CODE");
    return code != nullptr ? std::atoi(code) : 0;
}
