#pragma once

#include "Digest.h"
#include "download/FileWriteBuffer.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Korvane::UpdateManager {

// Digests of a file computed while it is written: a FileWriteBuffer hands it each block
// once it has reached the file, and each digest asked for has a thread of its own that
// adds every block to it, so hashing overlaps the transfer instead of following it and
// no digest waits for another. Bytes count from the file's start on: a prefix read from
// disk, then blocks that continue it without a gap; a block written at offset 0 starts
// the digests again (a transfer that restarted from the beginning). Block hand-off and
// Finish belong to the writing thread.
class WriteHasher : public WrittenBlockSink {
public:
    // Blocks in flight at most: the writer waits when the hashing falls this far behind.
    static constexpr std::size_t kMaxBlocks = 32;

    // Computes the digests of `algorithms` over blocks of `blockSize` bytes (the
    // writing buffer's capacity). With no algorithm it starts no thread and keeps no block.
    WriteHasher(const std::vector<DigestAlgorithm>& algorithms, std::size_t blockSize);
    // Stops the threads; what was not hashed yet is dropped.
    ~WriteHasher() override;
    WriteHasher(const WriteHasher&) = delete;
    WriteHasher& operator=(const WriteHasher&) = delete;

    // Starts the digests again with the first `length` bytes of the file at `path`,
    // read from disk by each hashing thread ahead of the blocks handed over later.
    void HashPrefix(const boost::filesystem::path& path, std::int64_t length);
    std::unique_ptr<char[]> Take(std::int64_t offset, std::unique_ptr<char[]> block, std::size_t size) override;

    // Waits until everything handed over is hashed. The digests, lowercase hexadecimal
    // by algorithm, when the bytes hashed are exactly the file's first `length` bytes;
    // empty otherwise (a gap, a prefix that could not be read, no algorithm).
    std::map<DigestAlgorithm, std::string> Finish(std::int64_t length);

private:
    struct Job {
        std::int64_t offset = 0;        // of the block; for a prefix, its length
        std::unique_ptr<char[]> block;  // null for a prefix read from `path`
        std::size_t size = 0;
        boost::filesystem::path path;
    };

    // One digest and how far it got; its fields belong to its thread, and are
    // readable by others once Finish has seen every job done.
    struct Lane {
        explicit Lane(DigestAlgorithm algorithm) : digest(algorithm) {}
        Digest digest;
        std::int64_t hashed = 0;  // bytes from the file's start that went into the digest
        bool broken = false;      // a gap or a failed read: the digest covers no prefix
        std::uint64_t next = 0;   // number of the next job to hash (under the mutex)
        std::thread thread;
    };

    void Run(Lane& lane);
    void Hash(Lane& lane, const Job& job);
    // Drops the jobs every lane is done with, keeping their blocks for reuse. Under the mutex.
    void Retire();

    std::size_t blockSize_;
    std::vector<std::unique_ptr<Lane>> lanes_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;        // references stay valid while jobs are added
    std::uint64_t firstJob_ = 0;  // number of jobs_.front()
    std::vector<std::unique_ptr<char[]>> free_;
    std::size_t blocks_ = 0;  // blocks made so far
    bool stop_ = false;
    std::atomic<bool> abandoned_{false};  // set first on destruction: ends a prefix read
};

}  // namespace Korvane::UpdateManager
