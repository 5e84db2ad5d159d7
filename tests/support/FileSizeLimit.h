#pragma once

#include <sys/resource.h>

#include <csignal>

namespace Korvane::Testing {

// While it lives, no file of this process (every thread) may grow past `bytes`: a
// write beyond fails (EFBIG) instead of raising SIGXFSZ. The earlier limit and signal
// handling come back at its end. POSIX only.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &previous_) != 0) {
            return;
        }
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~ScopedFileSizeLimit() {
        if (active_) {
            setrlimit(RLIMIT_FSIZE, &previous_);
        }
        if (handler_ != SIG_ERR) {
            std::signal(SIGXFSZ, handler_);
        }
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    // Whether the limit was set.
    bool Active() const { return active_; }

private:
    rlimit previous_{};
    void (*handler_)(int) = SIG_ERR;
    bool active_ = false;
};

}  // namespace Korvane::Testing
