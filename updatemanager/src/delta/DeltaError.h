#pragma once

#include <string>

namespace Korvane::UpdateManager {

// Why a patch or a compressed file was refused. Whatever the reason, the output so far
// is to be discarded; the caller logs the reason text and downloads the whole file.
enum class DeltaError {
    None,              // no failure (yet)
    NotAPatch,         // the patch does not start with the patch magic
    UnknownVersion,    // a format version or method this program does not read
    BaseMismatch,      // the patch was made from a base of another size
    SizeMismatch,      // the patch or data makes a file of another size than announced
    OversizeStream,    // a stream or block claims more bytes than the format allows or the header announced
    DamagedStream,     // a compressed stream does not decompress, or not to the size it claims
    BadInstruction,    // a copy or seek leaves the base, or the instructions disagree with their streams
    Truncated,         // the input ended before the file was complete
    TrailingBytes,     // bytes follow the end of the patch or compressed data
    SinkRefused,       // the sink refused the output
    Failed             // a library failure (memory), with its text
};

// The reason's name for a log line ("truncated", "trailing bytes", ...).
const char* DeltaErrorName(DeltaError error);

}  // namespace Korvane::UpdateManager
