/*
 * Turns bytes in memory into one zstd frame, and does the same for files by mapping the source and
 * handing the mapped bytes to the in-memory function. The target file is written only after
 * compression has succeeded, so a zstd failure leaves it untouched.
 */
#include "delta/TransportCompression.h"

#include "delta/DeltaFiles.h"
#include "delta/ZstdStreamDecoder.h"
#include "platform/MappedFile.h"

#include <zstd.h>

#include <memory>

namespace Korvane::UpdateManager {

bool CompressForTransport(ByteSpan data, std::vector<std::uint8_t>& compressed, std::string& failure) {
    const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!context) {
        failure = "no memory for a compression context";
        return false;
    }
    // All four calls run first and the loop then checks their results. The window log is set
    // explicitly because long-distance matching would otherwise pick a larger default, and frames
    // above kTransportWindowLog are refused by ZstdStreamDecoder.
    const std::size_t settings[] = {
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kTransportLevel),
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1),
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, kTransportWindowLog),
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1)};
    for (const std::size_t setting : settings) {
        if (ZSTD_isError(setting)) {
            failure = std::string("zstd refused a setting: ") + ZSTD_getErrorName(setting);
            return false;
        }
    }
    // Worst-case room for this input, cut to the real size once the frame is made.
    compressed.resize(ZSTD_compressBound(data.size));
    // An empty span may carry a null pointer; this gives zstd a valid address, of which zero bytes
    // are read.
    static const std::uint8_t kNothing = 0;
    const std::size_t size = ZSTD_compress2(context.get(), compressed.data(), compressed.size(),
                                            data.data != nullptr ? data.data : &kNothing, data.size);
    if (ZSTD_isError(size)) {
        failure = std::string("zstd failed: ") + ZSTD_getErrorName(size);
        return false;
    }
    compressed.resize(size);
    return true;
}

bool CompressFileForTransport(const std::string& sourcePath, const std::string& targetPath, std::string& failure) {
    Platform::MappedFile source;
    if (!source.Open(sourcePath)) {
        failure = "cannot read " + sourcePath;
        return false;
    }
    std::vector<std::uint8_t> compressed;
    return CompressForTransport(ByteSpan{source.Data(), source.Size()}, compressed, failure) &&
           WriteWholeFile(targetPath, compressed, failure);
}

}  // namespace Korvane::UpdateManager
