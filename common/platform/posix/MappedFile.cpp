#include "platform/MappedFile.h"

#include <sys/mman.h>

#include <cstdint>

namespace Korvane::Platform {

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const std::string& path) {
    Close();
    if (!file_.Open(path, FileAccess::Read)) {
        return false;
    }
    const std::optional<FileFacts> facts = file_.Facts();
    if (!facts || facts->size > SIZE_MAX) {
        file_.Close();
        return false;
    }
    if (facts->size == 0) {
        return true;
    }
    const auto size = static_cast<std::size_t>(facts->size);
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, static_cast<int>(file_.NativeHandle()), 0);
    if (data == MAP_FAILED) {
        file_.Close();
        return false;
    }
    data_ = static_cast<const std::uint8_t*>(data);
    size_ = size;
    return true;
}

void MappedFile::Close() {
    if (data_ != nullptr) {
        munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
    file_.Close();
}

}  // namespace Korvane::Platform
