/*
 * Rebuilds a file from a base and a patch with a small state machine. Push gathers bytes in
 * pending_ until there are wanted_ of them, then runs the handler for stage_, which sets the next
 * stage and size. ApplyBlock decompresses a block's three streams and runs its instructions, whose
 * output passes through output_ to the sink. The base position and the previous block's
 * decompressed streams carry over, so blocks work only in order. Errors end in Fail, and only
 * Finish tells whether the patch was complete.
 */
#include "delta/PatchApplier.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace Korvane::UpdateManager {

namespace {

// The new bytes gathered before they go to the sink: large enough that the sink's cost
// per call (a write, a hash hand-off) does not count.
constexpr std::size_t kOutputBytes = std::size_t(1) << 20;

// A decompression context, counted generously: zstd 1.5's take about 160 KiB.
constexpr std::size_t kContextBytes = std::size_t(256) << 10;

// DecodeBlockHeader enforces these same limits, which is what makes MemoryBound hold. For control,
// 3,145,728 raw bytes give 3,145,728 + 24,576 + 65,536 = 3,235,840.
constexpr std::size_t kControlLimit = CompressedStreamLimit(kBlockControlBytes);
constexpr std::size_t kDataLimit = CompressedStreamLimit(kBlockNewBytes);

}  // namespace

// Defined here because the header only forward-declares the context type and does not include
// zstd.h.
void PatchApplier::ContextDeleter::operator()(ZSTD_DCtx_s* context) const { ZSTD_freeDCtx(context); }

// A constructor has no result to return, so a missing context is recorded through Fail, and the
// first Push or Finish returns false.
PatchApplier::PatchApplier(ByteSpan base, std::uint64_t newSize, ByteSink& sink)
    : base_(base), newSize_(newSize), sink_(sink), context_(ZSTD_createDCtx()) {
    if (!context_) {
        Fail(DeltaError::Failed, "no memory for a decompression context");
    }
}

PatchApplier::~PatchApplier() = default;

// The two data limits are for the difference and extra streams. Decompressed buffers count twice
// because each stream keeps a current and a previous one. The sum is 61,431,808 bytes.
std::size_t PatchApplier::MemoryBound() {
    return kControlLimit + 2 * kDataLimit                // one block's compressed streams
           + 2 * (kBlockControlBytes + 2 * kBlockNewBytes)  // decompressed, and those of the block before
           + kOutputBytes + kContextBytes;
}

// Returns false in every case so that callers can write `return Fail(...)`. Only the first error
// is kept. blocksSeen_ counts finished blocks, so the block at fault is one higher; a header error
// or trailing bytes belong to no block.
bool PatchApplier::Fail(DeltaError error, const std::string& reason) {
    if (error_ == DeltaError::None) {
        error_ = error;
        reason_ = stage_ == Stage::Header || stage_ == Stage::Done
                      ? reason
                      : "block " + std::to_string(blocksSeen_ + 1) + ": " + reason;
    }
    // The stage changes only after the reason is built, since the reason depends on it. The
    // streams are dropped here, so a caller must return at once and not touch pointers into them.
    stage_ = Stage::Done;
    pending_ = {};
    control_ = {};
    diff_ = {};
    extra_ = {};
    output_ = {};
    return false;
}

// One chunk can cover several stages. If the first chunk has 100 bytes, 56 go to the patch header,
// 16 to the block header and 28 wait in pending_ as the start of the block's streams.
bool PatchApplier::Push(const std::uint8_t* data, std::size_t size) {
    if (error_ != DeltaError::None) {
        return false;
    }
    while (size > 0) {
        // Checked inside the loop because the chunk that completes the last block may itself hold
        // further bytes.
        if (stage_ == Stage::Done) {
            return Fail(DeltaError::TrailingBytes, std::to_string(size) + " bytes follow the end of the patch");
        }
        // Takes no more than the stage needs; the rest of the chunk belongs to the next stage.
        const std::size_t taken = std::min(size, wanted_ - pending_.size());
        pending_.insert(pending_.end(), data, data + taken);
        data += taken;
        size -= taken;
        if (pending_.size() < wanted_) {
            break;
        }
        // Each handler that succeeds has emptied pending_ and set wanted_ for the stage that
        // follows, unless the patch is done.
        const bool taking = stage_ == Stage::Header        ? TakeHeader()
                            : stage_ == Stage::BlockHeader ? TakeBlockHeader()
                                                           : ApplyBlock();
        if (!taking) {
            return false;
        }
    }
    return true;
}

bool PatchApplier::Finish() {
    if (error_ != DeltaError::None) {
        return false;
    }
    // The stream counters grow only once a block's streams are complete, so adding pending_ counts
    // no byte twice. A patch cut 10 bytes into its second block header gives 56 + 16 + the first
    // block's streams + 10.
    if (stage_ != Stage::Done) {
        // The header, the blocks applied, the current block's header, and what came of the rest.
        const std::uint64_t got = (stage_ == Stage::Header ? 0 : kPatchHeaderBytes) + blocksSeen_ * kBlockHeaderBytes +
                                  (stage_ == Stage::BlockStreams ? kBlockHeaderBytes : 0) + controlSeen_ +
                                  diffSeen_ + extraSeen_ + pending_.size();
        return Fail(DeltaError::Truncated, "the patch ends after " + std::to_string(got) + " bytes, " +
                                               std::to_string(written_) + " of " + std::to_string(newSize_) +
                                               " new bytes made");
    }
    return true;
}

// DecodePatchHeader checks the header by itself; the sizes are compared here with the actual base
// and the announced new size, before any block is read.
bool PatchApplier::TakeHeader() {
    std::string reason;
    const DeltaError error = DecodePatchHeader(pending_.data(), header_, reason);
    if (error != DeltaError::None) {
        return Fail(error, reason);
    }
    if (header_.baseSize != base_.size) {
        return Fail(DeltaError::BaseMismatch, "the patch was made from a base of " + std::to_string(header_.baseSize) +
                                                  " bytes, this base has " + std::to_string(base_.size));
    }
    if (header_.newSize != newSize_) {
        return Fail(DeltaError::SizeMismatch, "the patch makes " + std::to_string(header_.newSize) +
                                                  " bytes, " + std::to_string(newSize_) + " were announced");
    }
    pending_.clear();
    wanted_ = kBlockHeaderBytes;
    // DecodePatchHeader accepts zero blocks only for an empty new file, so such a patch is
    // complete after its 56 header bytes.
    stage_ = header_.blocks == 0 ? Stage::Done : Stage::BlockHeader;
    if (stage_ == Stage::Done && (header_.controlBytes != 0 || header_.diffBytes != 0 || header_.extraBytes != 0)) {
        return Fail(DeltaError::OversizeStream, "a patch without blocks claims stream bytes");
    }
    return true;
}

// Checks the block against what the patch header still leaves over, before its streams are
// gathered.
bool PatchApplier::TakeBlockHeader() {
    std::string reason;
    const DeltaError error = DecodeBlockHeader(pending_.data(), block_, reason);
    if (error != DeltaError::None) {
        return Fail(error, reason);
    }
    // Every earlier block was flushed, so written_ is exactly what those blocks made. It never
    // exceeds newSize_, and the subtraction cannot wrap.
    if (block_.newBytes > newSize_ - written_) {
        return Fail(DeltaError::OversizeStream, "the block makes " + std::to_string(block_.newBytes) +
                                                    " bytes, only " + std::to_string(newSize_ - written_) +
                                                    " are left to make");
    }
    // Comparing with the remainder keeps each counter at or below its header total, which in turn
    // keeps these subtractions from wrapping.
    if (block_.controlBytes > header_.controlBytes - controlSeen_ || block_.diffBytes > header_.diffBytes - diffSeen_ ||
        block_.extraBytes > header_.extraBytes - extraSeen_) {
        return Fail(DeltaError::OversizeStream, "the block's streams exceed the sizes in the patch header");
    }
    pending_.clear();
    wanted_ = std::size_t(block_.controlBytes) + block_.diffBytes + block_.extraBytes;
    stage_ = Stage::BlockStreams;
    // The sizes have passed the block limits, so this is at most 20,275,200 bytes. Growing step by
    // step instead could leave spare capacity beyond MemoryBound.
    pending_.reserve(wanted_);
    // Push runs a handler only when bytes arrive, so a block without streams is handled now.
    // ApplyBlock refuses it, because a block must make at least one byte and no instruction makes
    // any.
    if (wanted_ == 0) {
        return ApplyBlock();
    }
    return true;
}

// Checks the frame's magic, declared size and extent before decompressing, so that the output fits
// a buffer of `limit` bytes. The result is left in stream.raw; stream.previous is only read.
bool PatchApplier::Decompress(const std::uint8_t* data, std::size_t size, std::size_t limit, Stream& stream,
                              const char* streamName) {
    Buffer& raw = stream.raw;
    raw.size = 0;
    // An empty stream has no frame. Returning before a prefix is set also means none lingers in
    // the shared context for the next stream.
    if (size == 0) {
        return true;
    }
    const std::string name = streamName;
    // Reads the magic low byte first, with zeros for absent bytes. A stream under four bytes
    // cannot match, as the magic's top byte is 0xFD. Skippable frames, which zstd's own calls
    // accept, are refused here.
    const std::uint32_t magic = std::uint32_t(data[0]) | std::uint32_t(size > 1 ? data[1] : 0) << 8 |
                                std::uint32_t(size > 2 ? data[2] : 0) << 16 |
                                std::uint32_t(size > 3 ? data[3] : 0) << 24;
    if (magic != ZSTD_MAGICNUMBER) {
        return Fail(DeltaError::DamagedStream, "the " + name + " stream is not a zstd frame");
    }
    const unsigned long long content = ZSTD_getFrameContentSize(data, size);
    if (content == ZSTD_CONTENTSIZE_ERROR) {
        return Fail(DeltaError::DamagedStream, "the " + name + " stream's frame header is damaged");
    }
    if (content == ZSTD_CONTENTSIZE_UNKNOWN || content > limit) {
        return Fail(DeltaError::OversizeStream, "the " + name + " stream does not name a size up to " +
                                                    std::to_string(limit) + " bytes");
    }
    // ZSTD_decompressDCtx would also decode several frames in a row, while a prefix serves only
    // one. The frame must therefore fill the stream exactly.
    const std::size_t frameBytes = ZSTD_findFrameCompressedSize(data, size);
    if (ZSTD_isError(frameBytes) || frameBytes != size) {
        return Fail(DeltaError::DamagedStream, "the " + name + " stream is not one whole zstd frame");
    }
    // Allocated at the limit rather than this frame's size, so the buffer fits any later block
    // after the swap in ApplyBlock. The nothrow form turns lack of memory into an error with a
    // reason.
    if (!raw.bytes) {
        raw.bytes.reset(new (std::nothrow) std::uint8_t[limit]);
        if (!raw.bytes) {
            return Fail(DeltaError::Failed, "no memory for the " + name + " stream");
        }
    }
    raw.size = static_cast<std::size_t>(content);
    // zstd drops a prefix after one frame, so it is set again for each. It is referenced, not
    // copied, and must stay unchanged during decompression; raw and previous are separate buffers
    // for that reason.
    if (stream.previous.size > 0 &&
        ZSTD_isError(ZSTD_DCtx_refPrefix(context_.get(), stream.previous.data(), stream.previous.size))) {
        return Fail(DeltaError::Failed, "the " + name + " stream's prefix was not taken");
    }
    const std::size_t made = ZSTD_decompressDCtx(context_.get(), raw.data(), raw.size, data, size);
    if (ZSTD_isError(made) || made != raw.size) {
        return Fail(DeltaError::DamagedStream, "the " + name + " stream does not decompress" +
                                                   (ZSTD_isError(made) ? std::string(": ") + ZSTD_getErrorName(made)
                                                                       : std::string()));
    }
    return true;
}

// Runs one complete block: decompresses its streams, executes the instructions against the base,
// flushes the output, and then hands the streams on as prefixes.
bool PatchApplier::ApplyBlock() {
    controlSeen_ += block_.controlBytes;
    diffSeen_ += block_.diffBytes;
    extraSeen_ += block_.extraBytes;
    const std::uint8_t* streams = pending_.data();
    if (!Decompress(streams, block_.controlBytes, kBlockControlBytes, control_, "control") ||
        !Decompress(streams + block_.controlBytes, block_.diffBytes, kBlockNewBytes, diff_, "difference") ||
        !Decompress(streams + block_.controlBytes + block_.diffBytes, block_.extraBytes, kBlockNewBytes, extra_,
                    "extra")) {
        return false;
    }
    // 50 bytes would be two instructions of 24 and 2 bytes over; the loop below would read past
    // the end for a third.
    if (control_.raw.size % kInstructionBytes != 0) {
        return Fail(DeltaError::BadInstruction, "the control stream holds a partial instruction");
    }
    // The copy loops need a buffer with room. With an empty one they would flush nothing, copy
    // nothing and never advance.
    if (output_.empty()) {
        output_.resize(kOutputBytes);
    }

    std::uint64_t left = block_.newBytes;
    std::size_t diffAt = 0;
    std::size_t extraAt = 0;
    for (std::size_t at = 0; at < control_.raw.size; at += kInstructionBytes) {
        const PatchInstruction instruction = DecodeInstruction(control_.raw.data() + at);
        const auto where = [at] { return "instruction " + std::to_string(at / kInstructionBytes + 1) + ": "; };
        // Compared by subtraction because add + insert could wrap: 2^64 - 1 plus 2 is 1. Passing
        // also bounds both by the block's size, so the later casts to size_t lose nothing.
        if (instruction.add > left || instruction.insert > left - instruction.add) {
            return Fail(DeltaError::BadInstruction, where() + "makes more bytes than the block");
        }
        if (instruction.add > diff_.raw.size - diffAt || instruction.insert > extra_.raw.size - extraAt) {
            return Fail(DeltaError::BadInstruction, where() + "reads past the end of its stream");
        }
        // basePosition_ stays within 0 and the base's size, so this cannot wrap. At the very end
        // of the base, only an instruction with add 0 passes.
        if (instruction.add > base_.size - basePosition_) {
            return Fail(DeltaError::BadInstruction, where() + "adds to bytes past the end of the base");
        }
        // Adds base and difference bytes through the output buffer.
        for (std::size_t done = 0; done < instruction.add;) {
            if (outputUsed_ == output_.size() && !FlushOutput()) {
                return false;
            }
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(instruction.add - done, output_.size() - outputUsed_));
            std::uint8_t* out = output_.data() + outputUsed_;
            const std::uint8_t* old = base_.data + basePosition_ + done;
            const std::uint8_t* difference = diff_.raw.data() + diffAt + done;
            for (std::size_t i = 0; i < count; ++i) {
                // The cast wraps the sum modulo 256: an old byte of 250 and a difference of 10
                // give 4.
                out[i] = static_cast<std::uint8_t>(old[i] + difference[i]);
            }
            outputUsed_ += count;
            done += count;
        }
        diffAt += static_cast<std::size_t>(instruction.add);
        basePosition_ += instruction.add;
        const auto insert = static_cast<std::size_t>(instruction.insert);
        if (insert > 0 && !Emit(extra_.raw.data() + extraAt, insert)) {
            return false;
        }
        extraAt += insert;
        left -= instruction.add + instruction.insert;
        // The seek in unsigned arithmetic: its magnitude, then a move within [0, base size].
        const bool back = instruction.seek < 0;
        // Complement plus one gives the magnitude: -5 becomes 5. The lowest int64 value gives
        // 2^63, where negating it as a signed number would overflow.
        const std::uint64_t distance =
            back ? ~static_cast<std::uint64_t>(instruction.seek) + 1 : static_cast<std::uint64_t>(instruction.seek);
        // Measured from the position after the add. With a base of 100 bytes and position 40, a
        // seek may go back 40 or forward 60.
        if (back ? distance > basePosition_ : distance > base_.size - basePosition_) {
            return Fail(DeltaError::BadInstruction, where() + "seeks outside the base");
        }
        basePosition_ = back ? basePosition_ - distance : basePosition_ + distance;
    }
    // The checks in the loop stop an instruction from taking too much; this one catches a block
    // that makes or uses too little.
    if (left != 0 || diffAt != diff_.raw.size || extraAt != extra_.raw.size) {
        return Fail(DeltaError::BadInstruction, "the instructions make " +
                                                    std::to_string(block_.newBytes - left) + " of the block's " +
                                                    std::to_string(block_.newBytes) +
                                                    " bytes or leave stream bytes unused");
    }
    // Each block's bytes leave with it, so the output keeps pace with the patch.
    if (!FlushOutput()) {
        return false;
    }
    const bool last = blocksSeen_ + 1 == header_.blocks;
    // Unequal flags cover both faults: a last block that leaves the file short, and a full file
    // with blocks still to come.
    if ((written_ == newSize_) != last) {
        return Fail(DeltaError::SizeMismatch, last ? "the last block ends before the new file is complete"
                                                   : "the new file is complete before the last block");
    }
    // TakeBlockHeader already refuses totals that are too high, so a mismatch here means the
    // streams fell short.
    if (last && (controlSeen_ != header_.controlBytes || diffSeen_ != header_.diffBytes ||
                 extraSeen_ != header_.extraBytes)) {
        return Fail(DeltaError::OversizeStream, "the blocks' streams do not add up to the sizes in the patch header");
    }
    // This block's streams are the prefixes of the next block's.
    for (Stream* stream : {&control_, &diff_, &extra_}) {
        // Swapping reuses the two buffers without copying. An empty stream leaves an empty
        // previous, so the next block's stream gets no prefix.
        std::swap(stream->raw, stream->previous);
    }
    // Counted only after every check, because Fail names the current block as blocksSeen_ + 1.
    ++blocksSeen_;
    pending_.clear();
    wanted_ = kBlockHeaderBytes;
    stage_ = last ? Stage::Done : Stage::BlockHeader;
    return true;
}

// Flushes only when the buffer is full and more bytes wait, so the last bytes stay in output_
// until a later flush.
bool PatchApplier::Emit(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        if (outputUsed_ == output_.size() && !FlushOutput()) {
            return false;
        }
        const std::size_t count = std::min(size, output_.size() - outputUsed_);
        std::memcpy(output_.data() + outputUsed_, data, count);
        outputUsed_ += count;
        data += count;
        size -= count;
    }
    return true;
}

// With nothing buffered it succeeds without calling the sink. written_ grows only after the sink
// accepts the bytes, so it never counts refused ones.
bool PatchApplier::FlushOutput() {
    if (outputUsed_ == 0) {
        return true;
    }
    if (!sink_.Write(output_.data(), outputUsed_)) {
        return Fail(DeltaError::SinkRefused, "the output was refused after " + std::to_string(written_) + " bytes");
    }
    written_ += outputUsed_;
    outputUsed_ = 0;
    return true;
}

}  // namespace Korvane::UpdateManager
