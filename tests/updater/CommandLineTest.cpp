/*
 * Checks how the updater's command line becomes options and how the product is started again. The
 * parsing tests give word lists to ReadArguments, which answers nothing for an unusable line, and
 * to ParseCommandLine, which skips the program path and ends the process on such a line. Relaunch
 * returns when it has nothing to start and otherwise ends the process, so those cases run in
 * death-test children. What the started program received is read back from a record file whose
 * path is passed in the environment.
 */
#include "CommandLine.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

using namespace Korvane::Updater;
using Arguments = std::vector<std::string>;

TEST(CommandLineTest, StateMachine) {
    // A row may stop early: the fields it leaves out take these defaults, which are also what
    // ReadArguments must answer for options missing from the line, such as "0.0" for the installed
    // version.
    struct Case {
        Arguments arguments;
        bool usable = false;
        std::string sku = "", server = "", affinity = "";
        Arguments relaunch = {};
        std::string installed = "0.0";
        bool check = false, exitCodes = false;
    };
    // An option takes the next word before that word is examined. In "--server -- --product-sku a"
    // the "--" therefore becomes the server instead of ending the options, and "a" is still read
    // as the SKU.
    const Case cases[] = {
        {{}, false},
        {{"--product-sku"}, false},
        {{"--product-sku", "a", "--product-sku"}, false},         // an option last, even after a SKU
        {{"--product-sku", ""}, false},
        {{"--product-sku", "a", "--server"}, false},
        {{"--PRODUCT-SKU", "a"}, false},                           // capitals are not the option
        {{"--product-sku", "a"}, true, "a"},
        {{"--product-sku", "a", "--product-sku", "b"}, true, "b"},
        {{"--product-sku", "--server", "s"}, true, "--server"},    // the value is taken whatever it is
        {{"--product-sku", "a", "--server", "https://h", "--affinity", "staging"}, true, "a", "https://h", "staging"},
        {{"--prodcut-sku", "x", "--product-sku", "a"}, true, "a"}, // misspelt option and its value ignored
        {{"--product-sku", "a", "--", "--server", "s"}, true, "a", "", "", {"--server", "s"}},
        {{"--product-sku", "a", "--"}, true, "a"},
        {{"--", "--product-sku", "a"}, false},                     // option words after "--" are relaunch arguments
        {{"--product-sku", "a", "--", "\"/Apps/My Product\"", "arg 1", "--"}, true, "a", "", "", {"\"/Apps/My Product\"", "arg 1", "--"}},
        {{"--server", "--", "--product-sku", "a"}, true, "a", "--"},
        {{"--product-sku", "a", "--installed-version", "2.0.1"}, true, "a", "", "", {}, "2.0.1"},
        {{"--installed-version", "2.0", "--product-sku", "a", "--affinity", "beta"}, true, "a", "", "beta", {}, "2.0"},
        {{"--product-sku", "a", "--installed-version"}, false},
        // The two switches take no value, and are relaunch arguments after "--".
        {{"--check", "--product-sku", "a"}, true, "a", "", "", {}, "0.0", true},
        {{"--product-sku", "a", "--exit-codes", "--check"}, true, "a", "", "", {}, "0.0", true, true},
        {{"--product-sku", "a", "--", "--check"}, true, "a", "", "", {"--check"}},
        {{"--product-sku", "--check"}, true, "--check"},
        {{"--check"}, false},
    };
    for (const Case& c : cases) {
        const auto options = ReadArguments(c.arguments);
        std::string shown;
        for (const std::string& a : c.arguments) {
            // The brackets make empty words and words with spaces visible in a failure message, as
            // in "[--product-sku][]".
            shown += "[" + a + "]";
        }
        // A wrong verdict ends the test here. The fields are compared for usable rows only, as an
        // empty optional has none to read.
        ASSERT_EQ(options.has_value(), c.usable) << shown;
        if (options) {
            EXPECT_EQ(options->sku, c.sku) << shown;
            EXPECT_EQ(options->server, c.server) << shown;
            EXPECT_EQ(options->affinity, c.affinity) << shown;
            EXPECT_EQ(options->relaunchArguments, c.relaunch) << shown;
            EXPECT_EQ(options->installedVersion, c.installed) << shown;
            EXPECT_EQ(options->check, c.check) << shown;
            EXPECT_EQ(options->exitCodes, c.exitCodes) << shown;
        }
    }
}

TEST(CommandLineTest, UnusableLinePrintsUsageAndExitsWithOne) {
    // This is a regular expression, so the brackets and dots of the usage text are escaped. The ^
    // and $ make it cover the child's whole output, and any extra line fails the test.
    const std::string usage =
        "^Usage: updater --product-sku SKU \\[--server URL\\] \\[--affinity AFFINITY\\] "
        "\\[--installed-version VERSION\\] \\[--check\\] \\[--exit-codes\\] "
        "\\[-- RELAUNCH_ARG \\[RELAUNCH_ARG \\.\\.\\.\\]\\]\n"
        "Example: updater --product-sku myproduct --affinity staging -- "
        "\"/Application/Korvane/My Product\\.app\" myarg1 myarg2\n$";
    // The last list is empty: it has no program path to skip, and must still end in the usage
    // text.
    for (const Arguments& arguments : {Arguments{"updater"}, Arguments{"updater", "--product-sku", ""}, Arguments{}}) {
        // Standard output goes to standard error inside the child, where the death test reads it.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                ParseCommandLine(arguments);
            },
            ::testing::ExitedWithCode(1), usage);
    }
}

TEST(CommandLineTest, ParseSkipsTheProgramPathAndCollectsRelaunchArguments) {
    // If the first word were not skipped, it would take the second as its value and the SKU would
    // be "--product-sku".
    const CommandLineOptions options = ParseCommandLine({"--product-sku", "--product-sku", "a", "--", "x"});
    EXPECT_EQ(options.sku, "a");  // the first word was the program path
    EXPECT_EQ(options.relaunchArguments, Arguments{"x"});
}

TEST(RelaunchTest, ProgramPathLosesOneQuoteAtEachEnd) {
    // Each end is trimmed on its own, so a quote without a partner goes too. A lone quote is both
    // ends at once and leaves an empty path, while doubled quotes lose just the outer pair.
    const std::pair<std::string, std::string> cases[] = {
        {"\"/Apps/My Product\"", "/Apps/My Product"}, {"/Apps/p", "/Apps/p"}, {"\"", ""}, {"\"\"", ""},
        {"\"a", "a"},  {"a\"", "a"}, {"\"\"a\"\"", "\"a\""}, {"", ""}};
    for (const auto& [argument, path] : cases) {
        EXPECT_EQ(RelaunchProgramPath(argument), path) << argument;
    }
}

class RelaunchProcessTest : public ::testing::Test {
protected:
    // Set in the test process so that the children started later inherit it; the 1 replaces a
    // value that is already there.
    void SetUp() override { setenv("ARGV_RECORD_FILE", record.c_str(), 1); }
    void TearDown() override { unsetenv("ARGV_RECORD_FILE"); }
    // Must stay above the record path, whose initializer asks this folder for a file name.
    Korvane::Testing::TempFolder folder;
    std::string record = folder.File("record.txt");
};

// Both calls run in the test process itself, so they have to return: an exit here would end the
// whole test program.
TEST_F(RelaunchProcessTest, NothingHappensWithoutRequestOrArguments) {
    Relaunch(std::nullopt);  // no request: returns
    Relaunch(Arguments{});   // no arguments: returns
    EXPECT_FALSE(boost::filesystem::exists(record));
}

TEST_F(RelaunchProcessTest, StartsTheProductWithQuotedPathKeptInItsArguments) {
    // The copy's name ends in ".exe" but the argument below does not, so Relaunch has to add the
    // suffix to find the program.
    const std::string product = folder.File("My Product.exe");
    boost::filesystem::copy_file(Korvane::Testing::ArgvRecorderPath(), product);
    const auto relaunch = [this] {
        Relaunch(Arguments{"\"" + folder.File("My Product") + "\"", "myarg1", "my arg2"});
        // Reached only if Relaunch returns; 99 differs from the exit codes expected here, so a
        // return cannot pass for a start or a reported failure.
        std::_Exit(99);
    };
    EXPECT_EXIT(relaunch(), ::testing::ExitedWithCode(0), "");
    // The quotes are removed to find the program but kept in the first argument it receives. One
    // line per argument shows that "my arg2" was not split at its space.
    EXPECT_EQ(Korvane::Testing::ReadFile(record), "\"" + folder.File("My Product") + "\"\nmyarg1\nmy arg2\n");
}

TEST_F(RelaunchProcessTest, StartFailureExitsWithOne) {
    // The lone quote is trimmed to an empty path, and the second name has no file behind it; both
    // must end the process with 1 instead of returning.
    for (const std::string& first : {std::string("\""), folder.File("missing")}) {
        const auto relaunch = [&first] {
            Relaunch(Arguments{first, "x"});
            std::_Exit(99);
        };
        EXPECT_EXIT(relaunch(), ::testing::ExitedWithCode(1), "");
    }
}

}  // namespace
