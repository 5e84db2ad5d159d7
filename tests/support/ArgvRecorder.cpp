// A tiny program that tests start as a child or exec into: it writes its arguments,
// one per line, to the file named by ARGV_RECORD_FILE and exits with the code named
// by ARGV_EXIT_CODE (0 when unset).
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("ARGV_RECORD_FILE")) {
        std::ofstream out(record, std::ios::trunc);
        for (int i = 0; i < argc; ++i) {
            out << argv[i] << '\n';
        }
    }
    const char* code = std::getenv("ARGV_EXIT_CODE");
    return code != nullptr ? std::atoi(code) : 0;
}
