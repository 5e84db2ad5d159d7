/*
 * Gathers bytes in memory and writes them to one file in blocks. Characters enter through xsputn
 * and overflow, and WriteOut passes them to the file and then to the sink. The put position is
 * base_ plus the bytes gathered, so base_ may move only after a write or seek has succeeded. A
 * failure sticks until the next Open.
 */
#include "download/FileWriteBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace Korvane::UpdateManager {

FileWriteBuffer::FileWriteBuffer(std::size_t capacity)
    : buffer_(new char[capacity]), capacity_(capacity) {
    // Every write handed to the file goes straight to the system in one piece.
    setp(buffer_.get(), buffer_.get() + capacity_);
}

// The result of Close is lost here, so an owner who must know whether the last bytes arrived calls
// Close first.
FileWriteBuffer::~FileWriteBuffer() { Close(); }

bool FileWriteBuffer::Open(const boost::filesystem::path& path) {
    Close();
    failed_ = false;
    error_ = 0;
    base_ = 0;
    setp(buffer_.get(), buffer_.get() + capacity_);
    const bool missing = Platform::EntryKindOf(path.string()) == Platform::EntryKind::Missing;
    return file_.Open(path.string(), missing ? Platform::FileAccess::CreateNew : Platform::FileAccess::ReadWrite);
}

bool FileWriteBuffer::TruncateHere() {
    if (!file_.IsOpen() || !WriteOut()) {
        return false;
    }
    // WriteOut has emptied the buffer, so base_ is now the put position: 32768 with 100 bytes
    // gathered cuts at 32868. Clearing errno keeps a stale code out of ErrorText.
    errno = 0;
    failed_ = !file_.Truncate(static_cast<std::uint64_t>(base_));
    error_ = failed_ ? errno : 0;
    return !failed_;
}

bool FileWriteBuffer::Close() {
    if (!file_.IsOpen()) {
        return true;
    }
    const bool written = WriteOut();
    errno = 0;
    const bool closed = file_.Close();
    // An earlier write error is kept, as it is the first cause.
    if (!closed && !failed_) {
        failed_ = true;
        error_ = errno;
    }
    return written && closed && !failed_;
}

std::string FileWriteBuffer::ErrorText() const {
    if (!failed_) {
        return "";
    }
    return error_ != 0 ? std::generic_category().message(error_) : "write failed";
}

bool FileWriteBuffer::WriteOut() {
    const std::streamsize pending = pptr() - pbase();
    if (pending > 0 && !failed_) {
        errno = 0;
        failed_ = !file_.Write(pbase(), static_cast<std::size_t>(pending));
        if (failed_) {
            error_ = errno;
        } else if (sink_ != nullptr) {
            // The sink keeps the full block and gives another in exchange, so the put area must be
            // set again below before anything is stored.
            buffer_ = sink_->Take(base_, std::move(buffer_), static_cast<std::size_t>(pending));
        }
    }
    if (!failed_) {
        base_ += pending;
    }
    setp(buffer_.get(), buffer_.get() + capacity_);
    return !failed_;
}

FileWriteBuffer::int_type FileWriteBuffer::overflow(int_type c) {
    if (!file_.IsOpen() || !WriteOut()) {
        return traits_type::eof();
    }
    // An eof argument asks only for a flush, and not_eof turns it into a value that means success.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize FileWriteBuffer::xsputn(const char* data, std::streamsize count) {
    if (!file_.IsOpen() || failed_) {
        return 0;
    }
    std::streamsize done = 0;
    while (done < count) {
        // A full buffer is written only when more bytes follow. With 30000 of 32768 bytes
        // gathered, a chunk of 8192 puts in 2768, writes the block and gathers the other 5424. A
        // short count tells the stream that the write failed.
        if (pptr() == epptr() && !WriteOut()) {
            return done;
        }
        const std::streamsize room = epptr() - pptr();
        const std::streamsize piece = std::min(room, count - done);
        std::memcpy(pptr(), data + done, static_cast<std::size_t>(piece));
        pbump(static_cast<int>(piece));
        done += piece;
    }
    return done;
}

int FileWriteBuffer::sync() {
    if (!file_.IsOpen()) {
        return 0;
    }
    return WriteOut() ? 0 : -1;
}

FileWriteBuffer::pos_type FileWriteBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                   std::ios_base::openmode which) {
    if (!(which & std::ios_base::out) || !file_.IsOpen() || failed_) {
        return pos_type(off_type(-1));
    }
    // Asking where we are is answered from the buffer: tellp after every chunk stays cheap.
    if (direction == std::ios_base::cur && offset == 0) {
        return pos_type(base_ + (pptr() - pbase()));
    }
    // Relative seeks become absolute: -50 with base_ 32768 and 100 bytes gathered gives 32818.
    if (direction == std::ios_base::cur) {
        offset += base_ + (pptr() - pbase());
        direction = std::ios_base::beg;
    }
    // Seeking from the end is refused. WriteOut comes before Seek because the gathered bytes
    // belong at the old position.
    if (direction != std::ios_base::beg || offset < 0 || !WriteOut() ||
        !file_.Seek(static_cast<std::uint64_t>(offset))) {
        return pos_type(off_type(-1));
    }
    base_ = offset;
    return pos_type(offset);
}

FileWriteBuffer::pos_type FileWriteBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace Korvane::UpdateManager
