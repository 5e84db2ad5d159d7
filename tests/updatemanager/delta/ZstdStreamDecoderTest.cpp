// Files compressed for transport and decompressed as they arrive: a real program in
// chunks of every size, the file-to-file path, and each kind of damage refused.
#include "DeltaFixture.h"
#include "ScratchFolder.h"
#include "delta/TransportCompression.h"
#include "delta/ZstdStreamDecoder.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>
#include <functional>

namespace {

using namespace Korvane::UpdateManager;
using namespace Korvane::Testing;

// A failed compression marks the test as failed but does not stop it: EXPECT_TRUE is used because
// ASSERT_TRUE cannot stand in a function that returns a value. Callers then go on with whatever
// bytes were produced.
Bytes Compressed(const Bytes& data) {
    Bytes compressed;
    std::string failure;
    EXPECT_TRUE(CompressForTransport(Span(data), compressed, failure)) << failure;
    return compressed;
}

// Decompresses `compressed` pushed in chunks of `chunk`; the decoder's verdict and output.
struct Outcome {
    // True only if no push was refused and Finish accepted the end of the stream as well.
    bool whole = false;
    DeltaError error = DeltaError::None;
    std::string reason;
    Bytes output;
};

Outcome Decompressed(const Bytes& compressed, std::uint64_t size, std::size_t chunk) {
    RecordingSink sink(size);
    ZstdStreamDecoder decoder(size, sink);
    bool pushed = true;
    // Feeding stops at the first refused push. The last chunk is cut to what is left, and with
    // empty input the loop never runs, so the verdict then comes from Finish alone.
    for (std::size_t at = 0; pushed && at < compressed.size(); at += chunk) {
        pushed = decoder.Push(compressed.data() + at, std::min(chunk, compressed.size() - at));
    }
    Outcome outcome;
    // Finish is skipped after a refused push, so the error and reason read below are the ones that
    // push left behind.
    outcome.whole = pushed && decoder.Finish();
    outcome.error = decoder.Error();
    outcome.reason = decoder.Reason();
    outcome.output = sink.Received();
    // Holds for refused streams too: the decoder's count must match what reached the sink before
    // the damage was found.
    EXPECT_EQ(decoder.Written(), outcome.output.size());
    return outcome;
}

TEST(ZstdStreamDecoderTest, RealProgramComesBackInEveryChunking) {
    const Bytes& program = ProgramBytes();
    const Bytes compressed = Compressed(program);
    EXPECT_LT(compressed.size(), program.size() / 2);
    // Single bytes split every header and block of the frame across pushes, while the last size
    // hands over the whole frame at once.
    for (const std::size_t chunk : {std::size_t(1), std::size_t(13), std::size_t(65536), compressed.size()}) {
        SCOPED_TRACE(chunk);
        const Outcome outcome = Decompressed(compressed, program.size(), chunk);
        EXPECT_TRUE(outcome.whole) << outcome.reason;
        EXPECT_TRUE(outcome.output == program);
    }
    // A file of no bytes is a valid case: with an announced size of 0 the stream must count as
    // whole and yield nothing.
    const Outcome empty = Decompressed(Compressed(Bytes()), 0, 5);
    EXPECT_TRUE(empty.whole) << empty.reason;
    EXPECT_TRUE(empty.output.empty());
}

TEST(ZstdStreamDecoderTest, FilesCompressForTransport) {
    ScratchFolder folder;
    const Bytes& program = ProgramBytes();
    std::ofstream(folder.File("setup.exe"), std::ios::binary)
        .write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
    std::string failure;
    ASSERT_TRUE(CompressFileForTransport(folder.File("setup.exe"), folder.File("setup.exe.zst"), failure)) << failure;
    const Bytes compressed = FileBytes(folder.File("setup.exe.zst"));
    // The frame header has to name the content size. Where it does not, zstd returns special
    // values at the very top of the 64-bit range, which cannot equal the program's size.
    EXPECT_EQ(ZSTD_getFrameContentSize(compressed.data(), compressed.size()), program.size());
    EXPECT_TRUE(Decompressed(compressed, program.size(), 100000).output == program);
    EXPECT_FALSE(CompressFileForTransport(folder.File("missing"), folder.File("missing.zst"), failure));
}

// A frame that asks for a 1 GiB window: no size named, so the window stands as asked.
Bytes LargeWindowFrame() {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // A window log of 30 means 2^30 bytes, the 1 GiB asked for.
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 30);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    const std::string text(5000, 'w');
    // The bound covers the worst case for 5000 bytes, with 64 to spare, so neither call below runs
    // out of room.
    Bytes frame(ZSTD_compressBound(text.size()) + 64);
    ZSTD_outBuffer output{frame.data(), frame.size(), 0};
    // Given in two steps, so that zstd cannot take the input's size for the frame's.
    ZSTD_inBuffer input{text.data(), text.size(), 0};
    EXPECT_FALSE(ZSTD_isError(ZSTD_compressStream2(context, &output, &input, ZSTD_e_continue)));
    ZSTD_inBuffer end{text.data(), 0, 0};
    // ZSTD_e_end returns 0 only once the frame is complete and fully flushed; any other value
    // means bytes are still held back or an error.
    EXPECT_EQ(ZSTD_compressStream2(context, &output, &end, ZSTD_e_end), 0u);
    ZSTD_freeCCtx(context);
    // The position runs on over both calls, so it is the length of the whole frame; the unused
    // rest of the buffer must go, or it would count as trailing bytes.
    frame.resize(output.pos);
    return frame;
}

TEST(ZstdStreamDecoderTest, EveryDamageIsRefusedWithItsReason) {
    const Bytes& program = ProgramBytes();
    const Bytes data(program.begin(), program.begin() + 200000);
    const Bytes compressed = Compressed(data);
    const struct {
        const char* name;
        // Built only when its row runs. The lambdas capture `compressed` by reference, which works
        // because it outlives the table, and those that alter it change a copy.
        std::function<Bytes()> input;
        // The size announced to the decoder. The two mismatch rows announce 199999 and 200001 for
        // 200000 bytes of data; the window row announces the frame's true 5000, so that size gives
        // no ground for refusal.
        std::uint64_t size;
        DeltaError error;
        const char* reason;
    } cases[] = {
        {"truncated", [&] { return Bytes(compressed.begin(), compressed.end() - 1); }, data.size(),
         DeltaError::Truncated, "ends early"},
        {"only the start", [&] { return Bytes(compressed.begin(), compressed.begin() + 3); }, data.size(),
         DeltaError::Truncated, "ends early"},
        {"nothing", [] { return Bytes(); }, data.size(), DeltaError::Truncated, "ends early"},
        {"trailing byte", [&] { auto bytes = compressed; bytes.push_back(0); return bytes; }, data.size(),
         DeltaError::TrailingBytes, "1 bytes follow"},
        {"second frame", [&] { auto bytes = compressed; bytes.insert(bytes.end(), compressed.begin(),
                                                                      compressed.end()); return bytes; },
         data.size(), DeltaError::TrailingBytes, "follow the end"},
        {"larger than announced", [&] { return compressed; }, data.size() - 1, DeltaError::SizeMismatch,
         "more than the announced"},
        {"smaller than announced", [&] { return compressed; }, data.size() + 1, DeltaError::SizeMismatch,
         "were announced"},
        {"not zstd", [&] { auto bytes = compressed; bytes[0] ^= 0xff; return bytes; }, data.size(),
         DeltaError::DamagedStream, "damaged after"},
        {"window too large", [] { return LargeWindowFrame(); }, 5000, DeltaError::OversizeStream, "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = c.input();
        // Chunks of 7 bytes spread the damage over many pushes, while 1 MiB takes each of these
        // inputs in one. Error and reason must be the same either way.
        for (const std::size_t chunk : {std::size_t(7), std::size_t(1) << 20}) {
            const Outcome outcome = Decompressed(input, c.size, chunk);
            EXPECT_FALSE(outcome.whole);
            EXPECT_EQ(DeltaErrorName(outcome.error), std::string(DeltaErrorName(c.error))) << outcome.reason;
            EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
            // Refused streams may leave partial output, but never more than was announced: the
            // "larger than announced" row may write at most 199999 bytes.
            EXPECT_LE(outcome.output.size(), c.size);
        }
    }
}

}  // namespace
