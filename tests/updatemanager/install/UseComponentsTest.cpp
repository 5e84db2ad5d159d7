/*
 * Checks the yes or no that Installer::UseComponents gives for a silent flag and a list of
 * components, the error line it may log on the way, and the state of a new Installer and of a
 * copy. The decision cases come from a table, and each one gets an Installer and a LogCapture of
 * its own, so no component or log line carries over to the next.
 */
#include "install/Installer.h"

#include "InstallTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::LogCapture;

TEST(UseComponentsTest, NeedsSilenceUrlsAndSomethingAlreadyInPlace) {
    using S = ProductStatus;
    // With silent set and the URLs filled in, true needs at least one component in a state other
    // than UpdateNeeded and InstallerAvailable: Unknown beside InstallerAvailable gives true,
    // UpdateNeeded beside InstallerAvailable gives false.
    const struct {
        const char* what;
        bool silent;
        std::vector<std::pair<const char*, S>> components;  // url, state
        bool expected;
        bool urlError;
    } cases[] = {
        {"one to fetch, one installed", true, {{"u1", S::UpdateNeeded}, {"u2", S::UpToDate}}, true, false},
        {"one nothing to do, one fetched", true, {{"u1", S::Unknown}, {"u2", S::InstallerAvailable}}, true, false},
        {"not silent", false, {{"u1", S::UpdateNeeded}, {"u2", S::UpToDate}}, false, false},
        {"not silent, empty url", false, {{"", S::UpToDate}}, false, false},
        {"no components", true, {}, false, false},
        {"all to fetch or fetched", true, {{"u1", S::UpdateNeeded}, {"u2", S::InstallerAvailable}}, false, false},
        {"an empty url", true, {{"u1", S::UpdateNeeded}, {"", S::UpToDate}}, false, true},
        {"empty urls, all fetched", true, {{"", S::InstallerAvailable}, {"", S::UpdateNeeded}}, false, true},
    };
    for (const auto& c : cases) {
        LogCapture log;
        Installer installer;
        installer.silent = c.silent;
        for (const auto& [url, state] : c.components) {
            InstallerComponent component;
            component.url = url;
            component.state = state;
            installer.components.push_back(component);
        }
        EXPECT_EQ(installer.UseComponents(), c.expected) << c.what;
        // The whole list of errors is compared: two empty URLs must still log one line, and an
        // empty URL in a run that is not silent must log none.
        EXPECT_EQ(log.Messages("install", LOG_ERROR),
                  c.urlError ? std::vector<std::string>{"Some of the components have empty download URL"}
                             : std::vector<std::string>{})
            << c.what;
    }
}

TEST(InstallerTest, ANewCommandAndItsCopies) {
    Installer installer;
    EXPECT_FALSE(installer.initialised);
    EXPECT_EQ(installer.status, ProductStatus::Error);
    EXPECT_FALSE(installer.silent);
    EXPECT_EQ(installer.install_progress, -1.0);
    EXPECT_EQ(installer.downloaded_bytes, 0u);
    EXPECT_TRUE(installer.components.empty());

    installer.status = ProductStatus::InstallerAvailable;
    installer.install_progress = 40.0;
    installer.extra_argument = "/LOG";
    // Taken between two status changes, so the copy must keep InstallerAvailable after its source
    // moves on to InstallerStart.
    const Installer copy = installer;
    installer.status = ProductStatus::InstallerStart;
    EXPECT_EQ(copy.status, ProductStatus::InstallerAvailable);
    EXPECT_EQ(copy.install_progress, 40.0);
    EXPECT_EQ(copy.extra_argument, "/LOG");
}

}  // namespace
