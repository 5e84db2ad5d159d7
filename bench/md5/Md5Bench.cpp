// Prints the MD5 of a file as FileMd5 computes it, and the seconds it took, as
// "<digest> <seconds>".
#include "download/FileChecks.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: md5_bench FILE\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string digest = Korvane::UpdateManager::FileMd5(argv[1]);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (digest.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%s %.3f\n", digest.c_str(), seconds.count());
    return 0;
}
