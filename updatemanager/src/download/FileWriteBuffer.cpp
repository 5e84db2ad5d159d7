#include "download/FileWriteBuffer.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Korvane::UpdateManager {

FileWriteBuffer::FileWriteBuffer(std::size_t capacity)
    : buffer_(new char[capacity]), capacity_(capacity) {
    // The file gets no buffer of its own: every write we hand it goes straight to the
    // system in one piece.
    file_.pubsetbuf(nullptr, 0);
    setp(buffer_.get(), buffer_.get() + capacity_);
}

FileWriteBuffer::~FileWriteBuffer() { Close(); }

bool FileWriteBuffer::Open(const boost::filesystem::path& path) {
    Close();
    failed_ = false;
    base_ = 0;
    setp(buffer_.get(), buffer_.get() + capacity_);
    boost::system::error_code error;
    if (!boost::filesystem::exists(path, error)) {
        // Opening for output alone creates the file; reading too keeps its content.
        boost::filesystem::filebuf create;
        if (!create.open(path, std::ios::out | std::ios::binary) || !create.close()) {
            return false;
        }
    }
    return file_.open(path, std::ios::in | std::ios::out | std::ios::binary) != nullptr;
}

bool FileWriteBuffer::Close() {
    if (!file_.is_open()) {
        return true;
    }
    const bool written = WriteOut();
    const bool closed = file_.close() != nullptr;
    return written && closed && !failed_;
}

bool FileWriteBuffer::WriteOut() {
    const std::streamsize pending = pptr() - pbase();
    if (pending > 0 && !failed_) {
        failed_ = file_.sputn(pbase(), pending) != pending;
        if (!failed_ && sink_ != nullptr) {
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
    if (!file_.is_open() || !WriteOut()) {
        return traits_type::eof();
    }
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize FileWriteBuffer::xsputn(const char* data, std::streamsize count) {
    if (!file_.is_open() || failed_) {
        return 0;
    }
    std::streamsize done = 0;
    while (done < count) {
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
    if (!file_.is_open()) {
        return 0;
    }
    return WriteOut() && file_.pubsync() == 0 ? 0 : -1;
}

FileWriteBuffer::pos_type FileWriteBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                   std::ios_base::openmode which) {
    if (!(which & std::ios_base::out) || !file_.is_open() || failed_) {
        return pos_type(off_type(-1));
    }
    // Asking where we are is answered from the buffer: tellp after every chunk stays cheap.
    if (direction == std::ios_base::cur && offset == 0) {
        return pos_type(base_ + (pptr() - pbase()));
    }
    if (direction == std::ios_base::cur) {
        offset += base_ + (pptr() - pbase());
        direction = std::ios_base::beg;
    }
    if (!WriteOut()) {
        return pos_type(off_type(-1));
    }
    const pos_type position = file_.pubseekoff(offset, direction, std::ios_base::out);
    if (position != pos_type(off_type(-1))) {
        base_ = position;
    }
    return position;
}

FileWriteBuffer::pos_type FileWriteBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace Korvane::UpdateManager
