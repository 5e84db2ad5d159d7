#include "delta/PatchMaker.h"

#include "delta/DeltaFiles.h"
#include "delta/PatchApplier.h"
#include "delta/PatchFormat.h"
#include "delta/TransportCompression.h"
#include "platform/MappedFile.h"

#include <divsufsort.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace Korvane::UpdateManager {

namespace {

using Index = std::int64_t;

// The three streams of a whole patch, before they are cut into blocks.
struct Streams {
    std::vector<PatchInstruction> instructions;
    std::vector<std::uint8_t> diff;
    std::vector<std::uint8_t> extra;
};

// How many bytes `a` and `b` have in common from their start.
Index MatchLength(const std::uint8_t* a, Index aSize, const std::uint8_t* b, Index bSize) {
    const Index size = std::min(aSize, bSize);
    Index i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            break;
        }
    }
    while (i < size && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// The base and its suffix array, searched for the longest match of a piece of target.
class BaseIndex {
public:
    bool Build(ByteSpan base, std::string& failure) {
        base_ = base;
        if (base.size == 0) {
            return true;
        }
        if (base.size >= static_cast<std::size_t>(std::numeric_limits<saidx_t>::max())) {
            failure = "the base is too large for a patch (2 GiB or more)";
            return false;
        }
        suffixes_.resize(base.size);
        if (divsufsort(base.data, suffixes_.data(), static_cast<saidx_t>(base.size)) != 0) {
            failure = "the suffix array of the base could not be built";
            return false;
        }
        return true;
    }

    // The length of the longest match of `target` (of `size` bytes) in the base, as
    // far as a binary search of the sorted suffixes finds it; its base position in `position`.
    Index LongestMatch(const std::uint8_t* target, Index size, Index& position) const {
        const Index baseSize = static_cast<Index>(base_.size);
        if (baseSize == 0) {
            position = 0;
            return 0;
        }
        Index low = 0;
        Index high = baseSize - 1;
        while (high - low >= 2) {
            const Index middle = low + (high - low) / 2;
            const Index start = suffixes_[static_cast<std::size_t>(middle)];
            const auto compared = static_cast<std::size_t>(std::min(baseSize - start, size));
            if (std::memcmp(base_.data + start, target, compared) < 0) {
                low = middle;
            } else {
                high = middle;
            }
        }
        const Index lowStart = suffixes_[static_cast<std::size_t>(low)];
        const Index highStart = suffixes_[static_cast<std::size_t>(high)];
        const Index lowLength = MatchLength(base_.data + lowStart, baseSize - lowStart, target, size);
        const Index highLength = MatchLength(base_.data + highStart, baseSize - highStart, target, size);
        position = lowLength > highLength ? lowStart : highStart;
        return std::max(lowLength, highLength);
    }

private:
    ByteSpan base_;
    std::vector<saidx_t> suffixes_;
};

// Adds one instruction; one that makes nothing only moves the base position, so its
// seek joins the previous instruction's.
void AddInstruction(Streams& streams, const PatchInstruction& instruction) {
    if (instruction.add == 0 && instruction.insert == 0 && !streams.instructions.empty()) {
        streams.instructions.back().seek += instruction.seek;
        return;
    }
    streams.instructions.push_back(instruction);
}

// bsdiff's scan: extends each exact match found through the suffix array forwards and
// backwards as far as at least half of the bytes agree, and keeps the bytes between
// the extended matches as extra bytes.
Streams Diff(const BaseIndex& index, ByteSpan base, ByteSpan target) {
    const std::uint8_t* old = base.data;
    const std::uint8_t* now = target.data;
    const Index oldSize = static_cast<Index>(base.size);
    const Index newSize = static_cast<Index>(target.size);
    Streams streams;
    streams.diff.reserve(target.size);

    Index scan = 0;
    Index length = 0;
    Index position = 0;
    Index lastScan = 0;
    Index lastPosition = 0;
    Index lastOffset = 0;
    const auto agrees = [&](Index at, Index offset) {
        return at + offset >= 0 && at + offset < oldSize && old[at + offset] == now[at];
    };
    while (scan < newSize) {
        Index oldScore = 0;
        Index scored = scan += length;
        for (; scan < newSize; ++scan) {
            length = index.LongestMatch(now + scan, newSize - scan, position);
            for (; scored < scan + length; ++scored) {
                oldScore += agrees(scored, lastOffset) ? 1 : 0;
            }
            // A match that the current alignment already gives, or one clearly better.
            if ((length == oldScore && length != 0) || length > oldScore + 8) {
                break;
            }
            oldScore -= agrees(scan, lastOffset) ? 1 : 0;
        }
        if (length == oldScore && scan != newSize) {
            continue;
        }

        // Forwards from the last match, as long as more than half of the bytes agree.
        Index forward = 0;
        {
            Index same = 0;
            Index best = 0;
            for (Index i = 0; lastScan + i < scan && lastPosition + i < oldSize;) {
                same += old[lastPosition + i] == now[lastScan + i] ? 1 : 0;
                ++i;
                if (same * 2 - i > best * 2 - forward) {
                    best = same;
                    forward = i;
                }
            }
        }
        // Backwards from the new match.
        Index backward = 0;
        if (scan < newSize) {
            Index same = 0;
            Index best = 0;
            for (Index i = 1; scan >= lastScan + i && position >= i; ++i) {
                same += old[position - i] == now[scan - i] ? 1 : 0;
                if (same * 2 - i > best * 2 - backward) {
                    best = same;
                    backward = i;
                }
            }
        }
        // Where the two extensions overlap, the split that keeps most agreeing bytes.
        if (lastScan + forward > scan - backward) {
            const Index overlap = (lastScan + forward) - (scan - backward);
            Index same = 0;
            Index best = 0;
            Index split = 0;
            for (Index i = 0; i < overlap; ++i) {
                same += now[lastScan + forward - overlap + i] == old[lastPosition + forward - overlap + i] ? 1 : 0;
                same -= now[scan - backward + i] == old[position - backward + i] ? 1 : 0;
                if (same > best) {
                    best = same;
                    split = i + 1;
                }
            }
            forward += split - overlap;
            backward -= split;
        }

        for (Index i = 0; i < forward; ++i) {
            streams.diff.push_back(static_cast<std::uint8_t>(now[lastScan + i] - old[lastPosition + i]));
        }
        const Index inserted = (scan - backward) - (lastScan + forward);
        streams.extra.insert(streams.extra.end(), now + lastScan + forward, now + lastScan + forward + inserted);
        AddInstruction(streams, PatchInstruction{static_cast<std::uint64_t>(forward),
                                                 static_cast<std::uint64_t>(inserted),
                                                 (position - backward) - (lastPosition + forward)});
        lastScan = scan - backward;
        lastPosition = position - backward;
        lastOffset = position - scan;
    }
    return streams;
}

// Cuts the streams into blocks within the format's limits, compresses each block's
// streams and writes the patch.
class BlockWriter {
public:
    BlockWriter(const Streams& streams, std::uint64_t baseSize, std::uint64_t newSize)
        : streams_(streams), context_(ZSTD_createCCtx(), ZSTD_freeCCtx) {
        header_.baseSize = baseSize;
        header_.newSize = newSize;
    }

    bool Write(std::vector<std::uint8_t>& patch, std::string& failure) {
        // Level 19 with smaller match tables than its own (2^22 chain and 2^21 hash
        // entries instead of 2^24 and 2^22): 57 MiB less memory for the compressor, for
        // about 2 % more bytes of difference stream on a real program.
        if (!context_ ||
            ZSTD_isError(ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_compressionLevel, kTransportLevel)) ||
            ZSTD_isError(ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_chainLog, 22)) ||
            ZSTD_isError(ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_hashLog, 21))) {
            failure = "no memory for a compression context";
            return false;
        }
        patch.assign(kPatchHeaderBytes, 0);
        for (const PatchInstruction& instruction : streams_.instructions) {
            std::uint64_t add = instruction.add;
            std::uint64_t insert = instruction.insert;
            // An instruction that does not fit the block is split: the parts before the
            // last move the base position by their own added bytes alone.
            for (;;) {
                if ((add > 0 || insert > 0) && newBytes_ == kBlockNewBytes) {
                    if (!Flush(patch, failure)) {
                        return false;
                    }
                }
                if (instructions_.size() == kBlockInstructions && !Flush(patch, failure)) {
                    return false;
                }
                const std::uint64_t room = kBlockNewBytes - newBytes_;
                const std::uint64_t addNow = std::min(add, room);
                const std::uint64_t insertNow = std::min(insert, room - addNow);
                const bool whole = addNow == add && insertNow == insert;
                Take(PatchInstruction{addNow, insertNow, whole ? instruction.seek : 0});
                add -= addNow;
                insert -= insertNow;
                if (whole) {
                    break;
                }
            }
        }
        if (!instructions_.empty() && !Flush(patch, failure)) {
            return false;
        }
        const auto header = EncodePatchHeader(header_);
        std::copy(header.begin(), header.end(), patch.begin());
        return true;
    }

private:
    void Take(const PatchInstruction& instruction) {
        instructions_.push_back(instruction);
        newBytes_ += instruction.add + instruction.insert;
    }

    // Compresses `size` bytes at `data` with `prefix` (the same stream of the block
    // before) as the zstd prefix, onto the end of `patch`.
    bool Compress(const std::uint8_t* data, std::size_t size, ByteSpan prefix, std::vector<std::uint8_t>& patch,
                  std::uint32_t& compressedSize, std::string& failure) {
        compressedSize = 0;
        if (size == 0) {
            return true;
        }
        if (prefix.size > 0 && ZSTD_isError(ZSTD_CCtx_refPrefix(context_.get(), prefix.data, prefix.size))) {
            failure = "zstd did not take a prefix";
            return false;
        }
        const std::size_t at = patch.size();
        patch.resize(at + ZSTD_compressBound(size));
        const std::size_t made = ZSTD_compress2(context_.get(), patch.data() + at, patch.size() - at, data, size);
        if (ZSTD_isError(made)) {
            failure = std::string("zstd failed: ") + ZSTD_getErrorName(made);
            return false;
        }
        patch.resize(at + made);
        compressedSize = static_cast<std::uint32_t>(made);
        return true;
    }

    bool Flush(std::vector<std::uint8_t>& patch, std::string& failure) {
        std::vector<std::uint8_t> control(instructions_.size() * kInstructionBytes);
        std::uint64_t diffBytes = 0;
        std::uint64_t extraBytes = 0;
        for (std::size_t i = 0; i < instructions_.size(); ++i) {
            EncodeInstruction(instructions_[i], control.data() + i * kInstructionBytes);
            diffBytes += instructions_[i].add;
            extraBytes += instructions_[i].insert;
        }
        BlockHeader block;
        block.newBytes = static_cast<std::uint32_t>(newBytes_);
        const std::size_t blockAt = patch.size();
        patch.resize(blockAt + kBlockHeaderBytes);
        const std::uint8_t* diff = streams_.diff.data() + diffAt_;
        const std::uint8_t* extra = streams_.extra.data() + extraAt_;
        if (!Compress(control.data(), control.size(), ByteSpan{previousControl_.data(), previousControl_.size()},
                      patch, block.controlBytes, failure) ||
            !Compress(diff, diffBytes, previousDiff_, patch, block.diffBytes, failure) ||
            !Compress(extra, extraBytes, previousExtra_, patch, block.extraBytes, failure)) {
            return false;
        }
        previousControl_ = std::move(control);
        previousDiff_ = ByteSpan{diff, static_cast<std::size_t>(diffBytes)};
        previousExtra_ = ByteSpan{extra, static_cast<std::size_t>(extraBytes)};
        const auto bytes = EncodeBlockHeader(block);
        std::copy(bytes.begin(), bytes.end(), patch.begin() + static_cast<std::ptrdiff_t>(blockAt));
        diffAt_ += diffBytes;
        extraAt_ += extraBytes;
        ++header_.blocks;
        header_.controlBytes += block.controlBytes;
        header_.diffBytes += block.diffBytes;
        header_.extraBytes += block.extraBytes;
        instructions_.clear();
        newBytes_ = 0;
        return true;
    }

    const Streams& streams_;
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context_;
    PatchHeader header_;
    std::vector<PatchInstruction> instructions_;  // of the block being filled
    std::uint64_t newBytes_ = 0;                  // that these make
    std::size_t diffAt_ = 0;
    std::size_t extraAt_ = 0;
    // The streams of the block written last: the prefixes of the next block's.
    std::vector<std::uint8_t> previousControl_;
    ByteSpan previousDiff_;
    ByteSpan previousExtra_;
};

// Compares what a patch makes with the target it was made for.
class TargetComparison : public ByteSink {
public:
    explicit TargetComparison(ByteSpan target) : target_(target) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (size > target_.size - at_ || std::memcmp(target_.data + at_, data, size) != 0) {
            return false;
        }
        at_ += size;
        return true;
    }

private:
    ByteSpan target_;
    std::size_t at_ = 0;
};

}  // namespace

bool MakePatch(ByteSpan base, ByteSpan target, std::vector<std::uint8_t>& patch, std::string& failure) {
    try {
        Streams streams;
        {
            // The suffix array goes before the compression, which takes memory of its own.
            BaseIndex index;
            if (!index.Build(base, failure)) {
                return false;
            }
            streams = Diff(index, base, target);
        }
        if (!BlockWriter(streams, base.size, target.size).Write(patch, failure)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        failure = "not enough memory to make the patch";
        return false;
    }
    TargetComparison comparison(target);
    PatchApplier applier(base, target.size, comparison);
    if (!applier.Push(patch.data(), patch.size()) || !applier.Finish()) {
        failure = "the patch made does not give back the new file: " + applier.Reason();
        return false;
    }
    return true;
}

bool MakePatchFile(const std::string& basePath, const std::string& targetPath, const std::string& patchPath,
                   std::string& failure) {
    Platform::MappedFile base;
    Platform::MappedFile target;
    if (!base.Open(basePath)) {
        failure = "cannot read " + basePath;
        return false;
    }
    if (!target.Open(targetPath)) {
        failure = "cannot read " + targetPath;
        return false;
    }
    std::vector<std::uint8_t> patch;
    return MakePatch(ByteSpan{base.Data(), base.Size()}, ByteSpan{target.Data(), target.Size()}, patch, failure) &&
           WriteWholeFile(patchPath, patch, failure);
}

}  // namespace Korvane::UpdateManager
