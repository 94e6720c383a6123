#include "internal/product/product.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductTest, AppAddress) { EXPECT_EQ(shell::ProductAddress(), "https://www.tamberlyn.com/ls/"); }

// A pop-up shows the application and nothing else: another origin here lets
// that site into Loomstead windows, beside the application.
TEST(ProductTest, PopUpsShowNoOtherOrigin) { EXPECT_TRUE(shell::kPopupOrigins.empty()); }

TEST(ProductTest, ProfileFolder) {
    EXPECT_EQ(shell::ProfileFolder("C:\\Users\\me\\AppData\\Local"),
              "C:\\Users\\me\\AppData\\Local\\Tamberlyn\\Loomstead");
    EXPECT_EQ(shell::ProfileFolder("C:\\Local\\"), "C:\\Local\\Tamberlyn\\Loomstead");
    EXPECT_EQ(shell::ProfileFolder(""), "Tamberlyn\\Loomstead");
}

}  // namespace
