/*
 * Pins the launch texts character for character, line breaks included, so a change of wording or
 * address must be made here too.
 */
#include "main/launchtext.h"

#include <gtest/gtest.h>

namespace {

TEST(LaunchTextTest, MessageHasTheFourLines) {
    EXPECT_EQ(shell::MissingRuntimeMessage(),
              "Loomstead needs the Microsoft Edge WebView2 Runtime (free, from Microsoft).\n"
              "\n"
              "Open the download page now?\n"
              "(No = open Loomstead in your web browser instead)");
}

TEST(LaunchTextTest, DownloadAddress) {
    EXPECT_EQ(shell::DownloadAddress(), "https://developer.microsoft.com/microsoft-edge/webview2/#download-section");
}

}  // namespace
