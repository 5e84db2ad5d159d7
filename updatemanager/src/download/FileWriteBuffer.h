#pragma once

#include "platform/NoFollowFile.h"

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

namespace Korvane::UpdateManager {

// Receives the blocks a FileWriteBuffer writes, each once it has reached the file.
class WrittenBlockSink {
public:
    virtual ~WrittenBlockSink() = default;
    // Takes `block`, whose first `size` bytes now lie in the file from `offset` on, and
    // returns a block of the same capacity to gather the next bytes in. Called on the
    // writing thread; may wait for a block to come free.
    virtual std::unique_ptr<char[]> Take(std::int64_t offset, std::unique_ptr<char[]> block, std::size_t size) = 0;
};

// Output stream buffer for writing one file in place: small writes are gathered and
// reach the file in blocks of the buffer's capacity, while the put position that a
// stream reports (tellp) is exact at every moment and costs no system call. Seeking
// writes out what is gathered first. A failed write leaves the buffer failed: later
// writes are refused and Close reports false. Used by one thread at a time.
class FileWriteBuffer : public std::streambuf {
public:
    // Four chunks of 8 KiB per write. Linux caches a write in blocks of its size; blocks
    // up to 32 KiB come from per-CPU lists of recently freed memory, larger ones from
    // the general free lists, where a virtual machine's host may have reclaimed the
    // memory. Measured on such a machine, 1 GiB to a new file: 64 KiB writes took
    // 0.26-1.08 s, 32 KiB 0.27-0.37 s, 16 KiB 0.33-0.42 s (more calls).
    static constexpr std::size_t kDefaultCapacity = std::size_t(32) << 10;

    explicit FileWriteBuffer(std::size_t capacity = kDefaultCapacity);
    ~FileWriteBuffer() override;
    FileWriteBuffer(const FileWriteBuffer&) = delete;
    FileWriteBuffer& operator=(const FileWriteBuffer&) = delete;

    // Opens `path` for writing at position 0 without truncating it; a missing file is
    // created empty, owner-only. No link is followed: false when `path` names anything
    // but a regular file, or it cannot be opened.
    bool Open(const boost::filesystem::path& path);
    // Writes out what is gathered and cuts the file at the put position; false (and
    // failed) when that fails.
    bool TruncateHere();
    // Writes out what is gathered and closes the file. False when any write since
    // Open failed or the file could not be closed; true when nothing is open.
    bool Close();
    // The system's description of why the first failed write or close failed; empty
    // while none failed.
    std::string ErrorText() const;
    // Hands every block written from now on to `sink` (null: to nobody). The sink must
    // outlive the buffer's writes, Close and destruction included.
    void SetSink(WrittenBlockSink* sink) { sink_ = sink; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    // Hands the gathered bytes to the file; false (and failed) when that fails.
    bool WriteOut();

    Platform::NoFollowFile file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    WrittenBlockSink* sink_ = nullptr;
    std::streamoff base_ = 0;  // file position of the first gathered byte
    bool failed_ = false;
    int error_ = 0;  // errno of the first failure
};

}  // namespace Korvane::UpdateManager
