/*
 * Runs the scan tool as a separate process on definition files written to a temporary folder, and
 * checks its exit code and printed output. One test covers three outcomes: 0 when every definition
 * is accepted, 1 when a definition or the file itself is bad, 2 when no file is named.
 */
#include "ShellCommand.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {

using Korvane::Testing::TempFolder;
using Korvane::Testing::WriteFile;

using ToolRun = Korvane::Testing::CommandResult;

// The arguments join the command line unquoted, so a path containing a space would split in two,
// and "" passes no argument at all.
ToolRun RunScan(const std::string& arguments) {
    return Korvane::Testing::RunShellCommand(std::string(UPDATER_SCAN_PATH) + " " + arguments);
}

TEST(ScanToolTest, ReportsProductsAndProblems) {
    TempFolder folder;
    WriteFile(folder.File("version.json"), R"({"version": "1.2"})");
    WriteFile(folder.File("uninstall.exe"), "");
    // Paths are spliced into the JSON unescaped, so they must hold no quote or backslash.
    WriteFile(folder.File("good.json"), R"({"scanner": [{"sku": "a", "name": "App", "uninstaller": ")" +
                                            folder.File("uninstall.exe") + R"(",
        "rules": [{"json": ")" + folder.File("version.json") + R"("}]}, {"product_id": 7, "name": "Seven"}]})");
    WriteFile(folder.File("rejected.json"), R"({"scanner": [{"sku": "a"}, {"sku": "b", "name": "B"}]})");
    WriteFile(folder.File("macro.json"), R"({"scanner": [{"sku": "a", "name": "A", "macro": "m"}]})");
    WriteFile(folder.File("broken.json"), R"({"scanner": [)");

    const ToolRun good = RunScan(folder.File("good.json"));
    EXPECT_EQ(good.exitCode, 0) << good.output;
    // The whole output is compared, order included: soft/7 comes first although the file lists it
    // second.
    EXPECT_EQ(good.output, "soft/7\tSeven\tnot_installed\tuninstaller -\n"
                           "soft/a\tApp\t1.2\tuninstaller " + folder.File("uninstall.exe") + "\n");

    const ToolRun rejected = RunScan(folder.File("rejected.json"));
    EXPECT_EQ(rejected.exitCode, 1);
    EXPECT_NE(rejected.output.find("Bad scanner definition for product '': No such node (name)\n"),
              std::string::npos) << rejected.output;
    // One rejected entry makes the exit code 1, yet the valid entry after it is still reported.
    EXPECT_NE(rejected.output.find("soft/b\tB\tnot_installed"), std::string::npos);

    const std::pair<std::string, std::string> failures[] = {
        {folder.File("macro.json"), "Scanner definition file: Unknown macro m(updatemanager/src/scanner/Scanner.cpp:"},
        {folder.File("broken.json"), "Caught exception while parsing json file"},
        {folder.File("missing.json"), "Could not find scanner definition file: "},
    };
    for (const auto& [definition, message] : failures) {
        const ToolRun run = RunScan(definition);
        EXPECT_EQ(run.exitCode, 1) << definition;
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
    }
    EXPECT_EQ(RunScan("").exitCode, 2);
}

}  // namespace
