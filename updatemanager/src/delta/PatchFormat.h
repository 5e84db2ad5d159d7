#pragma once

#include "delta/DeltaError.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// The patch container, all numbers little-endian.
//
//   header, kPatchHeaderBytes:
//     magic "KDLT" (4), format version (1 byte, kPatchVersion), method (1 byte,
//     kMethodSuffixDiff), 2 bytes zero, then eight bytes each: the base's size, the new
//     file's size, the number of blocks, and the compressed sizes of the control, the
//     difference and the extra stream summed over all blocks.
//   blocks, one after the other, each:
//     block header, kBlockHeaderBytes: four bytes each: the new file's bytes the block
//     makes (1 to kBlockNewBytes), and the compressed sizes of its control, difference
//     and extra stream; then those three streams in that order, each one zstd frame
//     that names its decompressed size, or nothing (size 0) for an empty stream. From
//     the second block on, each stream's frame is compressed with the same stream of
//     the block before, decompressed, as its zstd prefix (ZSTD_CCtx_refPrefix), when
//     that one is not empty: blocks of a file with repeating content compress as well
//     as one stream would.
//
// The patch ends with its last block: header, block headers and streams add up to the
// patch's size. The control stream holds instructions of kInstructionBytes: the bytes
// to add (eight bytes), the bytes to insert (eight bytes) and the seek (eight bytes,
// two's complement). Each instruction writes `add` bytes, base byte plus difference
// byte (mod 256) from the base's current position on, then `insert` bytes taken from
// the extra stream, and then moves the base position by `add` + `seek`. The position
// starts at 0, runs on across blocks and never leaves the base (0 to its size). A block's
// instructions consume exactly its difference and extra bytes and make exactly its new
// bytes. The block limits bound what the applier holds (PatchApplier::MemoryBound).
inline constexpr std::size_t kPatchHeaderBytes = 56;
inline constexpr std::size_t kBlockHeaderBytes = 16;
inline constexpr std::size_t kInstructionBytes = 24;
inline constexpr std::uint8_t kPatchVersion = 1;
inline constexpr std::uint8_t kMethodSuffixDiff = 1;  // suffix-array matching, bsdiff-style streams
inline constexpr std::size_t kBlockNewBytes = std::size_t(8) << 20;
inline constexpr std::size_t kBlockInstructions = std::size_t(1) << 17;
inline constexpr std::size_t kBlockControlBytes = kBlockInstructions * kInstructionBytes;

// The most compressed bytes a stream of at most `raw` bytes may take in a block: above
// zstd's own bound for incompressible data.
constexpr std::size_t CompressedStreamLimit(std::size_t raw) { return raw + raw / 128 + (std::size_t(64) << 10); }

struct PatchHeader {
    std::uint8_t version = kPatchVersion;
    std::uint8_t method = kMethodSuffixDiff;
    std::uint64_t baseSize = 0;
    std::uint64_t newSize = 0;
    std::uint64_t blocks = 0;
    std::uint64_t controlBytes = 0;  // compressed, all blocks
    std::uint64_t diffBytes = 0;
    std::uint64_t extraBytes = 0;
};

struct BlockHeader {
    std::uint32_t newBytes = 0;
    std::uint32_t controlBytes = 0;  // compressed
    std::uint32_t diffBytes = 0;
    std::uint32_t extraBytes = 0;
};

// One instruction of the control stream.
struct PatchInstruction {
    std::uint64_t add = 0;
    std::uint64_t insert = 0;
    std::int64_t seek = 0;
};

std::array<std::uint8_t, kPatchHeaderBytes> EncodePatchHeader(const PatchHeader& header);
std::array<std::uint8_t, kBlockHeaderBytes> EncodeBlockHeader(const BlockHeader& block);
void EncodeInstruction(const PatchInstruction& instruction, std::uint8_t* bytes);

// Reads the header in `bytes` (kPatchHeaderBytes of them) and checks it on its own:
// magic, version, method, the zero bytes, a block count that fits the new size, and
// stream sizes that the blocks can hold. DeltaError::None, or the error with its reason
// in `reason`.
DeltaError DecodePatchHeader(const std::uint8_t* bytes, PatchHeader& header, std::string& reason);
// Reads a block header (kBlockHeaderBytes) and checks it against the block limits.
DeltaError DecodeBlockHeader(const std::uint8_t* bytes, BlockHeader& block, std::string& reason);
PatchInstruction DecodeInstruction(const std::uint8_t* bytes);

}  // namespace Korvane::UpdateManager
