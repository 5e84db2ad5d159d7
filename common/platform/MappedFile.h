#pragma once

#include "platform/NoFollowFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Korvane::Platform {

// A regular file mapped read-only into memory, whole: POSIX maps it with mmap, Windows
// with CreateFileMapping and MapViewOfFile. The path is opened as NoFollowFile opens it
// (no link at its end, regular files only) and stays open while mapped, so on Windows
// nobody else writes to the file meanwhile. On POSIX another process that shortens the
// file while it is mapped makes reads past its new end fault: map only files this
// program owns. An empty file opens with no data. Unmapped when destroyed. Used by one
// thread at a time; the bytes may be read by any thread while the mapping lives.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the file at `path` (UTF-8), unmapping what was mapped before; false when it
    // cannot be opened or mapped, names anything else than a regular file, or does not
    // fit the address space.
    bool Open(const std::string& path);
    // Unmaps and closes the file; nothing happens when nothing is mapped.
    void Close();

    bool IsOpen() const { return file_.IsOpen(); }
    // The file's bytes, `Size()` of them; null for an empty file or when nothing is mapped.
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    // The system's part: maps the open file's first `size` bytes (at least one) and sets
    // data_ (and on Windows mapping_); false, leaving nothing mapped, when it cannot.
    bool Map(std::size_t size);
    // Undoes Map; nothing happens when nothing is mapped.
    void Unmap();

    NoFollowFile file_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::intptr_t mapping_ = 0;  // Windows: the file mapping object's handle; 0 for none
};

}  // namespace Korvane::Platform
