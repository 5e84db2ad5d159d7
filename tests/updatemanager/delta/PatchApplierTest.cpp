// Hostile patches: each kind of damage is refused with its error and a reason, the sink
// never gets more than the announced size, and nothing is taken after a refusal.
#include "DeltaFixture.h"
#include "delta/PatchApplier.h"
#include "delta/PatchMaker.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using namespace Korvane::UpdateManager;
using namespace Korvane::Testing;

// What a test hands the applier.
struct Attempt {
    Bytes base;
    // Told to the applier and used as the sink's limit, apart from the size inside the patch
    // header, so a test can make the two disagree.
    std::uint64_t newSize = 0;
    Bytes patch;
    std::uint64_t sinkTakes = UINT64_MAX;  // the sink refuses writes past this many bytes
};

// A real patch: a slice of this program to a new build of it.
Attempt RealAttempt() {
    // The slices below reach up to byte 72000, so the test program's file must be at least that
    // long.
    const Bytes& program = ProgramBytes();
    Attempt attempt;
    attempt.base.assign(program.begin(), program.begin() + 60000);
    Bytes target = attempt.base;
    // Changes 61 single bytes, at 100, 1097 and so on up to 59920. XOR with a nonzero value
    // changes the byte whatever it held.
    for (std::size_t at = 100; at < target.size(); at += 997) {
        target[at] ^= 0x5a;
    }
    // Adds 2000 bytes taken from beyond the 60000-byte base, so the target is 62000 bytes long and
    // everything after offset 30000 is shifted against the base.
    target.insert(target.begin() + 30000, program.begin() + 70000, program.begin() + 72000);
    std::string failure;
    EXPECT_TRUE(MakePatch(Span(attempt.base), Span(target), attempt.patch, failure)) << failure;
    attempt.newSize = target.size();
    return attempt;
}

// A hand-made patch over a base of 64 bytes.
Attempt CraftedAttempt(std::uint64_t newSize, std::vector<PatchInstruction> instructions, Bytes diff, Bytes extra,
                       Bytes rawControl = {}) {
    Attempt attempt;
    // The alphabet repeats, so expected output can be read off by offset: 0 is 'A', 12 is 'M', 26
    // is 'A' again. The count must match the base size of 64 given to CraftedPatch below.
    for (int i = 0; i < 64; ++i) {
        attempt.base.push_back(static_cast<std::uint8_t>('A' + i % 26));
    }
    attempt.newSize = newSize;
    CraftedPatch crafted{64, newSize, std::move(instructions), std::move(diff), std::move(extra),
                         std::move(rawControl)};
    attempt.patch = crafted.Encode();
    return attempt;
}

// Offset of the first block's control stream in a patch.
constexpr std::size_t kFirstControlAt = kFirstBlockAt + kBlockHeaderBytes;

// One row of the table: how to build the attempt, and the error and reason text it must lead to.
// The attempt is a function, so the patch is made while the test runs and a failed EXPECT in
// RealAttempt is reported under that row's name.
struct Damage {
    const char* name;
    std::function<Attempt()> attempt;
    DeltaError error;
    const char* reason;  // a part of the reason text
};

// Rows start from a fresh patch, so no damage carries over to the next. The crafted rows sit right
// at a limit: an add of 65 bytes against a base of 64, a seek from 2 by -3 to -1, or a seek from 2
// by 63 to 65.
const Damage kDamages[] = {
    {"magic", [] { auto a = RealAttempt(); a.patch[0] = 'X'; return a; }, DeltaError::NotAPatch, "magic"},
    {"format version", [] { auto a = RealAttempt(); a.patch[kVersionAt] = 2; return a; },
     DeltaError::UnknownVersion, "version 2"},
    {"method", [] { auto a = RealAttempt(); a.patch[kMethodAt] = 7; return a; },
     DeltaError::UnknownVersion, "method 7"},
    {"reserved bytes", [] { auto a = RealAttempt(); a.patch[6] = 1; return a; }, DeltaError::UnknownVersion, ""},
    {"other base", [] { auto a = RealAttempt(); a.base.pop_back(); return a; }, DeltaError::BaseMismatch,
     "base of 60000 bytes"},
    {"other new size", [] { auto a = RealAttempt(); ++a.newSize; return a; }, DeltaError::SizeMismatch,
     "were announced"},
    {"no blocks for the new bytes", [] { auto a = RealAttempt(); PutNumber(a.patch, kBlocksAt, 0, 8); return a; },
     DeltaError::OversizeStream, "0 blocks"},
    {"more blocks than new bytes",
     [] { auto a = RealAttempt(); PutNumber(a.patch, kBlocksAt, a.newSize + 1, 8); return a; },
     DeltaError::OversizeStream, "blocks cannot make"},
    {"header claims huge control stream",
     [] { auto a = RealAttempt(); PutNumber(a.patch, kControlTotalAt, 1ull << 40, 8); return a; },
     DeltaError::OversizeStream, "larger than"},
    {"header claims a giant new file",
     [] { auto a = RealAttempt(); a.newSize = 1ull << 50; PutNumber(a.patch, 16, a.newSize, 8); return a; },
     DeltaError::OversizeStream, "new file of"},
    {"block makes more than a block may",
     [] { auto a = RealAttempt(); PutNumber(a.patch, kFirstBlockAt, kBlockNewBytes + 1, 4); return a; },
     DeltaError::OversizeStream, "claims to make"},
    {"block makes more than is left",
     [] {
         // One byte more than the block really makes. The expected reason speaks of what is left
         // of the new file, unlike the row above it, which breaks the fixed limit for a block.
         auto a = RealAttempt();
         PutNumber(a.patch, kFirstBlockAt, GetNumber(a.patch, kFirstBlockAt, 4) + 1, 4);
         return a;
     },
     DeltaError::OversizeStream, "are left to make"},
    {"block stream over the block limit",
     [] { auto a = RealAttempt(); PutNumber(a.patch, kFirstBlockAt + 8, 0xffffffff, 4); return a; },
     DeltaError::OversizeStream, "over the block limits"},
    {"block stream over the header's total",
     [] {
         // Sets the header's total for difference bytes to one less than the first block alone
         // claims. The block must have such a stream, as 0 - 1 would wrap to a huge total.
         auto a = RealAttempt();
         PutNumber(a.patch, kDiffTotalAt, GetNumber(a.patch, kFirstBlockAt + 8, 4) - 1, 8);
         return a;
     },
     DeltaError::OversizeStream, "exceed the sizes in the patch header"},
    {"header total larger than the blocks",
     [] {
         // With the total one too high, no block asks for more than the header allows; the fault
         // shows only when the block sizes are summed.
         auto a = RealAttempt();
         PutNumber(a.patch, kDiffTotalAt, GetNumber(a.patch, kDiffTotalAt, 8) + 1, 8);
         return a;
     },
     DeltaError::OversizeStream, "do not add up"},
    {"control stream is no zstd frame", [] { auto a = RealAttempt(); a.patch[kFirstControlAt] ^= 0xff; return a; },
     DeltaError::DamagedStream, "not a zstd frame"},
    {"control stream's last byte cut off",
     [] {
         // Shortens the control frame itself and keeps all sizes in step: the block's control size
         // and the header's total both drop by one. Without that, the first byte of the next
         // stream would be read as the control stream's last, and the patch would end a byte
         // early. The old size is read first because it locates the byte to erase.
         auto a = RealAttempt();
         const std::size_t control = GetNumber(a.patch, kFirstBlockAt + 4, 4);
         a.patch.erase(a.patch.begin() + static_cast<std::ptrdiff_t>(kFirstControlAt + control - 1));
         PutNumber(a.patch, kFirstBlockAt + 4, control - 1, 4);
         PutNumber(a.patch, kControlTotalAt, GetNumber(a.patch, kControlTotalAt, 8) - 1, 8);
         return a;
     },
     DeltaError::DamagedStream, "control stream"},
    {"truncated in the header", [] { auto a = RealAttempt(); a.patch.resize(20); return a; },
     DeltaError::Truncated, "ends after 20 bytes"},
    {"truncated by one byte", [] { auto a = RealAttempt(); a.patch.pop_back(); return a; }, DeltaError::Truncated,
     "ends after"},
    {"truncated in the first block's streams", [] { auto a = RealAttempt(); a.patch.resize(100); return a; },
     DeltaError::Truncated, "ends after 100 bytes, 0 of"},
    {"empty patch", [] { auto a = RealAttempt(); a.patch.clear(); return a; }, DeltaError::Truncated,
     "ends after 0 bytes"},
    {"trailing byte", [] { auto a = RealAttempt(); a.patch.push_back(0); return a; }, DeltaError::TrailingBytes,
     "1 bytes follow"},
    {"sink refuses", [] { auto a = RealAttempt(); a.sinkTakes = 100; return a; }, DeltaError::SinkRefused,
     "refused"},

    // Instructions no patch maker writes.
    {"add past the base's end", [] { return CraftedAttempt(65, {{65, 0, 0}}, Bytes(65, 0), {}); },
     DeltaError::BadInstruction, "past the end of the base"},
    {"seek before the base", [] { return CraftedAttempt(4, {{2, 0, -3}, {2, 0, 0}}, Bytes(4, 1), {}); },
     DeltaError::BadInstruction, "instruction 1: seeks outside"},
    {"seek past the base",
     [] { return CraftedAttempt(4, {{2, 0, 63}, {2, 0, 0}}, Bytes(4, 1), {}); },
     DeltaError::BadInstruction, "seeks outside"},
    {"most negative seek",
     [] {
         // The lowest 64-bit value has no positive counterpart, so a bounds check that negated the
         // seek would overflow on it.
         return CraftedAttempt(2, {{2, 0, std::numeric_limits<std::int64_t>::min()}}, Bytes(2, 1), {});
     },
     DeltaError::BadInstruction, "seeks outside"},
    {"insert past the extra stream", [] { return CraftedAttempt(5, {{0, 5, 0}}, {}, Bytes(4, 'x')); },
     DeltaError::BadInstruction, "past the end of its stream"},
    {"add past the difference stream", [] { return CraftedAttempt(5, {{5, 0, 0}}, Bytes(4, 0), {}); },
     DeltaError::BadInstruction, "past the end of its stream"},
    {"instruction larger than the block",
     [] { return CraftedAttempt(5, {{0xffffffffffffffffull, 2, 0}}, Bytes(5, 0), Bytes(2, 'x')); },
     DeltaError::BadInstruction, "more bytes than the block"},
    {"instructions make too little", [] { return CraftedAttempt(5, {{3, 0, 0}}, Bytes(3, 0), {}); },
     DeltaError::BadInstruction, "make 3 of the block's 5"},
    {"extra bytes left unused", [] { return CraftedAttempt(3, {{0, 3, 0}}, {}, Bytes(4, 'x')); },
     DeltaError::BadInstruction, "unused"},
    {"partial instruction", [] { return CraftedAttempt(3, {}, {}, Bytes(3, 'x'), Bytes(25, 0)); },
     DeltaError::BadInstruction, "partial instruction"},
    {"block without streams", [] { return CraftedAttempt(3, {}, {}, {}); }, DeltaError::BadInstruction,
     "make 0 of the block's 3"},
    {"second block missing after a complete file",
     [] {
         // The single block already makes all 3 bytes, then the header is changed to promise 2
         // blocks. Two blocks for 3 bytes is not more blocks than new bytes, so the count alone
         // gives no reason to refuse.
         auto a = CraftedAttempt(3, {{0, 3, 0}}, {}, Bytes(3, 'x'));
         PutNumber(a.patch, kBlocksAt, 2, 8);
         return a;
     },
     DeltaError::SizeMismatch, "before the last block"},
};

TEST(PatchApplierTest, EveryDamageIsRefusedWithItsReason) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        const Attempt attempt = damage.attempt();
        // The limit is the announced size, so the sink itself reports a failure on the first write
        // that goes beyond it, even if the applier refuses the patch later.
        RecordingSink sink(attempt.newSize, attempt.sinkTakes);
        PatchApplier applier(Span(attempt.base), attempt.newSize, sink);
        const bool pushed = applier.Push(attempt.patch.data(), attempt.patch.size());
        // Damage may show in Push or, as with a patch that just stops early, only when Finish says
        // no more is coming. Either refusal passes, and Finish is called here only if Push took
        // everything.
        EXPECT_FALSE(pushed && applier.Finish());
        // Compares names so that a mismatch prints readable text; the std::string makes it a
        // comparison of content, not of pointers.
        EXPECT_EQ(DeltaErrorName(applier.Error()), std::string(DeltaErrorName(damage.error))) << applier.Reason();
        EXPECT_NE(applier.Reason().find(damage.reason), std::string::npos) << applier.Reason();
        EXPECT_LE(sink.Received().size(), attempt.newSize);
        // Refused for good.
        const std::uint8_t more = 0;
        // A further byte must not revive the applier, which matters for the truncated rows, where
        // more input might otherwise look like the missing rest.
        EXPECT_FALSE(applier.Push(&more, 1));
        EXPECT_FALSE(applier.Finish());
    }
}

// The same damage found whatever the chunks the patch arrives in.
TEST(PatchApplierTest, DamageIsFoundInEveryChunking) {
    // Chunks of 1 split every field that is longer than a byte, 3 cuts fields at uneven places,
    // and 1000 lets one push cover many fields at once.
    for (const std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(1000)}) {
        SCOPED_TRACE(chunk);
        Attempt attempt = RealAttempt();
        // One byte after a complete patch, so the damage lies at the very end and everything
        // before it must have been handled correctly in pieces.
        attempt.patch.push_back(9);
        RecordingSink sink(attempt.newSize);
        PatchApplier applier(Span(attempt.base), attempt.newSize, sink);
        bool pushed = true;
        // Stops at the first refusal. The added byte is in the last chunk whatever the size, and
        // min() shortens that chunk so the read stays inside the patch.
        for (std::size_t at = 0; pushed && at < attempt.patch.size(); at += chunk) {
            pushed = applier.Push(attempt.patch.data() + at, std::min(chunk, attempt.patch.size() - at));
        }
        // Finish is never called here: Push itself has to refuse the extra byte.
        EXPECT_FALSE(pushed);
        EXPECT_EQ(applier.Error(), DeltaError::TrailingBytes);
        EXPECT_EQ(sink.Received().size(), attempt.newSize) << "the file itself was whole";
    }
}

// The sizes agree by hand: adds of 2, 3 and 2 use the 7 difference bytes, two inserts use the 2
// extra bytes, and together they make 9. The base position goes 0, 2, then 12 after the seek of
// 10, 15 after the second add, and back to 0 after -15.
TEST(PatchApplierTest, CraftedPatchesWithinTheRulesApply) {
    // Adds with base bytes, inserts, and seeks both ways, as the format describes.
    Attempt attempt = CraftedAttempt(9, {{2, 1, 10}, {3, 0, -15}, {2, 1, 0}}, {0, 1, 0, 0, 2, 1, 1}, {'x', 'y'});
    RecordingSink sink(attempt.newSize);
    PatchApplier applier(Span(attempt.base), attempt.newSize, sink);
    // ASSERT, not EXPECT, as comparing the output means little once the patch was refused.
    ASSERT_TRUE(applier.Push(attempt.patch.data(), attempt.patch.size()) && applier.Finish()) << applier.Reason();
    // Base "AB" + (0,1) -> "AC"; 'x'; base from 12: "MNO" + (0,0,2) -> "MNQ"; back to 0: "AB" + (1,1) -> "BC"; 'y'.
    EXPECT_EQ(std::string(sink.Received().begin(), sink.Received().end()), "ACxMNQBCy");
}

}  // namespace
