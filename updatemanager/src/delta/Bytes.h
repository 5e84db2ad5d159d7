#pragma once

#include <cstddef>
#include <cstdint>

namespace Korvane::UpdateManager {

// Bytes owned elsewhere (a mapped file, a buffer) that outlive the view.
struct ByteSpan {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Where decoded bytes go, in order, as they are produced (to a file, through a hash).
// Called on the thread that pushes the input.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // The next `size` bytes (never 0); false stops the decoding, which then fails.
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
};

}  // namespace Korvane::UpdateManager
