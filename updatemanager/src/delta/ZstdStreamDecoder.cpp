/*
 * Feeds compressed chunks through a zstd context into a fixed output buffer and passes each filled
 * part to the sink, counting bytes taken and written. Push may be called repeatedly, then Finish
 * once the data has ended; both go through Run. The first error is kept and ends the decoding, so
 * later calls return false at once.
 */
#include "delta/ZstdStreamDecoder.h"

#include <zstd.h>
#include <zstd_errors.h>

namespace Korvane::UpdateManager {

void ZstdStreamDecoder::ContextDeleter::operator()(ZSTD_DCtx_s* context) const { ZSTD_freeDCtx(context); }

ZstdStreamDecoder::ZstdStreamDecoder(std::uint64_t size, ByteSink& sink)
    : size_(size), sink_(sink), context_(ZSTD_createDCtx()), output_(ZSTD_DStreamOutSize()) {
    // A constructor cannot return false, so the error is stored and the first Push or Finish
    // reports it.
    if (!context_ || ZSTD_isError(ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, kTransportWindowLog))) {
        Fail(DeltaError::Failed, "no memory for a decompression context");
    }
}

ZstdStreamDecoder::~ZstdStreamDecoder() = default;

bool ZstdStreamDecoder::Fail(DeltaError error, const std::string& reason) {
    // Only the first failure is recorded. The context and buffer are released here, which is why
    // Push and Finish must test error_ before they call Run.
    if (error_ == DeltaError::None) {
        error_ = error;
        reason_ = reason;
    }
    context_.reset();
    output_ = {};
    return false;
}

bool ZstdStreamDecoder::Push(const std::uint8_t* data, std::size_t size) {
    if (error_ != DeltaError::None) {
        return false;
    }
    return size == 0 || Run(data, size);
}

bool ZstdStreamDecoder::Run(const std::uint8_t* data, std::size_t size) {
    ZSTD_inBuffer input{data, size, 0};
    // Until the input is used up and the decompressor has nothing more to give: a full
    // output buffer may leave bytes inside it.
    for (;;) {
        // Tested before decompressing, so bytes after the frame are caught both within one chunk
        // and in a later Push. If the frame ends at byte 7 of a 10-byte chunk, 3 trailing bytes
        // are reported.
        if (frameEnded_) {
            if (input.pos < input.size) {
                return Fail(DeltaError::TrailingBytes,
                            std::to_string(input.size - input.pos) + " bytes follow the end of the compressed data");
            }
            return true;
        }
        ZSTD_outBuffer output{output_.data(), output_.size(), 0};
        const std::size_t before = input.pos;
        const std::size_t hint = ZSTD_decompressStream(context_.get(), &output, &input);
        taken_ += input.pos - before;
        if (ZSTD_isError(hint)) {
            const bool window = ZSTD_getErrorCode(hint) == ZSTD_error_frameParameter_windowTooLarge;
            return Fail(window ? DeltaError::OversizeStream : DeltaError::DamagedStream,
                        "the compressed data is damaged after " + std::to_string(taken_) + " bytes: " +
                            ZSTD_getErrorName(hint));
        }
        // Runs before the sink sees the bytes and keeps written_ at or below size_, so the
        // subtraction cannot wrap. With size_ 100 and written_ 90, an output of 11 is refused
        // whole.
        if (output.pos > size_ - written_) {
            return Fail(DeltaError::SizeMismatch,
                        "the compressed data makes more than the announced " + std::to_string(size_) + " bytes");
        }
        if (output.pos > 0) {
            if (!sink_.Write(output_.data(), output.pos)) {
                return Fail(DeltaError::SinkRefused,
                            "the output was refused after " + std::to_string(written_) + " bytes");
            }
            written_ += output.pos;
        }
        // zstd returns 0 only when a frame is fully decoded and flushed; other non-error values
        // mean there is more to come.
        frameEnded_ = hint == 0;
        if (!frameEnded_ && input.pos == input.size && output.pos < output.size) {
            return true;
        }
    }
}

bool ZstdStreamDecoder::Finish() {
    if (error_ != DeltaError::None) {
        return false;
    }
    static const std::uint8_t kNothing = 0;
    // Draining without input gives the decoder a last chance to complete the frame. If nothing was
    // ever pushed, this succeeds without output and the result is Truncated.
    if (!frameEnded_ && !Run(&kNothing, 0)) {
        return false;
    }
    if (!frameEnded_) {
        return Fail(DeltaError::Truncated, "the compressed data ends early, after " + std::to_string(taken_) +
                                               " bytes and " + std::to_string(written_) + " decompressed bytes");
    }
    // Only too few bytes can get here, as Run has already refused any excess.
    if (written_ != size_) {
        return Fail(DeltaError::SizeMismatch, "the compressed data makes " + std::to_string(written_) + " bytes, " +
                                                  std::to_string(size_) + " were announced");
    }
    return true;
}

}  // namespace Korvane::UpdateManager
