/*
 * Maps each refusal reason to fixed text for log lines. The results are string literals, so they
 * stay valid for the whole run and are not to be freed.
 */
#include "delta/DeltaError.h"

namespace Korvane::UpdateManager {

const char* DeltaErrorName(DeltaError error) {
    switch (error) {
    case DeltaError::None:
        return "no error";
    case DeltaError::NotAPatch:
        return "not a patch";
    case DeltaError::UnknownVersion:
        return "unknown version";
    case DeltaError::BaseMismatch:
        return "base mismatch";
    case DeltaError::SizeMismatch:
        return "size mismatch";
    case DeltaError::OversizeStream:
        return "oversize stream";
    case DeltaError::DamagedStream:
        return "damaged stream";
    case DeltaError::BadInstruction:
        return "bad instruction";
    case DeltaError::Truncated:
        return "truncated";
    case DeltaError::TrailingBytes:
        return "trailing bytes";
    case DeltaError::SinkRefused:
        return "sink refused";
    case DeltaError::Failed:
        return "failed";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; without a default
    // case, compilers can warn of an unhandled one.
    return "failed";
}

}  // namespace Korvane::UpdateManager
