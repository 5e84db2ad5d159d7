// updater-scan: loads a scanner definition, searches every product it lists and prints
// what it found. For vendors writing definitions.
#include "Log.h"
#include "Utf8Paths.h"
#include "platform/Process.h"
#include "scanner/Scanner.h"

#include <iostream>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: updater-scan DEFINITION.json [--platform windows]\n";

// Collects the problems the scanner reports while loading, without the log line's
// time, thread and channel columns.
class ProblemSink : public ILogSink {
public:
    void WriteLine(const std::string& line) override {
        // Each pass moves start behind the next " | ", so "a | b | c | d | text" is kept as
        // "text", and a later " | " inside the message stays. A line with fewer than four
        // separators is kept whole instead of being lost.
        std::size_t start = 0;
        for (int column = 0; column < 4 && start != std::string::npos; ++column) {
            start = line.find(" | ", start);
            start = start == std::string::npos ? start : start + 3;
        }
        problems.push_back(start == std::string::npos ? line : line.substr(start));
    }
    std::vector<std::string> problems;
};

}  // namespace

int main() {
    Korvane::UseUtf8Paths();
    // The arguments as UTF-8: Windows gives main() its arguments in the ANSI code page.
    const std::vector<std::string> argv = Korvane::Platform::ProgramArguments();
    const std::size_t argc = argv.size();
    std::string definition;
    std::string platform = "windows";
    for (std::size_t i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A "--platform" without a value fails this test and, because of its dashes, the next one
        // too, so it ends in the usage text. A second file name does the same; when --platform is
        // repeated, the last value wins.
        if (argument == "--platform" && i + 1 < argc) {
            platform = argv[++i];
        } else if (definition.empty() && argument.rfind("--", 0) != 0) {
            definition = argument;
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (definition.empty()) {
        std::cerr << kUsage;
        return 2;
    }

    ProblemSink sink;
    CLog& log = CLog::Instance();
    log.SetSink(&sink);
    log.SetSilentOutput(true);
    log.SetThreshold("update_manager", LOG_WARNING);

    using namespace Korvane::UpdateManager;
    Scanner scanner(platform);
    bool loaded = false;
    try {
        loaded = scanner.LoadDefinition(definition);
    } catch (const std::exception& error) {
        std::cerr << "updater-scan: " << error.what() << '\n';
        return 1;
    }
    // Copied before the searches start, so that what SearchProduct logs into the same sink changes
    // neither this list nor the exit code.
    const std::vector<std::string> loadProblems = sink.problems;
    for (const std::string& problem : loadProblems) {
        std::cerr << problem;
    }
    if (!loaded) {
        std::cerr << "updater-scan: cannot read " << definition << '\n';
        return 1;
    }
    for (const ProductInfo& product : scanner.Products()) {
        const ProductInfo found = scanner.SearchProduct(product.key);
        // uninstaller_index is read only after uninstaller_found is checked; without an
        // uninstaller the column holds "-".
        std::cout << found.key.type << "/" << found.key.sku << "\t" << found.name << "\t" << found.installed_version
                  << "\tuninstaller " << (found.uninstaller_found ? found.uninstallers[found.uninstaller_index] : "-")
                  << '\n';
    }
    log.SetSink(nullptr);
    // Problems in a definition that still loaded give 1 even though its products were printed; 2
    // is kept for wrong arguments.
    return loadProblems.empty() ? 0 : 1;
}
