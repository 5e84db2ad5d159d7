/*
 * Checks the text StatusName gives for the values 0 to 16, its fallback on either side of that
 * range, and the order and equality of product keys.
 */
#include "model/ProductKey.h"
#include "model/ProductStatus.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;

TEST(ProductStatusTest, NamesEveryStatusAndNothingElse) {
    // The statuses are given as integers, so each name is tied to its number, and an enumerator
    // put in the middle would shift the later ones and fail here.
    const std::pair<int, std::string> cases[] = {
        {0, "unknown"},
        {1, "up-to-date"},
        {2, "update needed"},
        {3, "waiting for other downloads"},
        {4, "download in progress"},
        {5, "download paused"},
        {6, "download interrupted"},
        {7, "download error"},
        {8, "installer available"},
        {9, "installer start"},
        {10, "install in progress"},
        {11, "install complete"},
        {12, "uninstaller start"},
        {13, "uninstall in progress"},
        {14, "uninstall complete"},
        {15, "latest update doesn't support this OS"},
        {16, "error"},
        {17, "<error state unknown>"},
        {-1, "<error state unknown>"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(StatusName(static_cast<ProductStatus>(value)), name) << value;
    }
    // The table casts integers and never uses an enumerator's name, so these two lines tie names
    // to numbers.
    EXPECT_EQ(static_cast<int>(ProductStatus::InstallerAvailable), 8);
    EXPECT_EQ(static_cast<int>(ProductStatus::Error), 16);
}

TEST(ProductKeyTest, OrdersBySkuThenType) {
    const ProductKey soft{"A", "soft"}, firmware{"A", "firmware"}, other{"B", "firmware"};
    EXPECT_FALSE(soft == firmware);
    EXPECT_TRUE(soft == (ProductKey{"A", "soft"}));
    EXPECT_TRUE(firmware < soft);
    EXPECT_FALSE(soft < firmware);
    EXPECT_TRUE(soft < other);
    EXPECT_TRUE(firmware < other);
    // Ordered containers need a strict order: a key that came before itself would not be
    // recognised as its own equal.
    EXPECT_FALSE(soft < soft);
}

}  // namespace
