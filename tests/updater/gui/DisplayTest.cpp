#include "Environment.h"
#include "platform/Display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

using Korvane::Testing::ScopedVariable;

// A local display number that no X server holds (none has its lock file).
std::string UnusedDisplay() {
    for (int number = 4242;; ++number) {
        struct stat info {};
        if (stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &info) != 0) {
            return ":" + std::to_string(number);
        }
    }
}

TEST(DisplayTest, AvailableOnTheTestServer) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the GUI tests run under xvfb-run";
    EXPECT_TRUE(Korvane::Platform::DisplayAvailable());
}

TEST(DisplayTest, UnavailableWithoutAReachableServer) {
    const std::optional<std::string> cases[] = {std::nullopt, std::string(), UnusedDisplay()};
    for (const auto& value : cases) {
        ScopedVariable display("DISPLAY", value);
        EXPECT_FALSE(Korvane::Platform::DisplayAvailable()) << "DISPLAY=" << value.value_or("(unset)");
    }
}

}  // namespace
