// The confirm file beside a download, and the effective extension read from it. The
// input is the confirm file's content.
#include "FuzzSupport.h"
#include "install/ConfirmFile.h"

using namespace Korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = Fuzzing::Scratch() / "Setup.exe";
    const std::filesystem::path confirm = Fuzzing::Scratch() / "Setup.exe.confirm";
    Fuzzing::WriteFile(file, "installer bytes");
    Fuzzing::WriteFile(confirm, Fuzzing::Text(data, size));
    UpdateManager::EffectiveExtension(file.string());
    UpdateManager::CheckConfirmFile(file.string(), confirm.string());
    return 0;
}
