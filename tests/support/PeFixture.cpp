/*
 * Assembles a small PE image in a zero-filled buffer and writes it out in one go. The headers come
 * first, then a single .rsrc section, which holds a version resource only if one is wanted. Fields
 * that are not set stay zero, and the offsets depend on each other, so moving one block means
 * adjusting those that point to it.
 */
#include "PeFixture.h"

#include <fstream>
#include <vector>

namespace Korvane::Testing {

namespace {

class Bytes {
public:
    explicit Bytes(std::size_t size) : data_(size, 0) {}
    void Put(std::size_t offset, std::uint32_t value, int width) {
        // Little-endian, lowest byte first: 0x8664 with width 2 becomes 64 86.
        for (int i = 0; i < width; ++i) {
            data_[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }
    void PutText(std::size_t offset, const std::string& text) { std::copy(text.begin(), text.end(), data_.begin() + offset); }
    const std::vector<char>& Data() const { return data_; }

private:
    std::vector<char> data_;
};

// The section starts at file offset 0x200 but at address 0x1000 once loaded; headers and the data
// entry use the address.
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::size_t kSectionOffset = 0x200;
constexpr std::size_t kSectionSize = 0x200;

}  // namespace

void WritePeFile(const std::string& path, std::uint32_t fileVersionMS, std::uint32_t fileVersionLS, bool withVersion) {
    Bytes pe(kSectionOffset + kSectionSize);
    pe.PutText(0, "MZ");
    // The DOS header field at 0x3C gives the offset of the PE signature.
    pe.Put(0x3C, 0x40, 4);
    pe.PutText(0x40, std::string("PE\0\0", 4));
    const std::size_t coff = 0x44;
    pe.Put(coff, 0x8664, 2);      // x86-64
    pe.Put(coff + 2, 1, 2);       // one section
    pe.Put(coff + 16, 240, 2);    // optional header size (PE32+)
    pe.Put(coff + 18, 0x22, 2);
    const std::size_t optional = coff + 20;
    pe.Put(optional, 0x20B, 2);   // PE32+
    // Sixteen data directories of 8 bytes follow at offset 112, and 112 + 128 gives the 240 bytes
    // declared above.
    pe.Put(optional + 108, 16, 4);
    if (withVersion) {
        // The resource directory is entry 2 of the table, hence 2 * 8.
        pe.Put(optional + 112 + 2 * 8, kSectionRva, 4);  // resource directory
        pe.Put(optional + 112 + 2 * 8 + 4, 0xA0, 4);
    }
    const std::size_t section = optional + 240;
    pe.PutText(section, ".rsrc");
    pe.Put(section + 8, kSectionSize, 4);
    pe.Put(section + 12, kSectionRva, 4);
    pe.Put(section + 16, kSectionSize, 4);
    pe.Put(section + 20, kSectionOffset, 4);
    pe.Put(section + 36, 0x40000040, 4);

    if (withVersion) {
        const std::size_t r = kSectionOffset;
        // type RT_VERSION -> name 1 -> language 0x409 -> data entry
        pe.Put(r + 14, 1, 2);
        pe.Put(r + 16, 16, 4);
        // A directory is a 16-byte header and one 8-byte entry, 0x18 in all, so the levels lie at
        // 0, 0x18 and 0x30 and the data entry at 0x48. The high bit marks an offset that leads to
        // another directory; the last level leaves it clear.
        pe.Put(r + 20, 0x80000000 | 0x18, 4);
        pe.Put(r + 0x18 + 14, 1, 2);
        pe.Put(r + 0x18 + 16, 1, 4);
        pe.Put(r + 0x18 + 20, 0x80000000 | 0x30, 4);
        pe.Put(r + 0x30 + 14, 1, 2);
        pe.Put(r + 0x30 + 16, 0x409, 4);
        pe.Put(r + 0x30 + 20, 0x48, 4);
        // An address, not an offset within the section: 0x1000 + 0x58 = 0x1058, found in the file
        // at 0x258.
        pe.Put(r + 0x48, kSectionRva + 0x58, 4);
        pe.Put(r + 0x48 + 4, 40 + 52, 4);
        const std::size_t info = r + 0x58;
        // The 15 UTF-16 characters of the key run from 6 to 36, the terminator ends at 38, and
        // padding to a multiple of four puts the 52-byte value at 40.
        pe.Put(info, 40 + 52, 2);
        pe.Put(info + 2, 52, 2);
        const std::string key = "VS_VERSION_INFO";
        for (std::size_t i = 0; i < key.size(); ++i) {
            pe.Put(info + 6 + 2 * i, static_cast<unsigned char>(key[i]), 2);
        }
        pe.Put(info + 40, 0xFEEF04BD, 4);
        pe.Put(info + 44, 0x00010000, 4);
        pe.Put(info + 48, fileVersionMS, 4);
        pe.Put(info + 52, fileVersionLS, 4);
        // The product version repeats the file version.
        pe.Put(info + 56, fileVersionMS, 4);
        pe.Put(info + 60, fileVersionLS, 4);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(pe.Data().data(), static_cast<std::streamsize>(pe.Data().size()));
}

}  // namespace Korvane::Testing
