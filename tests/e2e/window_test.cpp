// The built loomstead.exe under Wine with the runtime double, its window
// driven from inside the process as a user and the system drive it: a page
// call answered while a modal loop runs, the control following a resize,
// activation moving the focus into the control, a DPI change, and the
// placement kept across runs in one prefix, never coming back unusable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/e2e/window_runs.h"
#include "webview/bridgetext.h"
#include "webview/placement.h"
#include "webview/placementrule.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;
using window::Report;
using window::Show;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

std::string Call(int id) {
    return "post text=" + ScenarioQuote(Widen("{\"id\":" + std::to_string(id) + ",\"method\":\"m\",\"params\":[]}"));
}

// The ExecuteScript that answers call `id`.
const Record* ReplyTo(const Log& log, int id) {
    const std::string start = "\"" + std::string(webview::kReplyOpen) + std::to_string(id) + "]";
    for (const Record* r : log.Calls("ICoreWebView2.ExecuteScript")) {
        if (r->In("javaScript").value_or("").rfind(start, 0) == 0) return r;
    }
    return nullptr;
}

// The put_Bounds calls between two log positions.
std::vector<RECT> BoundsBetween(const Log& log, std::size_t from, std::size_t to) {
    std::vector<RECT> out;
    for (const Record* r : log.Calls("ICoreWebView2Controller.put_Bounds")) {
        if (r->index > from && r->index < to)
            out.push_back(window::ParseRect(r->In("bounds").value_or("")).value_or(RECT{}));
    }
    return out;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class Window : public ::testing::Test {
protected:
    void SetUp() override { window::ForgetPlacement(); }

    window::Finished Run(const std::string& scenario, std::wstring_view stem) {
        auto done = window::RunToEnd(kPaths, scenario + window::kCloseAtTheEnd, stem);
        EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.err->Text());
        if (!done.ok()) return {};
        EXPECT_EQ(done.value.exitCode, 0u) << done.value.report;
        return std::move(done.value);
    }
};

// ---- replies during a modal loop ------------------------------------------

TEST_F(Window, ACallMadeWhileAModalLoopRunsIsAnsweredInsideItAndInOrder) {
    // Call 1 before the loop; call 2 arrives 300 ms into a 1.2 s loop that
    // only peeks and dispatches, as the system's move loop does; call 3 comes
    // after the loop has ended.
    const std::string scenario = "step after=navigate\n" + Call(1) +
                                 "\nstep after=previous\nmodal-loop ms=1200\n"
                                 "step after=300ms\n" +
                                 Call(2) + "\nstep after=1500ms\n" + Call(3) + "\n";
    const auto run = Run(scenario, L"modal");
    const Log& log = run.log;

    const Record* begin = log.First("note", "modal-begin");
    const Record* end = log.First("note", "modal-end");
    ASSERT_NE(begin, nullptr) << run.report;
    ASSERT_NE(end, nullptr) << run.report;
    const Record* r1 = ReplyTo(log, 1);
    const Record* r2 = ReplyTo(log, 2);
    const Record* r3 = ReplyTo(log, 3);
    ASSERT_TRUE(r1 && r2 && r3) << run.report;
    EXPECT_LT(r1->index, begin->index);
    EXPECT_GT(r2->index, begin->index) << "call 2's reply ran before the loop";
    EXPECT_LT(r2->index, end->index) << "call 2's reply waited for the loop to end";
    EXPECT_GT(r3->index, end->index);
    // No wake-up went to the thread, where the loop would have dropped it.
    EXPECT_EQ(end->In("lost"), std::optional<std::string>("0"));
}

// ---- the control follows the window ---------------------------------------

TEST_F(Window, TheControlFollowsResizesAndMaximisingAfterThePageIsUp) {
    const std::string scenario = "step after=navigate\n" + Call(1) +
                                 "\nstep after=previous\nwindow-report tag=before\n"
                                 "window-size width=1000 height=700\nwindow-report tag=resized\n"
                                 "step after=previous\nwindow-show state=maximize\nwindow-report tag=maximised\n";
    const auto run = Run(scenario, L"resize");
    const auto before = window::ReportTagged(run.log, "before");
    const auto resized = window::ReportTagged(run.log, "resized");
    const auto maximised = window::ReportTagged(run.log, "maximised");
    ASSERT_TRUE(before && resized && maximised) << run.report;

    EXPECT_EQ(resized->rect.right - resized->rect.left, 1000);
    EXPECT_EQ(resized->rect.bottom - resized->rect.top, 700);
    for (const Report* r : {&*before, &*resized, &*maximised}) {
        // The control covers the client area exactly, and put_Bounds said so.
        EXPECT_TRUE(SameRect(r->host, r->client)) << r->tag << ": " << Show(r->host) << " vs " << Show(r->client);
    }
    const auto afterResize = BoundsBetween(run.log, before->index, resized->index);
    ASSERT_FALSE(afterResize.empty());
    EXPECT_TRUE(SameRect(afterResize.front(), resized->client)) << Show(afterResize.front());
    EXPECT_TRUE(maximised->zoomed) << run.report;
    const auto afterMaximise = BoundsBetween(run.log, resized->index, maximised->index);
    ASSERT_FALSE(afterMaximise.empty());
    EXPECT_TRUE(SameRect(afterMaximise.back(), maximised->client)) << Show(afterMaximise.back()) << run.report;
    EXPECT_GT(maximised->client.right, resized->client.right);
}

// ---- activation -----------------------------------------------------------

TEST_F(Window, ActivationMovesTheFocusIntoTheControl) {
    const std::string scenario = "step after=navigate\nwindow-activate\nwindow-report tag=activated\n";
    const auto run = Run(scenario, L"activate");
    const Record* away = run.log.First("note", "window-deactivated");
    const Record* back = run.log.First("note", "window-activated");
    ASSERT_TRUE(away && back) << run.report;
    EXPECT_EQ(away->In("focus-on-other"), std::optional<std::string>("1"));

    std::vector<const Record*> moves;
    for (const Record* r : run.log.Calls("ICoreWebView2Controller.MoveFocus")) {
        if (r->index > away->index && r->index < back->index) moves.push_back(r);
    }
    ASSERT_EQ(moves.size(), 1u) << run.report;
    EXPECT_EQ(moves[0]->In("reason"), std::optional<std::string>("0"));  // COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
    const auto activated = window::ReportTagged(run.log, "activated");
    ASSERT_TRUE(activated);
    EXPECT_EQ(activated->focus, "host");
}

// ---- a DPI change ---------------------------------------------------------

TEST_F(Window, ADpiChangeTakesTheSuggestedRectangleAndTheControlFollows) {
    const std::string scenario =
        "step after=navigate\nwindow-dpi dpi=144 left=100 top=50 right=1600 bottom=950\nwindow-report tag=dpi\n";
    const auto run = Run(scenario, L"dpi");
    const auto dpi = window::ReportTagged(run.log, "dpi");
    const Record* sent = run.log.First("note", "window-dpi");
    ASSERT_TRUE(dpi && sent) << run.report;

    EXPECT_TRUE(SameRect(dpi->rect, RECT{100, 50, 1600, 950})) << Show(dpi->rect);
    const auto bounds = BoundsBetween(run.log, sent->index, dpi->index);
    ASSERT_FALSE(bounds.empty());
    EXPECT_TRUE(SameRect(bounds.back(), dpi->client)) << Show(bounds.back());
}

// ---- the placement across runs --------------------------------------------

TEST_F(Window, OpensWhereTheUserLeftItMovedOrMaximisedButNeverOutOfReach) {
    // The first start: centred, no placement yet; the user moves the window.
    const auto first = Run("step after=navigate\nwindow-report tag=start\nwindow-move x=150 y=120\n", L"place-1");
    const auto start = window::ReportTagged(first.log, "start");
    ASSERT_TRUE(start) << first.report;
    const LONG width = start->rect.right - start->rect.left;
    const LONG height = start->rect.bottom - start->rect.top;
    ASSERT_TRUE(window::SavedPlacement()) << "nothing saved at close";

    // Moved: it opens there, at its size; then the user maximises it.
    const auto moved = Run("step after=navigate\nwindow-report tag=start\nwindow-show state=maximize\n", L"place-2");
    const auto movedStart = window::ReportTagged(moved.log, "start");
    ASSERT_TRUE(movedStart) << moved.report;
    EXPECT_TRUE(SameRect(movedStart->rect, RECT{150, 120, 150 + width, 120 + height})) << Show(movedStart->rect);
    EXPECT_FALSE(movedStart->zoomed);

    // Maximised: it opens maximised; restored, it returns to the moved frame.
    // Then the user leaves it far off the screen (as an unplugged monitor would).
    const auto maximised =
        Run("step after=navigate\nwindow-report tag=start\nwindow-show state=restore\nwindow-report tag=restored\n"
            "window-move x=5000 y=3000\n",
            L"place-3");
    const auto maxStart = window::ReportTagged(maximised.log, "start");
    const auto restored = window::ReportTagged(maximised.log, "restored");
    ASSERT_TRUE(maxStart && restored) << maximised.report;
    EXPECT_TRUE(maxStart->zoomed);
    EXPECT_TRUE(SameRect(restored->rect, RECT{150, 120, 150 + width, 120 + height})) << Show(restored->rect);

    // Off the screen: it opens as at the first start.
    const auto offScreen = Run("step after=navigate\nwindow-report tag=start\n", L"place-4");
    const auto offStart = window::ReportTagged(offScreen.log, "start");
    ASSERT_TRUE(offStart) << offScreen.report;
    EXPECT_TRUE(SameRect(offStart->rect, start->rect)) << Show(offStart->rect) << " vs " << Show(start->rect);
    EXPECT_FALSE(offStart->zoomed);

    // A damaged value: the same, and the shell says why.
    window::SetSavedPlacement(L"1,150,120,oops");
    const auto damaged = Run("step after=navigate\nwindow-report tag=start\n", L"place-5");
    const auto damagedStart = window::ReportTagged(damaged.log, "start");
    ASSERT_TRUE(damagedStart) << damaged.report;
    EXPECT_TRUE(SameRect(damagedStart->rect, start->rect)) << Show(damagedStart->rect);
    char expected[128];
    std::snprintf(expected, sizeof expected, webview::kPlacementIgnoredFormat, webview::kPlacementMalformed);
    EXPECT_NE(std::find(damaged.messages.begin(), damaged.messages.end(), std::string(expected)),
              damaged.messages.end())
        << damaged.report;
}

// A stub of a window once saved (a title bar and no client area) opens at
// the size of a first start, where it was; what the close saves then is a
// window the user can use.
TEST_F(Window, ASavedStubOpensAtTheDefaultSizeInItsPlaceAndClosesUsable) {
    window::SetSavedPlacement(L"1,100,100,101,101,0,96");
    const auto run = Run("step after=navigate\nwindow-report tag=start\n", L"stub");
    const auto start = window::ReportTagged(run.log, "start");
    ASSERT_TRUE(start) << run.report;
    EXPECT_EQ(start->rect.left, 100) << Show(start->rect);
    EXPECT_EQ(start->rect.top, 100) << Show(start->rect);
    // The client area of a first start: 1366 by 860 at 96 DPI.
    EXPECT_EQ(start->client.right, 1366) << Show(start->client);
    EXPECT_EQ(start->client.bottom, 860) << Show(start->client);
    EXPECT_TRUE(window::Inside(start->rect, start->work)) << Show(start->rect) << " in " << Show(start->work);
    EXPECT_FALSE(start->zoomed);

    const auto saved = window::SavedPlacement();
    ASSERT_TRUE(saved) << "nothing saved at close";
    const auto parsed = webview::ParsePlacement(Narrow(*saved));
    ASSERT_TRUE(parsed) << Narrow(*saved);
    const webview::Box& normal = parsed->normal;
    EXPECT_TRUE(SameRect(RECT{normal.left, normal.top, normal.right, normal.bottom}, start->rect))
        << Narrow(*saved) << " vs " << Show(start->rect);
    EXPECT_GE(parsed->normal.Width(), webview::kMinUsableFrame96.width);
    EXPECT_GE(parsed->normal.Height(), webview::kMinUsableFrame96.height);
}

}  // namespace
}  // namespace e2e
