/*
 * Maps the open file read-only. Map stores only the address, so size_ must equal the mapped size
 * by the time Unmap runs.
 */
#include "platform/MappedFile.h"

#include <sys/mman.h>

namespace Korvane::Platform {

bool MappedFile::Map(std::size_t size) {
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, static_cast<int>(file_.NativeHandle()), 0);
    if (data == MAP_FAILED) {
        return false;
    }
    data_ = static_cast<const std::uint8_t*>(data);
    return true;
}

void MappedFile::Unmap() {
    if (data_ != nullptr) {
        munmap(const_cast<std::uint8_t*>(data_), size_);
    }
}

}  // namespace Korvane::Platform
