// The version resource reader of PE files; the input is the file.
#include "FuzzSupport.h"
#include "platform/FileVersion.h"

using namespace Korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = Fuzzing::Scratch() / "program.exe";
    Fuzzing::WriteFile(file, Fuzzing::Text(data, size));
    Platform::ReadFixedFileVersion(file);
    return 0;
}
