#pragma once

#include "Files.h"
#include "ScratchFolder.h"

#include <boost/filesystem.hpp>

#include <string>

namespace Korvane::Testing {

// A ScratchFolder that hands out its path for Boost.Filesystem.
class TempFolder {
public:
    TempFolder() : path_(scratch_.Path().native()) {}

    const boost::filesystem::path& Path() const { return path_; }
    // Path of `name` inside the folder, as text.
    std::string File(const std::string& name) const { return scratch_.File(name); }

private:
    ScratchFolder scratch_;
    boost::filesystem::path path_;
};

}  // namespace Korvane::Testing
