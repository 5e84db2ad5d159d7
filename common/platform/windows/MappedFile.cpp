/*
 * Maps an open file read-only into memory through a mapping object and a view of it, and releases
 * both in reverse order.
 */
#include "platform/MappedFile.h"

#include <windows.h>

namespace Korvane::Platform {

bool MappedFile::Map(std::size_t) {
    // Zero for both size halves means the file's current length; an empty file cannot be mapped
    // and takes the failure path below.
    const HANDLE mapping = CreateFileMappingW(reinterpret_cast<HANDLE>(file_.NativeHandle()), nullptr,
                                              PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        return false;
    }
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        CloseHandle(mapping);
        return false;
    }
    mapping_ = reinterpret_cast<std::intptr_t>(mapping);
    data_ = static_cast<const std::uint8_t*>(view);
    return true;
}

void MappedFile::Unmap() {
    if (data_ != nullptr) {
        UnmapViewOfFile(data_);
    }
    if (mapping_ != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(mapping_));
    }
    mapping_ = 0;
}

}  // namespace Korvane::Platform
