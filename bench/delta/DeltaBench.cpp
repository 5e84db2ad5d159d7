// The delta codec's steps one by one, for bench/delta/run:
//   delta_bench make BASE NEW PATCH        makes a patch; prints the seconds
//   delta_bench apply BASE PATCH NEW       applies it to the mapped base, the patch read in
//                                          64 KiB chunks, the output compared with NEW;
//                                          prints seconds, MB/s of output and the peak
//                                          anonymous memory in MiB (the base not counted)
//   delta_bench compress FILE OUT          compresses for transport; prints the seconds
//   delta_bench decompress FILE.zst NEW    decompresses, compared with NEW; as apply
// Exit code 1 on any failure, with the reason on standard error.
#include "delta/PatchApplier.h"
#include "delta/PatchMaker.h"
#include "delta/TransportCompression.h"
#include "delta/ZstdStreamDecoder.h"
#include "platform/MappedFile.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace Korvane;
using namespace Korvane::UpdateManager;

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's anonymous resident memory in KiB (heap, not the mapped files).
long AnonymousKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) {
            return std::stol(line.substr(8));
        }
    }
    return 0;
}

// Compares the output with the expected file and notes the peak anonymous memory.
class CheckingSink : public ByteSink {
public:
    explicit CheckingSink(const Platform::MappedFile& expected) : expected_(expected) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (size > expected_.Size() - at_ || std::memcmp(expected_.Data() + at_, data, size) != 0) {
            std::fprintf(stderr, "output differs from the new file near byte %zu\n", at_);
            return false;
        }
        at_ += size;
        peakKiB_ = std::max(peakKiB_, AnonymousKiB());
        return true;
    }
    long PeakKiB() const { return peakKiB_; }

private:
    const Platform::MappedFile& expected_;
    std::size_t at_ = 0;
    long peakKiB_ = 0;
};

bool Map(Platform::MappedFile& file, const char* path) {
    if (!file.Open(path)) {
        std::fprintf(stderr, "cannot map %s\n", path);
        return false;
    }
    return true;
}

// Pushes the file at `path` through `decoder` in 64 KiB chunks; prints the figures.
template <typename Decoder>
int Decode(Decoder& decoder, const char* path, const CheckingSink& sink, std::uint64_t size,
           std::chrono::steady_clock::time_point start) {
    std::ifstream input(path, std::ios::binary);
    std::vector<char> chunk(64 << 10);
    while (input) {
        input.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto count = static_cast<std::size_t>(input.gcount());
        if (count > 0 && !decoder.Push(reinterpret_cast<const std::uint8_t*>(chunk.data()), count)) {
            break;
        }
    }
    if (!decoder.Finish()) {
        std::fprintf(stderr, "refused: %s\n", decoder.Reason().c_str());
        return 1;
    }
    const double seconds = Since(start);
    std::printf("%.3f %.1f %.1f\n", seconds, static_cast<double>(size) / seconds / 1e6, sink.PeakKiB() / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::string failure;
    const auto start = std::chrono::steady_clock::now();
    if (mode == "make" && argc == 5) {
        if (!MakePatchFile(argv[2], argv[3], argv[4], failure)) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            return 1;
        }
        std::printf("%.3f\n", Since(start));
        return 0;
    }
    if (mode == "compress" && argc == 4) {
        if (!CompressFileForTransport(argv[2], argv[3], failure)) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            return 1;
        }
        std::printf("%.3f\n", Since(start));
        return 0;
    }
    if (mode == "apply" && argc == 5) {
        Platform::MappedFile base;
        Platform::MappedFile expected;
        if (!Map(base, argv[2]) || !Map(expected, argv[4])) {
            return 1;
        }
        CheckingSink sink(expected);
        const auto applyStart = std::chrono::steady_clock::now();
        PatchApplier applier(ByteSpan{base.Data(), base.Size()}, expected.Size(), sink);
        return Decode(applier, argv[3], sink, expected.Size(), applyStart);
    }
    if (mode == "decompress" && argc == 4) {
        Platform::MappedFile expected;
        if (!Map(expected, argv[3])) {
            return 1;
        }
        CheckingSink sink(expected);
        const auto decodeStart = std::chrono::steady_clock::now();
        ZstdStreamDecoder decoder(expected.Size(), sink);
        return Decode(decoder, argv[2], sink, expected.Size(), decodeStart);
    }
    std::fprintf(stderr,
                 "usage: delta_bench make BASE NEW PATCH | apply BASE PATCH NEW | compress FILE OUT | "
                 "decompress FILE NEW\n");
    return 2;
}
