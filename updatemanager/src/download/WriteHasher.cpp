/*
 * Runs one queue of jobs past several hashing threads, one for each digest. The writer appends
 * blocks and prefix requests, and each lane walks the queue at its own pace by job number. The
 * slowest lane decides when a job leaves the queue and its block becomes free for the writer
 * again. One mutex guards the queue, and one condition variable serves writer and lanes alike, so
 * changes wake all waiters.
 */
#include "download/WriteHasher.h"

#include "FileChecks.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace Korvane::UpdateManager {

WriteHasher::WriteHasher(const std::vector<DigestAlgorithm>& algorithms, std::size_t blockSize)
    : blockSize_(blockSize) {
    for (const DigestAlgorithm algorithm : algorithms) {
        lanes_.push_back(std::make_unique<Lane>(algorithm));
    }
    // Threads start only once lanes_ is complete, because Retire walks the whole vector from
    // whichever thread calls it.
    for (const std::unique_ptr<Lane>& lane : lanes_) {
        lane->thread = std::thread(&WriteHasher::Run, this, std::ref(*lane));
    }
}

WriteHasher::~WriteHasher() {
    abandoned_ = true;
    {
        // Set under the mutex, so that a lane between testing its condition and falling asleep
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (const std::unique_ptr<Lane>& lane : lanes_) {
        lane->thread.join();
    }
}

void WriteHasher::HashPrefix(const boost::filesystem::path& path, std::int64_t length) {
    if (lanes_.empty()) {
        return;
    }
    Job job;
    job.offset = length;
    job.path = path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

std::unique_ptr<char[]> WriteHasher::Take(std::int64_t offset, std::unique_ptr<char[]> block, std::size_t size) {
    if (lanes_.empty()) {
        return block;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back(Job{offset, std::move(block), size, {}});
    changed_.notify_all();
    // A new block is made only while none is free and fewer than kMaxBlocks were made; after that
    // the writer sleeps until Retire frees one.
    if (free_.empty() && blocks_ < kMaxBlocks) {
        ++blocks_;
        lock.unlock();
        return std::unique_ptr<char[]>(new char[blockSize_]);
    }
    changed_.wait(lock, [this] { return !free_.empty(); });
    std::unique_ptr<char[]> next = std::move(free_.back());
    free_.pop_back();
    return next;
}

std::map<DigestAlgorithm, std::string> WriteHasher::Finish(std::int64_t length) {
    std::map<DigestAlgorithm, std::string> result;
    if (lanes_.empty()) {
        return result;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty(); });
    // With the queue empty no lane is hashing, so its fields are settled. One unfit lane voids the
    // whole result instead of just its own digest.
    for (const std::unique_ptr<Lane>& lane : lanes_) {
        if (lane->broken || lane->hashed != length) {
            return {};
        }
    }
    for (const std::unique_ptr<Lane>& lane : lanes_) {
        result[lane->digest.Algorithm()] = lane->digest.Hex();
    }
    return result;
}

void WriteHasher::Run(Lane& lane) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this, &lane] { return stop_ || lane.next < firstJob_ + jobs_.size(); });
        if (stop_) {
            return;
        }
        // Only Retire removes jobs, and not this one before this lane is past it.
        const Job& job = jobs_[static_cast<std::size_t>(lane.next - firstJob_)];
        // Hashing runs unlocked, so lanes can read the same block at once while the writer queues
        // more.
        lock.unlock();
        Hash(lane, job);
        lock.lock();
        ++lane.next;
        Retire();
        changed_.notify_all();
    }
}

void WriteHasher::Retire() {
    const auto done = [this] {
        return std::all_of(lanes_.begin(), lanes_.end(),
                           [this](const std::unique_ptr<Lane>& lane) { return lane->next > firstJob_; });
    };
    // With firstJob_ at 5 and two lanes at 7 and 5, nothing goes; once the second reaches 6, job 5
    // is dropped and job 6 stays.
    while (!jobs_.empty() && done()) {
        if (jobs_.front().block) {
            free_.push_back(std::move(jobs_.front().block));
        }
        jobs_.pop_front();
        ++firstJob_;
    }
}

void WriteHasher::Hash(Lane& lane, const Job& job) {
    if (!job.block) {
        lane.digest.Reset();
        // A long prefix is given up when the hasher goes: its owner may be stopping.
        const auto add = [this, &lane](const char* data, std::size_t size) {
            lane.digest.Update(data, size);
            return !abandoned_.load();
        };
        lane.broken = !ReadFileBlocks(job.path, add, static_cast<std::uint64_t>(job.offset));
        lane.hashed = job.offset;
        return;
    }
    if (job.offset == 0 && (lane.hashed != 0 || lane.broken)) {
        lane.digest.Reset();
        lane.hashed = 0;
        lane.broken = false;
    }
    // With 4096 bytes hashed, a block at 8192 breaks the lane, which stays broken until a block at
    // 0 or a new prefix.
    if (job.offset != lane.hashed) {
        lane.broken = true;
        return;
    }
    lane.digest.Update(job.block.get(), job.size);
    lane.hashed += static_cast<std::int64_t>(job.size);
}

}  // namespace Korvane::UpdateManager
