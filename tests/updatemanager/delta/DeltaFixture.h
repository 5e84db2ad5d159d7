#pragma once

#include "delta/Bytes.h"
#include "delta/PatchFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane::Testing {

using Bytes = std::vector<std::uint8_t>;

// The whole content of the file at `path`; empty when it cannot be read.
Bytes FileBytes(const std::string& path);
// This test program's own file: a real, freshly compiled program.
const Bytes& ProgramBytes();

inline UpdateManager::ByteSpan Span(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }

// Keeps what a decoder writes, and fails the test as soon as it gets more than
// `limit` bytes in all. Refuses every write once `refuseAfter` bytes were taken.
class RecordingSink : public UpdateManager::ByteSink {
public:
    explicit RecordingSink(std::uint64_t limit, std::uint64_t refuseAfter = UINT64_MAX)
        : limit_(limit), refuseAfter_(refuseAfter) {}
    bool Write(const std::uint8_t* data, std::size_t size) override;

    const Bytes& Received() const { return received_; }
    std::size_t Writes() const { return writes_; }

private:
    std::uint64_t limit_;
    std::uint64_t refuseAfter_;
    Bytes received_;
    std::size_t writes_ = 0;
};

// A one-block patch written by hand, for instructions no patch maker would write.
// `control` may be given raw (bytes that are no whole instructions); otherwise the
// instructions are encoded.
struct CraftedPatch {
    std::uint64_t baseSize = 0;
    std::uint64_t newSize = 0;
    std::vector<UpdateManager::PatchInstruction> instructions;
    Bytes diff;
    Bytes extra;
    Bytes rawControl;
    Bytes Encode() const;
};

// One zstd frame that names its size (level 3).
Bytes ZstdFrame(const Bytes& raw);

// Field offsets in a patch, for tests that damage one.
inline constexpr std::size_t kVersionAt = 4;
inline constexpr std::size_t kMethodAt = 5;
inline constexpr std::size_t kBlocksAt = 24;
inline constexpr std::size_t kControlTotalAt = 32;
inline constexpr std::size_t kDiffTotalAt = 40;
inline constexpr std::size_t kFirstBlockAt = UpdateManager::kPatchHeaderBytes;

// Writes `value` little-endian over `width` bytes at `at`.
void PutNumber(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t width);
std::uint64_t GetNumber(const Bytes& bytes, std::size_t at, std::size_t width);

}  // namespace Korvane::Testing
