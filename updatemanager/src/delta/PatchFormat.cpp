/*
 * Converts patch headers, block headers and instructions between structs and their fixed byte
 * layouts. Put and Get do the number conversion for both directions, so each encoder and its
 * decoder must agree on offsets and widths. The two header decoders also check the values against
 * the format's limits, while DecodeInstruction checks nothing and leaves that to
 * PatchApplier::ApplyBlock.
 */
#include "delta/PatchFormat.h"

#include <cstring>

namespace Korvane::UpdateManager {

namespace {

constexpr char kMagic[4] = {'K', 'D', 'L', 'T'};
// Caps the new size at 2^48 so that rounding it up to whole blocks in DecodePatchHeader cannot
// wrap.
constexpr std::uint64_t kLargestNewFile = std::uint64_t(1) << 48;

// Shifting writes the low byte first whatever the machine's byte order: 0x0102 in width 4 becomes
// 02 01 00 00. Bits above the width are dropped.
void Put(std::uint8_t* bytes, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t Get(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // Widened before the shift, because a plain byte promotes to int, which cannot be shifted
        // by 32 or more.
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

}  // namespace

std::array<std::uint8_t, kPatchHeaderBytes> EncodePatchHeader(const PatchHeader& header) {
    // Zeroed so that bytes 6 and 7, which nothing below sets, are the zeros DecodePatchHeader
    // requires.
    std::array<std::uint8_t, kPatchHeaderBytes> bytes{};
    std::memcpy(bytes.data(), kMagic, sizeof(kMagic));
    bytes[4] = header.version;
    bytes[5] = header.method;
    // The order here fixes the layout: field i goes to offset 8 + 8 * i, so controlBytes, at index
    // 3, lands at 32. The last field ends at byte 56, the header's full size.
    const std::uint64_t fields[] = {header.baseSize,     header.newSize,   header.blocks,
                                    header.controlBytes, header.diffBytes, header.extraBytes};
    for (std::size_t i = 0; i < 6; ++i) {
        Put(bytes.data() + 8 + 8 * i, fields[i], 8);
    }
    return bytes;
}

std::array<std::uint8_t, kBlockHeaderBytes> EncodeBlockHeader(const BlockHeader& block) {
    std::array<std::uint8_t, kBlockHeaderBytes> bytes{};
    Put(bytes.data(), block.newBytes, 4);
    Put(bytes.data() + 4, block.controlBytes, 4);
    Put(bytes.data() + 8, block.diffBytes, 4);
    Put(bytes.data() + 12, block.extraBytes, 4);
    return bytes;
}

void EncodeInstruction(const PatchInstruction& instruction, std::uint8_t* bytes) {
    Put(bytes, instruction.add, 8);
    Put(bytes + 8, instruction.insert, 8);
    // The cast keeps the two's complement bits, so a seek of -1 is stored as eight 0xFF bytes and
    // DecodeInstruction's cast restores it.
    Put(bytes + 16, static_cast<std::uint64_t>(instruction.seek), 8);
}

// Needs 24 readable bytes; the caller makes sure that no partial instruction is passed.
PatchInstruction DecodeInstruction(const std::uint8_t* bytes) {
    return PatchInstruction{Get(bytes, 8), Get(bytes + 8, 8), static_cast<std::int64_t>(Get(bytes + 16, 8))};
}

// Fields are stored before they are checked, so after an error `header` may hold refused values
// and must not be used.
DeltaError DecodePatchHeader(const std::uint8_t* bytes, PatchHeader& header, std::string& reason) {
    if (std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0) {
        reason = "the data does not start with the patch magic";
        return DeltaError::NotAPatch;
    }
    header.version = bytes[4];
    header.method = bytes[5];
    // Checked before the sizes are read, since another version or method could lay them out
    // differently. Nonzero bytes 6 or 7 are refused in the same way.
    if (header.version != kPatchVersion || header.method != kMethodSuffixDiff || bytes[6] != 0 || bytes[7] != 0) {
        reason = "patch format version " + std::to_string(header.version) + ", method " +
                 std::to_string(header.method) + " is not readable here";
        return DeltaError::UnknownVersion;
    }
    header.baseSize = Get(bytes + 8, 8);
    header.newSize = Get(bytes + 16, 8);
    header.blocks = Get(bytes + 24, 8);
    header.controlBytes = Get(bytes + 32, 8);
    header.diffBytes = Get(bytes + 40, 8);
    header.extraBytes = Get(bytes + 48, 8);
    if (header.newSize > kLargestNewFile) {
        reason = "the header claims a new file of " + std::to_string(header.newSize) + " bytes";
        return DeltaError::OversizeStream;
    }
    // Every block makes between 1 and kBlockNewBytes bytes.
    const std::uint64_t fewestBlocks = (header.newSize + kBlockNewBytes - 1) / kBlockNewBytes;
    // A new size of 20,000,000 needs at least 3 blocks of 8,388,608 bytes and allows at most
    // 20,000,000 of one byte each. A size of 0 allows only 0 blocks.
    if (header.blocks < fewestBlocks || header.blocks > header.newSize) {
        reason = std::to_string(header.blocks) + " blocks cannot make " + std::to_string(header.newSize) + " bytes";
        return DeltaError::OversizeStream;
    }
    // The block count is at most the new size, at most 2^48: the products do not overflow.
    const std::uint64_t controlLimit = header.blocks * CompressedStreamLimit(kBlockControlBytes);
    const std::uint64_t dataLimit = header.blocks * CompressedStreamLimit(kBlockNewBytes);
    if (header.controlBytes > controlLimit ||
        header.diffBytes > dataLimit || header.extraBytes > dataLimit) {
        reason = "the header claims streams larger than " + std::to_string(header.blocks) + " blocks can hold";
        return DeltaError::OversizeStream;
    }
    return DeltaError::None;
}

// As with the patch header, `block` is filled before the checks and is not to be used after an
// error.
DeltaError DecodeBlockHeader(const std::uint8_t* bytes, BlockHeader& block, std::string& reason) {
    block.newBytes = static_cast<std::uint32_t>(Get(bytes, 4));
    block.controlBytes = static_cast<std::uint32_t>(Get(bytes + 4, 4));
    block.diffBytes = static_cast<std::uint32_t>(Get(bytes + 8, 4));
    block.extraBytes = static_cast<std::uint32_t>(Get(bytes + 12, 4));
    // Refusing 0 means that every accepted block must advance the output.
    if (block.newBytes == 0 || block.newBytes > kBlockNewBytes) {
        reason = "a block claims to make " + std::to_string(block.newBytes) + " bytes";
        return DeltaError::OversizeStream;
    }
    // These limits bound what PatchApplier reserves for one block's streams, before any of their
    // bytes arrive.
    if (block.controlBytes > CompressedStreamLimit(kBlockControlBytes) ||
        block.diffBytes > CompressedStreamLimit(kBlockNewBytes) ||
        block.extraBytes > CompressedStreamLimit(kBlockNewBytes)) {
        reason = "a block claims streams of " + std::to_string(block.controlBytes) + ", " +
                 std::to_string(block.diffBytes) + " and " + std::to_string(block.extraBytes) +
                 " bytes, over the block limits";
        return DeltaError::OversizeStream;
    }
    return DeltaError::None;
}

}  // namespace Korvane::UpdateManager
