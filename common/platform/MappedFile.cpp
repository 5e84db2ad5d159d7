#include "platform/MappedFile.h"

#include <cstdint>

namespace Korvane::Platform {

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const std::string& path) {
    Close();
    // Opened for reading, with others allowed to read alone on Windows: nobody writes to
    // the file there while it is mapped.
    if (!file_.Open(path, FileAccess::Read)) {
        return false;
    }
    const std::optional<FileFacts> facts = file_.Facts();
    if (!facts || facts->size > SIZE_MAX) {
        file_.Close();
        return false;
    }
    // Neither system maps an empty file (mmap: EINVAL; CreateFileMapping:
    // ERROR_FILE_INVALID): it opens with no data.
    if (facts->size == 0) {
        return true;
    }
    if (!Map(static_cast<std::size_t>(facts->size))) {
        file_.Close();
        return false;
    }
    size_ = static_cast<std::size_t>(facts->size);
    return true;
}

void MappedFile::Close() {
    Unmap();
    data_ = nullptr;
    size_ = 0;
    file_.Close();
}

}  // namespace Korvane::Platform
