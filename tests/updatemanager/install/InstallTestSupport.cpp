/*
 * Supplies what the install tests share: a capture of log lines, digests of files, ZIP archives
 * with names a normal packer refuses, deliberate damage to such archives, and a program that
 * records how it was called. WriteArchive packs under harmless placeholder names and then writes
 * the wanted names over them in the finished bytes. The damage helpers rely on the fixed layout of
 * a ZIP local header. LogCapture and RecorderFixture change process-wide state, the log and the
 * environment, and undo the parts that could disturb later tests.
 */
#include "InstallTestSupport.h"

#include "PublishedProduct.h"

#include <Poco/DateTime.h>
#include <Poco/Path.h>
#include <Poco/Zip/Compress.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Korvane::Testing {

namespace {

// A name that Compress accepts, as long as `name`: "../" becomes "XX/", a leading "/"
// becomes "X".
std::string Placeholder(const std::string& name) {
    // The length must not change, because the offsets and name lengths inside the archive are
    // already fixed when the real name is put back. "sub/../../evil.txt" becomes
    // "sub/XX/XX/evil.txt".
    std::string placeholder = name;
    for (std::size_t at = placeholder.find("../"); at != std::string::npos; at = placeholder.find("../", at)) {
        placeholder.replace(at, 2, "XX");
    }
    if (!placeholder.empty() && placeholder.front() == '/') {
        placeholder.front() = 'X';
    }
    return placeholder;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // Continues behind the inserted text, so a replacement is not searched again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

LogCapture::LogCapture() {
    CLog& log = CLog::Instance();
    log.SetThreshold("install", LOG_DEBUG);
    log.SetThreshold("update_manager", LOG_DEBUG);
    log.SetSink(this);
    log.SetSilentOutput(true);
}

LogCapture::~LogCapture() {
    CLog& log = CLog::Instance();
    log.SetSilentOutput(false);
    // The log must not keep a pointer to an object that is going away.
    log.SetSink(nullptr);
}

void LogCapture::WriteLine(const std::string& line) {
    // Messages takes the same lock, so lines may arrive from another thread while a test reads.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
}

std::vector<std::string> LogCapture::Messages(const std::string& channel, int level) {
    // A line is "[LOG] time | thread | channel | level | message\n".
    const std::string separator = " | ";
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> messages;
    for (const std::string& line : lines_) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Only the first four separators are cut at, so a message that contains " | " itself stays
        // whole.
        for (int field = 0; field < 4; ++field) {
            const std::size_t end = line.find(separator, start);
            fields.push_back(line.substr(start, end - start));
            start = end + separator.size();
        }
        // Channel and level may be padded with spaces. For a text of nothing but spaces, npos + 1
        // wraps to 0 and gives an empty string.
        const auto trimmed = [](std::string text) { return text.substr(0, text.find_last_not_of(' ') + 1); };
        if (trimmed(fields[2]) == channel && trimmed(fields[3]) == LogLevelName(level)) {
            // The last character is the line break, which is left out.
            messages.push_back(line.substr(start, line.size() - start - 1));
        }
    }
    return messages;
}

UpdateManager::Digests VerifiedDigests(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // No digests for a file that cannot be opened; InstallComponentsTest relies on this for a
        // component without a file.
        return {};
    }
    std::ostringstream content;
    content << file.rdbuf();
    return {{"md5", Md5Hex(content.str())}};
}

void WriteArchive(const std::string& path, const std::vector<ArchiveEntry>& entries) {
    std::ostringstream bytes;
    // `true` declares the output seekable, so sizes are written back into the local headers, where
    // DamageEntryData reads them.
    Poco::Zip::Compress compress(bytes, true);
    for (const ArchiveEntry& entry : entries) {
        const Poco::Path name(Placeholder(entry.name), Poco::Path::PATH_UNIX);
        if (!entry.name.empty() && entry.name.back() == '/') {
            compress.addDirectory(name, Poco::DateTime());
        } else {
            std::istringstream content(entry.content);
            compress.addFile(content, Poco::DateTime(), name);
        }
    }
    // Writes the central directory, so the bytes are complete only after this call.
    compress.close();
    std::string archive = bytes.str();
    for (const ArchiveEntry& entry : entries) {
        // Changes the name in the local header and in the central directory alike. The checksum of
        // an entry covers its content only and stays valid.
        ReplaceAll(archive, Placeholder(entry.name), entry.name);
    }
    WriteFile(path, archive);
}

void DamageArchive(const std::string& path) {
    std::string archive = ReadFile(path);
    // Gives the first entry an unknown compression method; the copy in the central directory stays
    // as it was.
    archive.at(8) = '\xff';  // local header: signature, version, flags, then the method
    WriteFile(path, archive);
}

void DamageEntryData(const std::string& path, const std::string& name) {
    std::string archive = ReadFile(path);
    const std::size_t nameAt = archive.find(name);  // the local header's copy comes first
    // The fixed part of a local header is 30 bytes long and the name follows directly.
    const std::size_t header = nameAt - 30;
    const auto field = [&archive, header](std::size_t offset, std::size_t length) {
        std::size_t value = 0;
        // ZIP numbers are little-endian, so the bytes are taken from the last to the first: 2C 01
        // gives 1 * 256 + 44 = 300.
        for (std::size_t i = length; i-- > 0;) {
            value = value * 256 + static_cast<unsigned char>(archive.at(header + offset + i));
        }
        return value;
    };
    // The packed data starts after the name and the extra field, whose length is at offset 28.
    const std::size_t data = nameAt + name.size() + field(28, 2);
    // Offset 18 holds the packed size, so this flips all bits of the middle byte. The headers stay
    // intact, and the error appears only while the entry is unpacked.
    archive.at(data + field(18, 4) / 2) ^= '\xff';
    WriteFile(path, archive);
}

void RecorderFixture::SetUp() {
    setenv("ARGV_RECORD_FILE", record.c_str(), 1);
    setenv("ARGV_WORKDIR_FILE", workdir.c_str(), 1);
    // Values left in the environment would change the program's exit code or make it wait.
    unsetenv("ARGV_EXIT_CODE");
    unsetenv("ARGV_WAIT_FILE");
}

void RecorderFixture::TearDown() {
    for (const char* name : {"ARGV_RECORD_FILE", "ARGV_WORKDIR_FILE", "ARGV_EXIT_CODE", "ARGV_WAIT_FILE"}) {
        unsetenv(name);
    }
}

std::string RecorderFixture::InstallProgram(const std::string& name) {
    const std::string path = folder.File(name);
    // copy_file fails if the name is already taken, so each program needs a name of its own within
    // a test.
    boost::filesystem::copy_file(ArgvRecorderPath(), path);
    return path;
}

// The recorder creates this file itself, so its existence shows a start. A derived fixture that
// moves `record` must also set ARGV_RECORD_FILE.
bool RecorderFixture::Ran() const { return boost::filesystem::exists(record); }

}  // namespace Korvane::Testing
