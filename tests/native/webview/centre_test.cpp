/*
 * Checks the coordinate that centres a window along one axis, including windows longer than the
 * screen, which start at a negative one.
 */
#include "webview/centre.h"

#include <gtest/gtest.h>

namespace {

struct CentreCase {
    std::uint64_t screen;
    std::uint64_t window;
    std::int32_t want;
};

class CentreTest : public ::testing::TestWithParam<CentreCase> {};

TEST_P(CentreTest, Coordinate) {
    const auto& c = GetParam();
    EXPECT_EQ(webview::CentredCoordinate(c.screen, c.window), c.want) << c.screen << " - " << c.window;
}

// Halves round down, not towards zero: -87 / 2 = -43.5 gives -44, and 1 / 2 gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, CentreTest,
                         ::testing::Values(CentreCase{1920, 1366, 277}, CentreCase{1080, 860, 110},
                                           CentreCase{1280, 1366, -43}, CentreCase{720, 860, -70},
                                           CentreCase{1365, 1366, -1}, CentreCase{0, 87, -44},
                                           CentreCase{1366, 1366, 0}, CentreCase{1367, 1366, 0}));

}  // namespace
