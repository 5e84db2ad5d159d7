// Hostile patches applied to a small fixed base. Properties: the sink never gets more
// than the announced size, a patch that is accepted made exactly that size, and the
// verdict and output are the same whether the patch comes whole or in small chunks.
#include "FuzzSupport.h"
#include "delta/PatchApplier.h"

#include <algorithm>
#include <vector>

using namespace Korvane;
using namespace Korvane::UpdateManager;

namespace {

// The base the seed patches were made from: 4096 bytes of a multiplicative sequence.
const std::vector<std::uint8_t>& Base() {
    static const std::vector<std::uint8_t> base = [] {
        std::vector<std::uint8_t> bytes(4096);
        for (std::uint32_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
        }
        return bytes;
    }();
    return base;
}

class BoundedSink : public ByteSink {
public:
    explicit BoundedSink(std::uint64_t limit) : limit_(limit) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        Fuzzing::Check(size > 0 && size <= limit_ - received.size(), "no write past the announced size");
        received.insert(received.end(), data, data + size);
        return true;
    }
    std::vector<std::uint8_t> received;

private:
    std::uint64_t limit_;
};

struct Verdict {
    bool accepted = false;
    DeltaError error = DeltaError::None;
    std::vector<std::uint8_t> output;
};

Verdict Apply(const std::uint8_t* data, std::size_t size, std::uint64_t newSize, std::size_t chunk) {
    const std::vector<std::uint8_t>& base = Base();
    BoundedSink sink(newSize);
    PatchApplier applier(ByteSpan{base.data(), base.size()}, newSize, sink);
    bool pushed = true;
    for (std::size_t at = 0; pushed && at < size; at += chunk) {
        pushed = applier.Push(data + at, std::min(chunk, size - at));
    }
    Verdict verdict;
    verdict.accepted = pushed && applier.Finish();
    verdict.error = applier.Error();
    verdict.output = std::move(sink.received);
    Fuzzing::Check(verdict.accepted == (verdict.error == DeltaError::None), "a refusal has its error");
    Fuzzing::Check(!verdict.accepted || verdict.output.size() == newSize, "an accepted patch made the whole file");
    return verdict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The size the patch announces, as the caller's own would be, up to 1 MiB.
    std::uint64_t newSize = 4096;
    if (size >= 24) {
        newSize = 0;
        for (int i = 7; i >= 0; --i) {
            newSize = newSize << 8 | data[16 + i];
        }
        newSize = std::min<std::uint64_t>(newSize, 1 << 20);
    }
    const Verdict whole = Apply(data, size, newSize, size + 1);
    const Verdict chunked = Apply(data, size, newSize, 7);
    Fuzzing::Check(whole.accepted == chunked.accepted && whole.error == chunked.error,
                   "the verdict does not depend on the chunks");
    Fuzzing::Check(!whole.accepted || whole.output == chunked.output, "the output does not depend on the chunks");
    return 0;
}
