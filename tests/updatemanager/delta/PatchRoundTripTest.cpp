// Patches made from a base to a new file and applied again: edits as a new build of a
// program brings them, the edge cases of empty and identical files, patches of several
// blocks, patches fed in chunks of every size, and the file-to-file path the publisher
// and the engine take.
#include "DeltaFixture.h"
#include "ScratchFolder.h"
#include "delta/PatchApplier.h"
#include "delta/PatchMaker.h"
#include "platform/MappedFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace {

using namespace Korvane::UpdateManager;
using namespace Korvane::Testing;

// A new build of `program`: every 4 KiB a 32-bit address moved by `shift` (code that
// moved), `inserted` bytes of other content put in at a third, `removed` bytes taken out
// at two thirds, and a short text changed at the start.
Bytes NewBuild(const Bytes& program, std::uint32_t shift, std::size_t inserted, std::size_t removed) {
    Bytes next = program;
    for (std::size_t at = 64; at + 4 <= next.size(); at += 4096) {
        const auto value = static_cast<std::uint32_t>(GetNumber(next, at, 4)) + shift;
        PutNumber(next, at, value, 4);
    }
    const std::size_t third = next.size() / 3;
    Bytes insertion(next.rbegin(), next.rbegin() + static_cast<std::ptrdiff_t>(std::min(inserted, next.size())));
    next.insert(next.begin() + static_cast<std::ptrdiff_t>(third), insertion.begin(), insertion.end());
    const std::size_t twoThirds = std::min(next.size() * 2 / 3, next.size() - std::min(removed, next.size()));
    next.erase(next.begin() + static_cast<std::ptrdiff_t>(twoThirds),
               next.begin() + static_cast<std::ptrdiff_t>(twoThirds + std::min(removed, next.size())));
    const std::string version = "version 2.0.17";
    if (next.size() > 200) {
        std::copy(version.begin(), version.end(), next.begin() + 100);
    }
    return next;
}

Bytes Made(const Bytes& base, const Bytes& target) {
    Bytes patch;
    std::string failure;
    EXPECT_TRUE(MakePatch(Span(base), Span(target), patch, failure)) << failure;
    return patch;
}

// Applies `patch` to `base`, pushed in chunks of `chunk` bytes; what the sink got.
Bytes Applied(const Bytes& base, std::uint64_t newSize, const Bytes& patch, std::size_t chunk) {
    RecordingSink sink(newSize);
    PatchApplier applier(Span(base), newSize, sink);
    for (std::size_t at = 0; at < patch.size(); at += chunk) {
        EXPECT_TRUE(applier.Push(patch.data() + at, std::min(chunk, patch.size() - at))) << applier.Reason();
    }
    EXPECT_TRUE(applier.Finish()) << applier.Reason();
    EXPECT_EQ(applier.Error(), DeltaError::None);
    EXPECT_EQ(applier.Written(), newSize);
    return sink.Received();
}

TEST(PatchRoundTripTest, EveryKindOfChangeComesBackWhole) {
    const Bytes& program = ProgramBytes();
    ASSERT_GT(program.size(), 100000u);
    const Bytes slice(program.begin(), program.begin() + 300000);
    const struct {
        const char* name;
        Bytes base;
        Bytes target;
        double largestShare;  // patch size / new size at most; 0: not checked
    } cases[] = {
        {"addresses moved", slice, NewBuild(slice, 0x40, 0, 0), 0.05},
        {"region inserted", slice, NewBuild(slice, 0, 5000, 0), 0.05},
        {"region removed", slice, NewBuild(slice, 0, 0, 7000), 0.05},
        {"all together", slice, NewBuild(slice, 0x1000, 3000, 9000), 0.1},
        {"identical", slice, slice, 0.01},
        {"empty base", Bytes(), slice, 0},
        {"empty new file", slice, Bytes(), 0},
        {"both empty", Bytes(), Bytes(), 0},
        {"one byte each", Bytes{1}, Bytes{2}, 0},
        {"unrelated", Bytes(slice.rbegin(), slice.rend()), NewBuild(slice, 3, 100, 100), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes patch = Made(c.base, c.target);
        EXPECT_EQ(Applied(c.base, c.target.size(), patch, patch.size() + 1), c.target);
        if (c.largestShare > 0) {
            EXPECT_LT(static_cast<double>(patch.size()), c.largestShare * static_cast<double>(c.target.size()))
                << "patch of " << patch.size() << " bytes";
        }
    }
}

TEST(PatchRoundTripTest, ChunkSizeDoesNotMatter) {
    const Bytes& program = ProgramBytes();
    const Bytes base(program.begin(), program.begin() + 100000);
    const Bytes target = NewBuild(base, 0x20, 2000, 3000);
    const Bytes patch = Made(base, target);
    for (const std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(16), std::size_t(57),
                                    std::size_t(4093), patch.size()}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(Applied(base, target.size(), patch, chunk), target);
    }
}

// More than one block: instructions cut at block ends, the base position carried over.
TEST(PatchRoundTripTest, LargeFilesTakeSeveralBlocks) {
    const Bytes& program = ProgramBytes();
    Bytes base;
    for (std::uint32_t copy = 0; base.size() < kBlockNewBytes * 2 + 12345; ++copy) {
        const Bytes build = NewBuild(program, copy * 0x100, 1000 * copy, 500);
        base.insert(base.end(), build.begin(), build.end());
    }
    const Bytes target = NewBuild(base, 0x8, 20000, 40000);
    const Bytes patch = Made(base, target);
    EXPECT_GE(GetNumber(patch, kBlocksAt, 8), 3u);
    RecordingSink sink(target.size());
    PatchApplier applier(Span(base), target.size(), sink);
    ASSERT_TRUE(applier.Push(patch.data(), patch.size())) << applier.Reason();
    ASSERT_TRUE(applier.Finish()) << applier.Reason();
    EXPECT_TRUE(sink.Received() == target);
    EXPECT_GE(sink.Writes(), 3u) << "the output leaves block by block";
    EXPECT_LT(patch.size(), target.size() / 10);
}

// The publisher's path (files in, patch file out) and the engine's (the base mapped).
TEST(PatchRoundTripTest, FilesPatchedThroughAMappedBase) {
    ScratchFolder folder;
    const Bytes& program = ProgramBytes();
    const Bytes target = NewBuild(program, 0x30, 4000, 4000);
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream(folder.File(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("old.exe", program);
    write("new.exe", target);
    std::string failure;
    ASSERT_TRUE(MakePatchFile(folder.File("old.exe"), folder.File("new.exe"), folder.File("patch"), failure))
        << failure;
    EXPECT_FALSE(MakePatchFile(folder.File("missing.exe"), folder.File("new.exe"), folder.File("patch2"), failure));
    EXPECT_NE(failure.find("missing.exe"), std::string::npos) << failure;

    Korvane::Platform::MappedFile base;
    ASSERT_TRUE(base.Open(folder.File("old.exe")));
    RecordingSink sink(target.size());
    PatchApplier applier(ByteSpan{base.Data(), base.Size()}, target.size(), sink);
    const Bytes patch = FileBytes(folder.File("patch"));
    ASSERT_TRUE(applier.Push(patch.data(), patch.size()) && applier.Finish()) << applier.Reason();
    EXPECT_TRUE(sink.Received() == target);
}

}  // namespace
