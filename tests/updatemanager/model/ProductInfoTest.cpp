/*
 * Checks the order of product keys, the values a new ProductInfo starts with, and which of several
 * uninstaller paths CheckUninstaller settles on. The last part uses real files in a temporary
 * folder, where b and c exist and a does not.
 */
#include "model/ProductInfo.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;

TEST(ProductKeyTest, OrdersBySkuThenType) {
    const ProductKey softA{"A", "soft"}, firmwareA{"A", "firmware"}, firmwareB{"B", "firmware"};
    EXPECT_TRUE(firmwareA < softA);
    // Type alone would put firmware first, so this line shows that the SKU decides before the type
    // does.
    EXPECT_TRUE(softA < firmwareB);
    EXPECT_TRUE(firmwareA < firmwareB);
    EXPECT_FALSE(softA == firmwareA);
    EXPECT_TRUE(softA == (ProductKey{"A", "soft"}));
}

TEST(ProductInfoTest, ConstructorDefaults) {
    const ProductInfo info({"sku", "soft"}, "Name", "0.0", "/x");
    EXPECT_EQ(info.installed_version, "0.0");
    EXPECT_EQ(info.extraction_folder, "/x");
    EXPECT_TRUE(info.uninstallers.empty());
    EXPECT_FALSE(info.uninstaller_found);
    EXPECT_EQ(info.uninstaller_index, 0u);
    EXPECT_TRUE(info.get_resources);
    EXPECT_TRUE(info.properties.empty());
}

TEST(ProductInfoTest, CheckUninstallerPicksFirstExistingAboveMinimumVersion) {
    Korvane::Testing::TempFolder folder;
    Korvane::Testing::WriteFile(folder.File("b"), "");
    Korvane::Testing::WriteFile(folder.File("c"), "");
    struct Case {
        std::vector<std::string> paths;
        std::string installed, minimum;
        bool found;
        std::uint32_t index;
    };
    // The index is the place in the list: {a, b, c} gives 1 because a does not exist, and {c, b}
    // gives 0 although b exists too. The minimum is inclusive, and not_installed passes only in
    // the row without a minimum.
    const Case cases[] = {
        {{}, "1.0", "", false, 0},
        {{"a", "b", "c"}, "1.0", "", true, 1},
        {{"a"}, "1.0", "", false, 0},
        {{"c", "b"}, "2.0", "2.0", true, 0},
        {{"b"}, "1.9", "2.0", false, 0},
        {{"b"}, "not_installed", "2.0", false, 0},
        {{"b"}, "unknown", "2.0", false, 0},
        {{"b"}, "not_installed", "", true, 0},
    };
    for (const Case& c : cases) {
        ProductInfo info({"s", "soft"}, "n", c.installed, "");
        for (const std::string& p : c.paths) {
            info.uninstallers.push_back(folder.File(p));
        }
        info.uninstaller_min_version = c.minimum;
        // Starts from a stale index, so the rows that find nothing prove that the call sets it
        // back to 0.
        info.uninstaller_index = 7;
        info.CheckUninstaller();
        EXPECT_EQ(info.uninstaller_found, c.found) << c.installed << " min " << c.minimum;
        EXPECT_EQ(info.uninstaller_index, c.index);
    }
}

}  // namespace
