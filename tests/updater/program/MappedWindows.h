#pragma once

#include <memory>

namespace Korvane::Testing {

// Counts the top-level windows that any client maps on $DISPLAY from the construction
// of this object on: a window that was only created, never shown, does not count.
class MappedWindows {
public:
    MappedWindows();
    ~MappedWindows();
    MappedWindows(const MappedWindows&) = delete;
    MappedWindows& operator=(const MappedWindows&) = delete;

    // Windows mapped so far; -1 when the display cannot be opened.
    int Count();

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    int count_ = 0;
};

}  // namespace Korvane::Testing
