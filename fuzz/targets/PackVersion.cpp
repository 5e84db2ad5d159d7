// Version packing: any text packs, and the same text always packs the same.
#include "FuzzSupport.h"
#include "Version.h"

using namespace Korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = Fuzzing::Text(data, size);
    Fuzzing::Check(UpdateManager::PackVersion(text) == UpdateManager::PackVersion(text), "packing is a function");
    return 0;
}
