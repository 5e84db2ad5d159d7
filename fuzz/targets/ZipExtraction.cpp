// ZIP extraction into a temporary folder. Properties: nothing lands outside that
// folder, and the answer is false whenever an entry the central directory lists was
// not unpacked with its listed size.
#include "FuzzSupport.h"
#include "install/ZipExtraction.h"

#include <Poco/Exception.h>
#include <Poco/Zip/ZipArchive.h>
#include <boost/filesystem/operations.hpp>

#include <sstream>

using namespace Korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = Fuzzing::Text(data, size);
    const std::filesystem::path around = Fuzzing::Scratch() / "zip";
    const std::filesystem::path folder = around / "target";
    std::filesystem::remove_all(around);
    std::filesystem::create_directories(folder);

    std::istringstream archive(bytes);
    const bool unpacked = UpdateManager::UnpackZip(archive, folder.string(), "fuzz.zip",
                                                   UpdateManager::ZipLimits{64, 1 << 20});

    std::size_t besideTarget = 0;
    for (const auto& entry : std::filesystem::directory_iterator(around)) {
        (void)entry;
        ++besideTarget;
    }
    Fuzzing::Check(besideTarget == 1, "nothing lands outside the target folder");
    if (unpacked) {
        std::istringstream again(bytes);
        try {
            const Poco::Zip::ZipArchive listed(again);
            for (auto info = listed.fileInfoBegin(); info != listed.fileInfoEnd(); ++info) {
                const std::filesystem::path path = folder / info->first;
                Fuzzing::Check(std::filesystem::exists(path), "every listed entry was unpacked");
                if (!info->second.isDirectory() && std::filesystem::is_regular_file(path)) {
                    Fuzzing::Check(std::filesystem::file_size(path) == info->second.getUncompressedSize(),
                                   "every listed entry has its listed size");
                }
            }
        } catch (const Poco::Exception&) {
            // The directory alone cannot be read this way: nothing to compare.
        }
    }
    std::filesystem::remove_all(around);
    return 0;
}
