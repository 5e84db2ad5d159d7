/*
 * Finds the fixed version numbers of a PE file by reading little-endian fields at computed
 * offsets. VersionResource walks the headers, fills the section list and descends the resource
 * tree; ReadFixedFileVersion then uses that same list to turn the resource's virtual address into
 * a file offset and checks the block found there. A field that cannot be read comes back empty,
 * and every step answers that with nothing, so a missing file and a truncated one end the same
 * way.
 */
#include "platform/FileVersion.h"

#include <array>
#include <fstream>
#include <vector>

namespace Korvane::Platform {

// Reads the version resource straight from the PE file: headers, section table, the
// resource tree (type RT_VERSION, name 1, the first language) and the fixed part of
// the VS_VERSIONINFO block. Every offset is checked against the file.
namespace {

constexpr std::uint32_t kTypeVersion = 16;       // RT_VERSION
constexpr std::uint32_t kNameVersionInfo = 1;    // VS_VERSION_INFO
// Set in an entry's offset field when it leads to another directory; the other bits are the
// offset. 0x80000018 means the directory 0x18 bytes past the start of the resource tree.
constexpr std::uint32_t kSubdirectory = 0x80000000;
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::size_t kFixedSize = 52;          // sizeof(VS_FIXEDFILEINFO)
constexpr std::uint32_t kMostEntries = 4096;     // per resource directory; more means a damaged file

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

class PeReader {
public:
    explicit PeReader(const std::filesystem::path& file) : in_(file, std::ios::binary) {}

    std::optional<std::uint16_t> U16(std::uint64_t offset) {
        std::array<unsigned char, 2> b{};
        if (!Read(offset, b.data(), b.size())) {
            return std::nullopt;
        }
        // The low byte comes first: the bytes 4D 5A give 0x5A4D.
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }

    std::optional<std::uint32_t> U32(std::uint64_t offset) {
        std::array<unsigned char, 4> b{};
        if (!Read(offset, b.data(), b.size())) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }

private:
    // The error state is cleared first, since one read past the end would otherwise make all later
    // ones fail. A short read counts as a failure.
    bool Read(std::uint64_t offset, unsigned char* out, std::size_t count) {
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        return static_cast<std::size_t>(in_.gcount()) == count;
    }

    std::ifstream in_;
};

// The file offset of `length` bytes at a relative virtual address; they must lie in
// one section's raw data.
std::optional<std::uint64_t> FileOffset(const std::vector<Section>& sections, std::uint32_t rva,
                                        std::uint32_t length) {
    for (const Section& section : sections) {
        const std::uint64_t start = section.virtualAddress;
        // The sums are made in 64 bits so that a large address or length cannot wrap round. With a
        // section at 0x3000, raw size 0x200 and raw offset 0x1400, address 0x3010 gives file
        // offset 0x1410.
        if (rva >= start && std::uint64_t{rva} + length <= start + section.rawSize) {
            return std::uint64_t{section.rawOffset} + (rva - start);
        }
    }
    return std::nullopt;
}

// The directory entry's offset field for `id` (the first entry when `id` is empty).
std::optional<std::uint32_t> FindEntry(PeReader& pe, std::uint64_t directory, std::optional<std::uint32_t> id) {
    // The 16-byte directory header ends with two counts, entries with names and entries with ids;
    // entries of eight bytes follow, the named ones first. A named entry has the top bit set in
    // its first field, so it cannot equal one of the small ids sought here.
    const auto named = pe.U16(directory + 12);
    const auto ids = pe.U16(directory + 14);
    if (!named || !ids || std::uint32_t{*named} + *ids > kMostEntries) {
        return std::nullopt;
    }
    const std::uint32_t count = std::uint32_t{*named} + *ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = directory + 16 + 8 * std::uint64_t{i};
        const auto name = pe.U32(entry);
        const auto offset = pe.U32(entry + 4);
        if (!name || !offset) {
            return std::nullopt;
        }
        if (!id || *name == *id) {
            return offset;
        }
    }
    return std::nullopt;
}

struct ResourceData {
    std::uint32_t rva;
    std::uint32_t size;
};

// Adds the file's sections to `sections` on the way; the caller needs them to locate the address
// returned.
std::optional<ResourceData> VersionResource(PeReader& pe, std::vector<Section>& sections) {
    if (pe.U16(0) != std::optional<std::uint16_t>(0x5A4D)) {  // "MZ"
        return std::nullopt;
    }
    const auto peOffset = pe.U32(0x3C);
    if (!peOffset || pe.U32(*peOffset) != std::optional<std::uint32_t>(0x00004550)) {  // "PE\0\0"
        return std::nullopt;
    }
    const std::uint64_t coff = std::uint64_t{*peOffset} + 4;
    const auto sectionCount = pe.U16(coff + 2);
    const auto optionalSize = pe.U16(coff + 16);
    const std::uint64_t optional = coff + 20;
    const auto magic = pe.U16(optional);
    if (!sectionCount || !optionalSize || !magic || (*magic != 0x10B && *magic != 0x20B)) {
        return std::nullopt;
    }
    // The directory count lies just before the table. Resources are the third entry, so the count
    // must exceed 2 and three entries of eight bytes must fit: an optional header of at least 120
    // bytes for PE32, 136 for PE32+.
    const std::uint64_t directories = optional + (*magic == 0x10B ? 96 : 112);  // PE32 : PE32+
    const auto directoryCount = pe.U32(directories - 4);
    if (!directoryCount || *directoryCount <= 2 || directories + 3 * 8 > optional + *optionalSize) {
        return std::nullopt;
    }
    const auto resourceRva = pe.U32(directories + 2 * 8);
    if (!resourceRva || *resourceRva == 0) {
        return std::nullopt;
    }
    for (std::uint16_t i = 0; i < *sectionCount; ++i) {
        // The section table starts where the optional header ends by its stated size, with 40
        // bytes for each section.
        const std::uint64_t header = optional + *optionalSize + 40 * std::uint64_t{i};
        const auto address = pe.U32(header + 12);
        const auto rawSize = pe.U32(header + 16);
        const auto rawOffset = pe.U32(header + 20);
        if (!address || !rawSize || !rawOffset) {
            return std::nullopt;
        }
        sections.push_back({*address, *rawSize, *rawOffset});
    }
    // Sixteen bytes cover the root directory's header. Offsets further down the tree count from
    // this base, not from the directory that holds them.
    const auto base = FileOffset(sections, *resourceRva, 16);
    if (!base) {
        return std::nullopt;
    }
    // Type, then name, then language: the first two levels lead to subdirectories.
    std::uint64_t directory = *base;
    for (const std::optional<std::uint32_t> id : {std::optional<std::uint32_t>(kTypeVersion),
                                                  std::optional<std::uint32_t>(kNameVersionInfo)}) {
        const auto offset = FindEntry(pe, directory, id);
        if (!offset || (*offset & kSubdirectory) == 0) {
            return std::nullopt;
        }
        directory = *base + (*offset & ~kSubdirectory);
    }
    const auto language = FindEntry(pe, directory, std::nullopt);
    if (!language || (*language & kSubdirectory) != 0) {
        return std::nullopt;
    }
    // The data entry gives a virtual address, unlike the offsets within the tree, so the caller
    // must map it through the sections again.
    const auto dataRva = pe.U32(*base + *language);
    const auto dataSize = pe.U32(*base + *language + 4);
    if (!dataRva || !dataSize) {
        return std::nullopt;
    }
    return ResourceData{*dataRva, *dataSize};
}

}  // namespace

std::optional<FixedFileVersion> ReadFixedFileVersion(const std::filesystem::path& file) {
    PeReader pe(file);
    std::vector<Section> sections;
    const auto resource = VersionResource(pe, sections);
    if (!resource) {
        return std::nullopt;
    }
    const auto block = FileOffset(sections, resource->rva, resource->size);
    if (!block || resource->size < 6) {
        return std::nullopt;
    }
    // VS_VERSIONINFO: length, value length, type, the key "VS_VERSION_INFO" with its
    // zero, padding to four bytes, then the value: VS_FIXEDFILEINFO.
    const auto valueLength = pe.U16(*block + 2);
    const std::u16string expectedKey = u"VS_VERSION_INFO";
    // Runs one step past the key's 15 characters so that the terminating zero is compared too.
    for (std::size_t i = 0; i <= expectedKey.size(); ++i) {
        const char16_t expected = i < expectedKey.size() ? expectedKey[i] : u'\0';
        if (pe.U16(*block + 6 + 2 * i) != std::optional<std::uint16_t>(expected)) {
            return std::nullopt;
        }
    }
    // The key ends at 6 + 2 * 16 = 38, which rounds up to 40; with the 52 bytes of the fixed part
    // the resource must have at least 92.
    const std::uint64_t value = (6 + 2 * (expectedKey.size() + 1) + 3) & ~std::uint64_t{3};
    if (!valueLength || *valueLength < kFixedSize || value + kFixedSize > resource->size) {
        return std::nullopt;
    }
    if (pe.U32(*block + value) != std::optional<std::uint32_t>(kFixedSignature)) {
        return std::nullopt;
    }
    const auto ms = pe.U32(*block + value + 8);
    const auto ls = pe.U32(*block + value + 12);
    if (!ms || !ls) {
        return std::nullopt;
    }
    return FixedFileVersion{*ms, *ls};
}

}  // namespace Korvane::Platform
