#include "download/WriteHasher.h"

#include "FileChecks.h"

#include <utility>

namespace Korvane::UpdateManager {

WriteHasher::WriteHasher(const std::vector<DigestAlgorithm>& algorithms, std::size_t blockSize)
    : blockSize_(blockSize) {
    for (const DigestAlgorithm algorithm : algorithms) {
        digests_.push_back(std::make_unique<Digest>(algorithm));
    }
    if (!digests_.empty()) {
        worker_ = std::thread(&WriteHasher::Run, this);
    }
}

WriteHasher::~WriteHasher() {
    abandoned_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void WriteHasher::HashPrefix(const boost::filesystem::path& path, std::int64_t length) {
    if (digests_.empty()) {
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
    if (digests_.empty()) {
        return block;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back(Job{offset, std::move(block), size, {}});
    changed_.notify_all();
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
    if (digests_.empty()) {
        return result;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    if (broken_ || hashed_ != length) {
        return result;
    }
    for (const std::unique_ptr<Digest>& digest : digests_) {
        result[digest->Algorithm()] = digest->Hex();
    }
    return result;
}

void WriteHasher::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (stop_) {
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        Hash(job);
        lock.lock();
        busy_ = false;
        if (job.block) {
            free_.push_back(std::move(job.block));
        }
        changed_.notify_all();
    }
}

void WriteHasher::Hash(Job& job) {
    if (!job.block) {
        Restart();
        // A long prefix is given up when the hasher goes: its owner may be stopping.
        const auto add = [this](const char* data, std::size_t size) {
            for (const std::unique_ptr<Digest>& digest : digests_) {
                digest->Update(data, size);
            }
            return !abandoned_.load();
        };
        broken_ = !ReadFileBlocks(job.path, add, static_cast<std::uint64_t>(job.offset));
        hashed_ = job.offset;
        return;
    }
    if (job.offset == 0 && (hashed_ != 0 || broken_)) {
        Restart();
    }
    if (job.offset != hashed_) {
        broken_ = true;
        return;
    }
    for (const std::unique_ptr<Digest>& digest : digests_) {
        digest->Update(job.block.get(), job.size);
    }
    hashed_ += static_cast<std::int64_t>(job.size);
}

void WriteHasher::Restart() {
    for (const std::unique_ptr<Digest>& digest : digests_) {
        digest->Reset();
    }
    hashed_ = 0;
    broken_ = false;
}

}  // namespace Korvane::UpdateManager
