#include "install/ZipExtraction.h"

#include "Log.h"
#include "LogText.h"
#include "PortableFileName.h"
#include "Utf8Paths.h"
#include "platform/NativePath.h"

#include <Poco/Checksum.h>
#include <Poco/Exception.h>
#include <Poco/Zip/ParseCallback.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipLocalFileHeader.h>
#include <Poco/Zip/ZipStream.h>
#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "install";
// The expansion limit is tested once per block of this size, before the block is written.
constexpr std::size_t kCopyBlock = 64 * 1024;

// The first entry that failed, and why; ends the parse.
class EntryFailure : public std::runtime_error {
public:
    EntryFailure(const std::string& entry, const std::string& reason)
        : std::runtime_error(reason), entry_(entry) {}
    const std::string& entry() const { return entry_; }

private:
    std::string entry_;
};

// Why an entry name cannot be unpacked below the folder; empty when it can.
std::string EntryNameProblem(const std::string& name) {
    if (name.empty() || name.front() == '/') {
        return "absolute or empty name";
    }
    // Windows reads '\' as a separator and ':' as part of a drive or stream name, so a check that
    // splits at '/' alone would miss them.
    if (name.find_first_of("\\:") != std::string::npos) {
        return "name holds '\\' or ':'";
    }
    std::size_t start = 0;
    // One trailing '/' marks a folder and is left out of the split: "a/b/" gives end = 3 and the
    // pieces "a" and "b", after which start = 4 stops the loop.
    const std::size_t end = name.back() == '/' ? name.size() - 1 : name.size();
    while (start <= end) {
        const std::size_t slash = std::min(name.find('/', start), end);
        const std::string piece = name.substr(start, slash - start);
        if (piece == "..") {
            return "name leads outside";
        }
        const std::string problem = FileNameProblem(piece);
        if (!problem.empty()) {
            return "name piece \"" + piece + "\": " + problem;
        }
        start = slash + 1;
    }
    return "";
}

// The archive as the library's parser reads it, without ZIP64 end records: the parser
// allocates whatever size such a record claims, up to exabytes. Archives within the
// limits never need one, so the record's signature is never handed to the parser
// outside entry data (its last byte arrives as 0), and the archive is refused.
class WithoutZip64Records : public std::streambuf {
public:
    // No get area is ever set up, so every single-character read reaches underflow or uflow and no
    // byte slips past the filter. The source buffer is borrowed and must outlive this object.
    explicit WithoutZip64Records(std::streambuf& source) : source_(source) {}

    // While true, bytes are entry data and pass as they are.
    void SetInEntry(bool inEntry) {
        inEntry_ = inEntry;
        // Bytes on either side of an entry boundary must not combine into a signature, so the
        // history starts afresh.
        recent_ = 0;
    }
    bool Zip64RecordSeen() const { return seen_; }

protected:
    int_type underflow() override {
        const int_type c = source_.sgetc();
        return traits_type::eq_int_type(c, traits_type::eof()) ? c : Filtered(c, false);
    }
    int_type uflow() override {
        const int_type c = source_.sbumpc();
        return traits_type::eq_int_type(c, traits_type::eof()) ? c : Filtered(c, true);
    }
    std::streamsize xsgetn(char* out, std::streamsize count) override {
        // Entry data goes through in bulk; everything else is taken byte by byte so that a
        // signature split over two reads is still recognised.
        if (inEntry_) {
            return source_.sgetn(out, count);
        }
        std::streamsize done = 0;
        for (; done < count; ++done) {
            const int_type c = uflow();
            if (traits_type::eq_int_type(c, traits_type::eof())) {
                break;
            }
            out[done] = traits_type::to_char_type(c);
        }
        return done;
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override {
        recent_ = 0;
        // Positions map one to one onto the source, because the filter replaces bytes but never
        // adds or drops any.
        return source_.pubseekoff(offset, direction, which);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        recent_ = 0;
        return source_.pubseekpos(position, which);
    }

private:
    int_type Filtered(int_type c, bool consume) {
        if (inEntry_) {
            return c;
        }
        const auto byte = static_cast<std::uint32_t>(traits_type::to_char_type(c)) & 0xffu;
        // With recent_ = 0x504b06 and a next byte of 0x06, the combined value is 0x504b0606 and
        // the byte is handed out as 0.
        const bool signature = ((recent_ << 8) | byte) == 0x504b0606u;  // "PK\x06\x06"
        // Only consumed bytes enter the history; a peeked byte is read again later and would
        // otherwise count twice. The 0 is stored in place of the real byte, so the history matches
        // what the parser received.
        if (consume) {
            recent_ = ((recent_ << 8) | (signature ? 0u : byte)) & 0xffffffu;
            seen_ = seen_ || signature;
        }
        return signature ? traits_type::to_int_type('\0') : c;
    }

    std::streambuf& source_;
    bool inEntry_ = false;
    bool seen_ = false;
    std::uint32_t recent_ = 0;  // the last three bytes handed out, oldest highest
};

// Measured from the bytes written, not copied from a header; a folder entry has zero for both.
struct Unpacked {
    std::uint32_t crc;
    std::uint64_t size;
};

// Writes each entry as the parser meets it; throws EntryFailure at the first problem.
class Unpacker : public Poco::Zip::ParseCallback {
public:
    Unpacker(const boost::filesystem::path& folder, const ZipLimits& limits, WithoutZip64Records& archive)
        : folder_(folder), limits_(limits), archive_(archive) {}

    bool handleZipEntry(std::istream& zip, const Poco::Zip::ZipLocalFileHeader& header) override {
        const std::string& name = header.getFileName();
        if (archive_.Zip64RecordSeen()) {
            throw EntryFailure(name, "entry after a ZIP64 record");
        }
        if (++entries_ > limits_.entries) {
            throw EntryFailure(name, "more than " + std::to_string(limits_.entries) + " entries");
        }
        const std::string problem = EntryNameProblem(name);
        if (!problem.empty()) {
            throw EntryFailure(name, problem);
        }
        if (unpacked_.count(name) != 0) {
            throw EntryFailure(name, "repeated entry");
        }
        if (header.isEncrypted()) {
            throw EntryFailure(name, "encrypted");
        }
        const auto method = header.getCompressionMethod();
        if (method != Poco::Zip::ZipCommon::CM_STORE && method != Poco::Zip::ZipCommon::CM_DEFLATE) {
            throw EntryFailure(name, "unsupported compression method");
        }
        const boost::filesystem::path path = folder_ / name;
        if (name.back() == '/') {
            if (header.getCompressedSize() != 0 || header.getUncompressedSize() != 0) {
                throw EntryFailure(name, "folder entry with data");
            }
            boost::filesystem::create_directories(SystemPath(path));
            unpacked_[name] = Unpacked{0, 0};
            return true;
        }
        boost::filesystem::create_directories(SystemPath(path.parent_path()));
        if (boost::filesystem::exists(boost::filesystem::symlink_status(SystemPath(path)))) {
            throw EntryFailure(name, "repeated entry");
        }
        archive_.SetInEntry(true);
        unpacked_[name] = WriteEntry(zip, header, path);
        archive_.SetInEntry(false);
        return true;
    }

    // Compares every unpacked entry with its central directory record; throws
    // EntryFailure for the first that differs or is missing on either side.
    void CheckDirectory(const Poco::Zip::ZipArchive& archive) const {
        // Needed for the reverse check: the first loop finds records without an unpacked entry,
        // the second finds unpacked entries without a record.
        std::set<std::string> listed;
        for (auto info = archive.fileInfoBegin(); info != archive.fileInfoEnd(); ++info) {
            const auto found = unpacked_.find(info->first);
            if (found == unpacked_.end()) {
                throw EntryFailure(info->first, "listed in the central directory but not unpacked");
            }
            if (found->second.crc != info->second.getCRC() ||
                found->second.size != info->second.getUncompressedSize()) {
                throw EntryFailure(info->first, "CRC or size differs from the central directory");
            }
            listed.insert(info->first);
        }
        for (const auto& entry : unpacked_) {
            if (listed.count(entry.first) == 0) {
                throw EntryFailure(entry.first, "missing from the central directory");
            }
        }
    }

private:
    Unpacked WriteEntry(std::istream& zip, const Poco::Zip::ZipLocalFileHeader& header,
                        const boost::filesystem::path& path) {
        const std::string& name = header.getFileName();
        std::ofstream out(Platform::NativePath(path.string()), std::ios::binary | std::ios::trunc);
        if (!out) {
            throw EntryFailure(name, "cannot create the file: " + std::generic_category().message(errno));
        }
        // The false keeps the stream from repositioning: it reads on from where the parser
        // stopped, as decompressing during the parse requires.
        Poco::Zip::ZipInputStream in(zip, header, false);
        Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
        const std::unique_ptr<char[]> block(new char[kCopyBlock]);
        std::uint64_t size = 0;
        // The last read comes up short, sets eof and ends the loop after its bytes are handled:
        // 150 KiB takes two full blocks and one of 22528 bytes. A size that is an exact multiple
        // of the block adds a round with zero bytes.
        while (in) {
            in.read(block.get(), kCopyBlock);
            const auto count = static_cast<std::size_t>(in.gcount());
            size += count;
            // This total runs across all entries, unlike size, so many small entries cannot add up
            // past the limit.
            expanded_ += count;
            if (expanded_ > limits_.expandedBytes) {
                throw EntryFailure(name, "the archive expands to more than " + std::to_string(limits_.expandedBytes) +
                                             " bytes");
            }
            crc.update(block.get(), static_cast<unsigned>(count));
            // Cleared so that the message describes this write and not an earlier call.
            errno = 0;
            if (!out.write(block.get(), static_cast<std::streamsize>(count))) {
                throw EntryFailure(name, "cannot write the file: " + std::generic_category().message(errno));
            }
        }
        // istream::read turns an exception from the decompressor into badbit instead of passing it
        // on, so broken data shows up only here.
        if (in.bad() || !in.eof()) {
            throw EntryFailure(name, "damaged data");
        }
        // Closing flushes the last buffered bytes, so a full disk may be noticed only now.
        out.close();
        if (!out) {
            throw EntryFailure(name, "cannot write the file: " + std::generic_category().message(errno));
        }
        // When the CRC and sizes follow the data, the local header does not carry them and only
        // crcValid applies here; CheckDirectory later compares the measured values with the
        // central directory.
        if (!in.crcValid() ||
            (!header.searchCRCAndSizesAfterData() && (crc.checksum() != header.getCRC() ||
                                                       size != header.getUncompressedSize()))) {
            throw EntryFailure(name, "CRC or size check failed");
        }
        return Unpacked{crc.checksum(), size};
    }

    boost::filesystem::path folder_;
    ZipLimits limits_;
    std::size_t entries_ = 0;
    std::uint64_t expanded_ = 0;
    std::map<std::string, Unpacked> unpacked_;
    WithoutZip64Records& archive_;
};

}  // namespace

bool UnpackZip(std::istream& archive, const boost::filesystem::path& folder, const std::string& archiveName,
               const ZipLimits& limits) {
    char signature[4] = {};
    archive.read(signature, sizeof signature);
    // An archive without entries begins with its end record instead and is refused too, as is
    // anything with a program or other data in front.
    if (archive.gcount() != 4 || std::memcmp(signature, "PK\x03\x04", 4) != 0) {
        Log(kChannel, LOG_ERROR, "Failed to extract ", archiveName, ": not a ZIP archive");
        return false;
    }
    // The parser needs the signature again. The stream must therefore be seekable and the archive
    // must start at its position 0.
    archive.seekg(0);
    WithoutZip64Records filtered(*archive.rdbuf());
    std::istream parserInput(&filtered);
    Unpacker unpacker(folder, limits, filtered);
    try {
        // Constructing the archive object runs the whole parse, so every file has been written by
        // the time it returns.
        const Poco::Zip::ZipArchive parsed(parserInput, unpacker);
        // handleZipEntry notices a ZIP64 record only if another entry follows; one after the last
        // entry is caught here.
        if (filtered.Zip64RecordSeen()) {
            Log(kChannel, LOG_ERROR, "Failed to extract ", archiveName, ": ZIP64 records are not accepted");
            return false;
        }
        unpacker.CheckDirectory(parsed);
        return true;
    } catch (const EntryFailure& failure) {
        Log(kChannel, LOG_ERROR, "Failed to extract ", archiveName, ": entry ", LogText(failure.entry()), ": ",
            failure.what());
    } catch (const Poco::Exception& error) {
        // displayText carries the message, while what() of a Poco exception gives only its kind.
        // Boost's file system errors end up in the std::exception handler below, which must stay
        // last because EntryFailure would match it as well.
        Log(kChannel, LOG_ERROR, "Failed to extract ", archiveName, ": ", LogText(error.displayText()));
    } catch (const std::exception& error) {
        Log(kChannel, LOG_ERROR, "Failed to extract ", archiveName, ": ", LogText(error.what()));
    }
    return false;
}

}  // namespace Korvane::UpdateManager
