#pragma once

#include "platform/NoFollowFile.h"

#include <streambuf>

namespace Korvane::UpdateManager {

// Input stream buffer over a file that is already open, so that a stream reads the
// very file a handle holds (and not whatever its path names by then). Reading starts
// at the file's start; seeking moves the file's position. Does not own the file. Used by one thread at a time.
class FileReadBuffer : public std::streambuf {
public:
    explicit FileReadBuffer(Platform::NoFollowFile& file);
    FileReadBuffer(const FileReadBuffer&) = delete;
    FileReadBuffer& operator=(const FileReadBuffer&) = delete;

protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    Platform::NoFollowFile& file_;
    char buffer_[8192];
    std::streamoff position_ = 0;  // file position at the end of the buffer; -1 after a failed seek
};

}  // namespace Korvane::UpdateManager
