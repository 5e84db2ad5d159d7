#pragma once

#include "delta/Bytes.h"
#include "delta/DeltaError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ZSTD_DCtx_s;

namespace Korvane::UpdateManager {

// The largest window a file compressed for transport may use (TransportCompression.h):
// 2^26 bytes, which bounds the decoder's memory.
inline constexpr int kTransportWindowLog = 26;

// Decompresses one zstd frame (a file compressed for transport) as it arrives: the
// compressed bytes are pushed in chunks of any size, the decompressed bytes go to the
// sink as they are made. Fails with a reason when the data is not one intact frame,
// asks for a window above 2^kTransportWindowLog, would make more than `size` bytes (the
// sink never gets more), ends early, makes fewer than `size` bytes, or is followed by
// more bytes. After a failure it takes nothing more; what the sink got is to be
// discarded. Memory: the window (at most 64 MiB, less for a smaller file) and about
// 256 KiB. Used by one thread at a time.
class ZstdStreamDecoder {
public:
    // `size`: the size the caller expects of the decompressed file.
    ZstdStreamDecoder(std::uint64_t size, ByteSink& sink);
    ~ZstdStreamDecoder();
    ZstdStreamDecoder(const ZstdStreamDecoder&) = delete;
    ZstdStreamDecoder& operator=(const ZstdStreamDecoder&) = delete;

    // Takes the next `size` compressed bytes; false once the data has been refused.
    bool Push(const std::uint8_t* data, std::size_t size);
    // The compressed data has ended: true when the frame was whole and made exactly the
    // expected size.
    bool Finish();

    DeltaError Error() const { return error_; }
    const std::string& Reason() const { return reason_; }
    std::uint64_t Written() const { return written_; }

private:
    struct ContextDeleter {
        void operator()(ZSTD_DCtx_s* context) const;
    };

    bool Fail(DeltaError error, const std::string& reason);
    // Runs the decompressor over `data` (possibly none, to drain it); false on a failure.
    bool Run(const std::uint8_t* data, std::size_t size);

    const std::uint64_t size_;
    ByteSink& sink_;
    std::unique_ptr<ZSTD_DCtx_s, ContextDeleter> context_;
    std::vector<std::uint8_t> output_;
    bool frameEnded_ = false;
    std::uint64_t taken_ = 0;
    std::uint64_t written_ = 0;
    DeltaError error_ = DeltaError::None;
    std::string reason_;
};

}  // namespace Korvane::UpdateManager
