// The file name a download gets from its URL: always a safe name in the folder.
#include "FuzzSupport.h"
#include "PortableFileName.h"
#include "core/DownloadFileName.h"

using namespace Korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = UpdateManager::DownloadFileName(Fuzzing::Text(data, size), "soft_sku");
    Fuzzing::Check(!name.empty(), "a name");
    Fuzzing::Check(name.find_first_of("/\\<>:\"|?*") == std::string::npos, "no separator or reserved character");
    Fuzzing::Check(FileNameProblem(name).empty(), "a portable name");
    Fuzzing::Check(CharacterCount(name) <= UpdateManager::kMaxDownloadFileName, "at most 100 characters");
    return 0;
}
