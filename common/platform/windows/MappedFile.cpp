#include "platform/MappedFile.h"

#include <windows.h>

#include <cstdint>

namespace Korvane::Platform {

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const std::string& path) {
    Close();
    // Opened for reading with FILE_SHARE_READ alone: nobody writes to the file while it
    // is mapped.
    if (!file_.Open(path, FileAccess::Read)) {
        return false;
    }
    const std::optional<FileFacts> facts = file_.Facts();
    if (!facts || facts->size > SIZE_MAX) {
        file_.Close();
        return false;
    }
    // CreateFileMapping refuses an empty file (ERROR_FILE_INVALID): it opens with no data.
    if (facts->size == 0) {
        return true;
    }
    const HANDLE mapping = CreateFileMappingW(reinterpret_cast<HANDLE>(file_.NativeHandle()), nullptr,
                                              PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        file_.Close();
        return false;
    }
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        CloseHandle(mapping);
        file_.Close();
        return false;
    }
    mapping_ = reinterpret_cast<std::intptr_t>(mapping);
    data_ = static_cast<const std::uint8_t*>(view);
    size_ = static_cast<std::size_t>(facts->size);
    return true;
}

void MappedFile::Close() {
    if (data_ != nullptr) {
        UnmapViewOfFile(data_);
    }
    if (mapping_ != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(mapping_));
    }
    data_ = nullptr;
    size_ = 0;
    mapping_ = 0;
    file_.Close();
}

}  // namespace Korvane::Platform
