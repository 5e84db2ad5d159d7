/*
 * Lets a standard stream read through an open file handle. position_ is the file offset matching
 * the end of the buffered bytes: underflow advances it with each fill, and seekpos empties the
 * buffer and sets it anew. After a failed seek it is -1, and underflow reports end of file until a
 * later seek succeeds.
 */
#include "FileReadBuffer.h"

namespace Korvane::UpdateManager {

FileReadBuffer::FileReadBuffer(Platform::NoFollowFile& file) : file_(file) {
    // The get area starts empty, so the first read goes to underflow.
    setg(buffer_, buffer_, buffer_);
    if (!file_.Seek(0)) {
        position_ = -1;
    }
}

FileReadBuffer::int_type FileReadBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    const std::int64_t count = position_ < 0 ? -1 : file_.Read(buffer_, sizeof(buffer_));
    if (count <= 0) {
        return traits_type::eof();
    }
    position_ += count;
    setg(buffer_, buffer_, buffer_ + count);
    return traits_type::to_int_type(*gptr());
}

FileReadBuffer::pos_type FileReadBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                 std::ios_base::openmode which) {
    if (direction == std::ios_base::cur) {
        if (position_ < 0) {
            return pos_type(off_type(-1));
        }
        // The reader lags behind the file by the bytes still unread: with position_ at 8192 and
        // 8000 unread, the current place is 192.
        offset += position_ - (egptr() - gptr());
    } else if (direction == std::ios_base::end) {
        const std::optional<Platform::FileFacts> facts = file_.Facts();
        if (!facts) {
            return pos_type(off_type(-1));
        }
        offset += static_cast<off_type>(facts->size);
    }
    return seekpos(pos_type(offset), which);
}

FileReadBuffer::pos_type FileReadBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
    const off_type offset = off_type(position);
    // Buffered bytes belong to the old position, so they are dropped even if the seek then fails.
    setg(buffer_, buffer_, buffer_);
    if (!(which & std::ios_base::in) || offset < 0 || !file_.Seek(static_cast<std::uint64_t>(offset))) {
        position_ = -1;
        return pos_type(off_type(-1));
    }
    position_ = offset;
    return position;
}

}  // namespace Korvane::UpdateManager
