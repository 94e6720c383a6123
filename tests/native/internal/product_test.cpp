#include "internal/product/product.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductTest, AppAddress) { EXPECT_EQ(shell::ProductAddress(), "https://www.tamberlyn.com/ls/"); }

TEST(ProductTest, ProfileFolder) {
    EXPECT_EQ(shell::ProfileFolder("C:\\Users\\me\\AppData\\Local"),
              "C:\\Users\\me\\AppData\\Local\\Tamberlyn\\Loomstead");
    EXPECT_EQ(shell::ProfileFolder("C:\\Local\\"), "C:\\Local\\Tamberlyn\\Loomstead");
    EXPECT_EQ(shell::ProfileFolder(""), "Tamberlyn\\Loomstead");
}

}  // namespace
