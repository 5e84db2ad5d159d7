#pragma once

#include "delta/Bytes.h"
#include "delta/DeltaError.h"
#include "delta/PatchFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ZSTD_DCtx_s;

namespace Korvane::UpdateManager {

// Applies a patch (PatchFormat.h) to a base as the patch arrives: the patch's bytes are
// pushed in chunks of any size (as they are downloaded, or read from a partial file),
// and each block's new bytes go to the sink as soon as the block is complete. Every
// patch byte is distrusted: the applier never hands the sink more than `newSize` bytes
// in all, never reads outside the base, and fails with a reason on a patch of another
// base or new size, a damaged or oversize stream, an instruction that leaves the base or
// disagrees with its streams, a patch that ends early, and bytes after its end. After a
// failure it takes nothing more; what the sink got is to be discarded. Memory besides
// the base: at most MemoryBound() bytes. Used by one thread at a time.
class PatchApplier {
public:
    // `base` stays readable for the applier's life; `newSize` is the size the caller
    // expects of the new file (a patch for another size is refused); `sink` gets the new
    // file's bytes in order.
    PatchApplier(ByteSpan base, std::uint64_t newSize, ByteSink& sink);
    ~PatchApplier();
    PatchApplier(const PatchApplier&) = delete;
    PatchApplier& operator=(const PatchApplier&) = delete;

    // Takes the next `size` bytes of the patch; false once the patch has been refused
    // (then Error and Reason say why).
    bool Push(const std::uint8_t* data, std::size_t size);
    // The patch has ended: true when it was whole and all `newSize` bytes went to the
    // sink; false (DeltaError::Truncated unless it failed before) otherwise.
    bool Finish();

    DeltaError Error() const { return error_; }
    // One line for the log: what was refused, and where ("block 3: ...").
    const std::string& Reason() const { return reason_; }
    // The new file's bytes handed to the sink so far.
    std::uint64_t Written() const { return written_; }

    // The most memory an applier holds besides the base, whatever the patch: the
    // compressed and decompressed streams of one block, the decompressed streams of the
    // block before, and an output buffer: about 58 MiB.
    static std::size_t MemoryBound();

private:
    enum class Stage { Header, BlockHeader, BlockStreams, Done };
    // A stream of the current block decompressed, and of the block before, its prefix.
    struct Buffer {
        std::unique_ptr<std::uint8_t[]> bytes;  // allocated once, to the stream's limit, never zeroed
        std::size_t size = 0;
        std::uint8_t* data() const { return bytes.get(); }
    };
    struct Stream {
        Buffer raw;
        Buffer previous;
    };

    bool Fail(DeltaError error, const std::string& reason);
    bool TakeHeader();
    bool TakeBlockHeader();
    bool ApplyBlock();
    bool Decompress(const std::uint8_t* data, std::size_t size, std::size_t limit, Stream& stream, const char* name);
    bool Emit(const std::uint8_t* data, std::size_t size);
    bool FlushOutput();

    const ByteSpan base_;
    const std::uint64_t newSize_;
    ByteSink& sink_;
    struct ContextDeleter {
        void operator()(ZSTD_DCtx_s* context) const;
    };
    std::unique_ptr<ZSTD_DCtx_s, ContextDeleter> context_;

    Stage stage_ = Stage::Header;
    std::vector<std::uint8_t> pending_;  // the part of the current header or block's streams received
    std::size_t wanted_ = kPatchHeaderBytes;  // bytes the current stage takes in all
    PatchHeader header_;
    BlockHeader block_;
    std::uint64_t blocksSeen_ = 0;
    std::uint64_t controlSeen_ = 0;
    std::uint64_t diffSeen_ = 0;
    std::uint64_t extraSeen_ = 0;
    std::uint64_t basePosition_ = 0;

    Stream control_;
    Stream diff_;
    Stream extra_;
    std::vector<std::uint8_t> output_;
    std::size_t outputUsed_ = 0;
    std::uint64_t written_ = 0;

    DeltaError error_ = DeltaError::None;
    std::string reason_;
};

}  // namespace Korvane::UpdateManager
