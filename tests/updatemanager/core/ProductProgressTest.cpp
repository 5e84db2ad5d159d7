// The outward view of a product's update: status, fractions and installer file, taken
// as the product moves from "update needed" through its download.
#include "UpdateManagerFixture.h"

#include <boost/filesystem.hpp>

namespace Korvane::Testing {
namespace {

using UpdateManager::ProductProgress;

TEST_F(UpdateManagerTest, ProgressFollowsTheProductThroughItsDownload) {
    const ProductKey key{"app", "soft"};
    EXPECT_FALSE(manager->Progress(key).has_value());

    Publish("app", "2.0", "Setup.exe", std::string(1000000, 'y'));
    Reply slow = Respond(200, std::string(1000000, 'y'));
    slow.bytesPerSecond = 200000;
    server.Route("/files/Setup.exe", [slow](const ReceivedRequest&) { return slow; });
    AddProduct("app");
    std::optional<ProductProgress> progress = manager->Progress(key);
    ASSERT_TRUE(progress.has_value());
    EXPECT_EQ(progress->status, ProductStatus::UpdateNeeded);
    EXPECT_EQ(progress->download_fraction, 0.0);
    EXPECT_EQ(progress->install_fraction, std::nullopt);
    EXPECT_EQ(progress->installer_file, Downloads("Setup.exe"));

    // Stopped part-way, the download keeps its fraction, the downloader's own.
    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    ASSERT_TRUE(Pump([&] { return manager->Progress(key)->download_fraction > 0.02; }));
    EXPECT_EQ(manager->Progress(key)->status, ProductStatus::DownloadInProgress);
    ASSERT_TRUE(manager->StopDownload(key));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    progress = manager->Progress(key);
    EXPECT_EQ(progress->status, ProductStatus::DownloadPaused);
    EXPECT_EQ(progress->download_fraction, manager->GetProduct(key).downloader->GetProgress());
    EXPECT_LT(progress->download_fraction, 1.0);

    // Outside the download statuses there is no download fraction; the install's is the
    // installer's measure while it has one.
    UpdateManager::Installer& installer = manager->GetProduct(key).installer;
    installer.status = ProductStatus::InstallInProgress;
    EXPECT_EQ(manager->Progress(key)->download_fraction, std::nullopt);
    EXPECT_EQ(manager->Progress(key)->install_fraction, std::nullopt);
    installer.install_progress = 0.25;
    EXPECT_EQ(manager->Progress(key)->install_fraction, 0.25);
    installer.install_progress = -1.0;
    EXPECT_EQ(manager->Progress(key)->install_fraction, std::nullopt);
}

}  // namespace
}  // namespace Korvane::Testing
