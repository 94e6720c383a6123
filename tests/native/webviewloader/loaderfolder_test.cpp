/*
 * Checks how the carried loader's folder is composed from a base folder, both as exact text and as
 * a path below shell::ProfileFolder for the same base.
 */
#include "webviewloader/loaderfolder.h"

#include <gtest/gtest.h>

#include "internal/product/product.h"

namespace {

// The loader's folder sits in the profile folder the launch sequence makes,
// whatever LOCALAPPDATA holds.
TEST(CarriedLoaderFolder, IsTheProfileFoldersLoaderFolderForTheCarriedVersion) {
    struct Case {
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Users\\me\\AppData\\Local", "C:\\Users\\me\\AppData\\Local\\Tamberlyn\\Loomstead\\Loader\\1.0.992.28"},
        {"C:\\Local\\", "C:\\Local\\Tamberlyn\\Loomstead\\Loader\\1.0.992.28"},
        {"D:/data//x", "D:\\data\\x\\Tamberlyn\\Loomstead\\Loader\\1.0.992.28"},
        {"", "Tamberlyn\\Loomstead\\Loader\\1.0.992.28"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(webviewloader::CarriedLoaderFolder(c.base), c.expected) << c.base;
        // Searching backwards from position 0 can match just at the start, so this is a
        // starts-with check; the added backslash makes the match end at a folder boundary.
        EXPECT_EQ(webviewloader::CarriedLoaderFolder(c.base).rfind(shell::ProfileFolder(c.base) + "\\", 0), 0u)
            << c.base;
    }
}

}  // namespace
