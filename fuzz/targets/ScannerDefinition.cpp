// The scanner definition file, and placeholder expansion on its texts. The input is
// the file; its first line is also expanded with a replacement that inserts tokens
// (which must not be expanded again).
#include "Exception.h"
#include "FuzzSupport.h"
#include "scanner/Placeholders.h"
#include "scanner/Scanner.h"

using namespace Korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = Fuzzing::Text(data, size);
    const std::filesystem::path file = Fuzzing::Scratch() / "definition.json";
    Fuzzing::WriteFile(file, text);
    UpdateManager::Scanner scanner("windows");
    try {
        scanner.LoadDefinition(file.string());
    } catch (const CException&) {
        // An unknown macro: refused as designed.
    }

    const std::string line = text.substr(0, text.find('\n'));
    std::size_t tokens = 0;
    const std::string expanded = UpdateManager::ExpandPlaceholders(line, [&tokens](const std::string& token) {
        ++tokens;
        return token.size() % 2 == 0 ? std::optional<std::string>("<" + token + "><x>") : std::nullopt;
    });
    Fuzzing::Check(tokens <= line.size(), "each token looked at once");
    Fuzzing::Check(expanded.size() <= line.size() * 3 + 8, "inserted text is not expanded again");
    return 0;
}
