#pragma once

#include <filesystem>
#include <string>

namespace Korvane::Testing {

// A fresh folder below the system's temporary folder, removed with everything in it
// when the object goes. Needs no third-party library, so every build has it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Path of `name` inside the folder, as text.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace Korvane::Testing
