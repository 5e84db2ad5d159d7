#include "platform/FileVersion.h"

#include <fstream>
#include <vector>

namespace Korvane::Platform {

namespace {

constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000;

// Little-endian reads at absolute offsets of a file; any read past the end fails.
class FileReader {
public:
    explicit FileReader(const std::string& path) : in_(path, std::ios::binary) {}
    bool Good() const { return static_cast<bool>(in_); }

    std::optional<std::uint32_t> Read(std::uint64_t offset, int bytes) {
        unsigned char buffer[4] = {};
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        if (!in_.read(reinterpret_cast<char*>(buffer), bytes)) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = (value << 8) | buffer[i];
        }
        return value;
    }

private:
    std::ifstream in_;
};

struct Section {
    std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

std::optional<std::uint64_t> FileOffset(const std::vector<Section>& sections, std::uint32_t rva) {
    for (const Section& s : sections) {
        const std::uint32_t size = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && rva - s.virtualAddress < size) {
            return std::uint64_t{s.rawOffset} + (rva - s.virtualAddress);
        }
    }
    return std::nullopt;
}

// The entry of a resource directory with the given id, or its first entry when `id`
// is empty; returns the entry's offset field.
std::optional<std::uint32_t> DirectoryEntry(FileReader& file, std::uint64_t directory, std::optional<std::uint32_t> id) {
    const auto named = file.Read(directory + 12, 2);
    const auto ids = file.Read(directory + 14, 2);
    if (!named || !ids) {
        return std::nullopt;
    }
    const std::uint32_t count = *named + *ids;
    for (std::uint32_t i = 0; i < count && i < 4096; ++i) {
        const std::uint64_t entry = directory + 16 + std::uint64_t{i} * 8;
        const auto name = file.Read(entry, 4);
        const auto offset = file.Read(entry + 4, 4);
        if (!name || !offset) {
            return std::nullopt;
        }
        if (!id || (*name == *id)) {
            return offset;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<FixedFileVersion> ReadFixedFileVersion(const std::string& path) {
    FileReader file(path);
    if (!file.Good() || file.Read(0, 2) != 0x5A4Du) {  // "MZ"
        return std::nullopt;
    }
    const auto pe = file.Read(0x3C, 4);
    if (!pe || file.Read(*pe, 4) != 0x00004550u) {  // "PE\0\0"
        return std::nullopt;
    }
    const std::uint64_t coff = *pe + 4;
    const auto sectionCount = file.Read(coff + 2, 2);
    const auto optionalSize = file.Read(coff + 16, 2);
    const std::uint64_t optional = coff + 20;
    const auto magic = file.Read(optional, 2);
    if (!sectionCount || !optionalSize || !magic || (*magic != 0x10B && *magic != 0x20B)) {
        return std::nullopt;
    }
    const std::uint64_t directories = optional + (*magic == 0x20B ? 112 : 96);
    const auto directoryCount = file.Read(directories - 4, 4);
    if (!directoryCount || *directoryCount < 3) {
        return std::nullopt;
    }
    const auto resourceRva = file.Read(directories + 2 * 8, 4);
    if (!resourceRva || *resourceRva == 0) {
        return std::nullopt;
    }
    std::vector<Section> sections;
    const std::uint64_t table = optional + *optionalSize;
    for (std::uint32_t i = 0; i < *sectionCount; ++i) {
        const std::uint64_t header = table + std::uint64_t{i} * 40;
        const auto virtualSize = file.Read(header + 8, 4);
        const auto virtualAddress = file.Read(header + 12, 4);
        const auto rawSize = file.Read(header + 16, 4);
        const auto rawOffset = file.Read(header + 20, 4);
        if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) {
            return std::nullopt;
        }
        sections.push_back({*virtualAddress, *virtualSize, *rawSize, *rawOffset});
    }
    const auto root = FileOffset(sections, *resourceRva);
    if (!root) {
        return std::nullopt;
    }
    // Three levels: type (RT_VERSION), name, language; the last points at a data entry.
    std::uint64_t directory = *root;
    std::optional<std::uint32_t> offset;
    for (int level = 0; level < 3; ++level) {
        offset = DirectoryEntry(file, directory,
                                level == 0 ? std::optional<std::uint32_t>(kVersionResourceType) : std::nullopt);
        if (!offset) {
            return std::nullopt;
        }
        const bool subdirectory = (*offset & kSubdirectoryFlag) != 0;
        if (subdirectory != (level < 2)) {
            return std::nullopt;
        }
        directory = *root + (*offset & ~kSubdirectoryFlag);
    }
    const auto dataRva = file.Read(directory, 4);
    const auto dataSize = file.Read(directory + 4, 4);
    if (!dataRva || !dataSize) {
        return std::nullopt;
    }
    const auto data = FileOffset(sections, *dataRva);
    if (!data) {
        return std::nullopt;
    }
    // VS_VERSIONINFO: three 16-bit fields, the UTF-16 key "VS_VERSION_INFO", padding to
    // 32 bits, then VS_FIXEDFILEINFO.
    const std::uint64_t fixed = *data + 40;
    if (*dataSize < 40 + 16 || file.Read(fixed, 4) != kFixedInfoSignature) {
        return std::nullopt;
    }
    const auto ms = file.Read(fixed + 8, 4);
    const auto ls = file.Read(fixed + 12, 4);
    if (!ms || !ls) {
        return std::nullopt;
    }
    return FixedFileVersion{*ms, *ls};
}

}  // namespace Korvane::Platform
