/*
 * Supplies the byte buffers, the recording sink and the hand-written patches that delta tests work
 * on. CraftedPatch::Encode turns its fields into a full one-block patch, compressing each
 * non-empty stream with ZstdFrame and taking the sizes in both headers from the results. PutNumber
 * and GetNumber change or read single fields of an encoded patch, and RecordingSink checks each
 * write against its limits as it arrives.
 */
#include "DeltaFixture.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>
#include <iterator>

namespace Korvane::Testing {

using namespace UpdateManager;

Bytes FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const Bytes& ProgramBytes() {
    static const Bytes bytes = FileBytes("/proc/self/exe");
    return bytes;
}

// Takes a write whole or not at all: with refuseAfter_ 100, 90 bytes held and 20 offered, nothing
// is stored and the result is false. Refused calls count in writes_ too, and a failed EXPECT does
// not stop the call.
bool RecordingSink::Write(const std::uint8_t* data, std::size_t size) {
    ++writes_;
    EXPECT_GT(size, 0u) << "a sink never gets an empty write";
    EXPECT_LE(received_.size() + size, limit_) << "the sink got more than the announced size";
    if (received_.size() + size > refuseAfter_) {
        return false;
    }
    received_.insert(received_.end(), data, data + size);
    return true;
}

Bytes ZstdFrame(const Bytes& raw) {
    Bytes frame(ZSTD_compressBound(raw.size()));
    const std::size_t size = ZSTD_compress(frame.data(), frame.size(), raw.data(), raw.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    frame.resize(size);
    return frame;
}

void PutNumber(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t GetNumber(const Bytes& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // Widened before the shift, since a byte promotes only to int, too narrow for the upper
        // bytes of an 8-byte field.
        value |= std::uint64_t(bytes.at(at + i)) << (8 * i);
    }
    return value;
}

Bytes CraftedPatch::Encode() const {
    // Raw control bytes win: when they are given, the instructions are ignored.
    Bytes control = rawControl;
    if (control.empty()) {
        control.resize(instructions.size() * kInstructionBytes);
        for (std::size_t i = 0; i < instructions.size(); ++i) {
            EncodeInstruction(instructions[i], control.data() + i * kInstructionBytes);
        }
    }
    // An empty stream adds zero bytes, not a frame of nothing. The array order is also the order
    // in the patch.
    const Bytes streams[] = {control.empty() ? Bytes() : ZstdFrame(control), diff.empty() ? Bytes() : ZstdFrame(diff),
                             extra.empty() ? Bytes() : ZstdFrame(extra)};
    PatchHeader header;
    header.baseSize = baseSize;
    header.newSize = newSize;
    header.blocks = 1;
    header.controlBytes = streams[0].size();
    header.diffBytes = streams[1].size();
    header.extraBytes = streams[2].size();
    BlockHeader block;
    block.newBytes = static_cast<std::uint32_t>(newSize);
    block.controlBytes = static_cast<std::uint32_t>(streams[0].size());
    block.diffBytes = static_cast<std::uint32_t>(streams[1].size());
    block.extraBytes = static_cast<std::uint32_t>(streams[2].size());
    const auto headerBytes = EncodePatchHeader(header);
    const auto blockBytes = EncodeBlockHeader(block);
    Bytes patch(headerBytes.begin(), headerBytes.end());
    patch.insert(patch.end(), blockBytes.begin(), blockBytes.end());
    for (const Bytes& stream : streams) {
        patch.insert(patch.end(), stream.begin(), stream.end());
    }
    return patch;
}

}  // namespace Korvane::Testing
