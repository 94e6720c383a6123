// The offline page's rules: the status classes, the retry schedule, the page
// text, and the state that decides what follows each completed navigation.
#include "rules/offlinerule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using edge::NavigationFailure;
using edge::OfflineRetries;
using edge::OfflineStep;

constexpr char kApp[] = "https://www.tamberlyn.com/ls/";

TEST(ClassifyWebErrorStatus, EveryPublishedStatus) {
    const std::vector<NavigationFailure> expected = {
        NavigationFailure::Other,         // 0 unknown
        NavigationFailure::Other,         // 1 certificate common name is incorrect
        NavigationFailure::Other,         // 2 certificate expired
        NavigationFailure::Other,         // 3 client certificate contains errors
        NavigationFailure::Other,         // 4 certificate revoked
        NavigationFailure::Other,         // 5 certificate is invalid
        NavigationFailure::Connectivity,  // 6 server unreachable
        NavigationFailure::Connectivity,  // 7 timeout
        NavigationFailure::Other,         // 8 invalid server response
        NavigationFailure::Connectivity,  // 9 connection aborted, no download started: a stopped connection
        NavigationFailure::Connectivity,  // 10 connection reset
        NavigationFailure::Connectivity,  // 11 disconnected
        NavigationFailure::Connectivity,  // 12 cannot connect
        NavigationFailure::Connectivity,  // 13 host name not resolved
        NavigationFailure::Canceled,      // 14 operation canceled
        NavigationFailure::Other,         // 15 redirect failed
        NavigationFailure::Other,         // 16 unexpected error
        NavigationFailure::Other,         // 17 a status of a later runtime
    };
    for (std::uint32_t status = 0; status < expected.size(); ++status) {
        EXPECT_EQ(edge::ClassifyWebErrorStatus(status), expected[status]) << status;
    }
    EXPECT_EQ(edge::ClassifyWebErrorStatus(0xffffffffu), NavigationFailure::Other);
}

// Only a status 9 after DownloadStarting is a download; no other status changes.
TEST(ClassifyWebErrorStatus, ConnectionAbortedAfterADownloadStartedIsADownload) {
    EXPECT_EQ(edge::ClassifyWebErrorStatus(9, true), NavigationFailure::Aborted);
    EXPECT_EQ(edge::ClassifyWebErrorStatus(13, true), NavigationFailure::Connectivity);
    EXPECT_EQ(edge::ClassifyWebErrorStatus(14, true), NavigationFailure::Canceled);
}

TEST(RetryDelayMs, DoublesFromFiveSecondsThenEveryMinute) {
    const std::vector<std::uint32_t> expected = {5000, 10000, 20000, 40000, 60000, 60000, 60000};
    for (std::size_t attempt = 0; attempt < expected.size(); ++attempt) {
        EXPECT_EQ(edge::RetryDelayMs(attempt), expected[attempt]) << attempt;
    }
    EXPECT_EQ(edge::RetryDelayMs(1000000), 60000u);
}

TEST(OfflinePage, NamesTheProductTheCauseTheButtonAndTheRetries) {
    const std::string page = edge::OfflinePage(kApp);
    for (const char* part :
         {"<h1>Loomstead</h1>", "Tamberlyn can't be reached", "Check your internet connection", ">Try again</button>",
          "keeps trying to connect by itself", "data-address=\"https://www.tamberlyn.com/ls/\"",
          "location.href = this.dataset.address", "prefers-color-scheme: dark", "color-scheme: light dark"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(page.find(edge::kOfflinePageAddressMarker), std::string::npos);
}

TEST(OfflinePage, IsSelfContained) {
    const std::string page = edge::OfflinePage(kApp);
    for (const char* external : {"src=", "href=", "@import", "url(", "http://"}) {
        EXPECT_EQ(page.find(external), std::string::npos) << external;
    }
    EXPECT_EQ(page.find("https://"), page.find(kApp)) << "the only address is the application's";
}

TEST(OfflinePage, EscapesTheAddressForItsAttribute) {
    const std::string page = edge::OfflinePage("https://x.example/?a=1&b=\"<i>\"");
    EXPECT_NE(page.find("data-address=\"https://x.example/?a=1&amp;b=&quot;&lt;i&gt;&quot;\""), std::string::npos);
}

// One navigation, started and completed before the next one starts: its
// address, its outcome and the step its completion should give.
struct Completion {
    bool success;
    std::uint32_t status;
    std::string uri;
    OfflineStep step;
};

OfflineStep Show(std::uint32_t ms) { return OfflineStep{true, true, ms, false}; }
const OfflineStep kNothing{};
const OfflineStep kStop{false, false, std::nullopt, true};
const OfflineStep kLogOnly{true, false, std::nullopt, false};
const OfflineStep kLogAndStop{true, false, std::nullopt, true};

struct Sequence {
    const char* name;
    std::vector<Completion> completions;
    bool showingAfter;
};

class OfflineRetriesTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(OfflineRetriesTest, GivesEachStepInTurn) {
    OfflineRetries offline;
    const Sequence& s = GetParam();
    for (std::size_t i = 0; i < s.completions.size(); ++i) {
        const Completion& c = s.completions[i];
        const std::uint64_t id = 100 + i;
        offline.Started(id, c.uri);
        EXPECT_EQ(offline.Completed(id, c.success, c.status, kApp), c.step) << "completion " << i;
    }
    EXPECT_EQ(offline.Showing(), s.showingAfter);
    EXPECT_EQ(offline.RetryDue(), s.showingAfter);
}

const std::string kBlank = "about:blank";
const std::string kAppPage = "https://www.tamberlyn.com/ls/home";

INSTANTIATE_TEST_SUITE_P(
    Sequences, OfflineRetriesTest,
    ::testing::Values(
        Sequence{"SuccessAtOnceDoesNothing", {{true, 0, kApp, kNothing}}, false},
        Sequence{"HostNotFoundShowsThePageAndRetriesInFiveSeconds", {{false, 13, kApp, Show(5000)}}, true},
        Sequence{
            "ThePagesOwnLoadIsNotTheApplication", {{false, 12, kApp, Show(5000)}, {true, 0, kBlank, kNothing}}, true},
        Sequence{"EachFailedRetryShowsThePageAgainWithTheNextWait",
                 {{false, 7, kApp, Show(5000)},
                  {true, 0, kBlank, kNothing},
                  {false, 7, kApp, Show(10000)},
                  {true, 0, kBlank, kNothing},
                  {false, 7, kApp, Show(20000)},
                  {true, 0, kBlank, kNothing},
                  {false, 7, kApp, Show(40000)},
                  {true, 0, kBlank, kNothing},
                  {false, 7, kApp, Show(60000)},
                  {true, 0, kBlank, kNothing},
                  {false, 7, kApp, Show(60000)}},
                 true},
        Sequence{"TheApplicationBackStopsTheRetries",
                 {{false, 6, kApp, Show(5000)}, {true, 0, kBlank, kNothing}, {true, 0, kAppPage, kStop}},
                 false},
        Sequence{"TheApplicationBackResetsTheSchedule",
                 {{false, 6, kApp, Show(5000)},
                  {true, 0, kBlank, kNothing},
                  {false, 6, kApp, Show(10000)},
                  {true, 0, kBlank, kNothing},
                  {true, 0, kAppPage, kStop},
                  {false, 11, kApp, Show(5000)}},
                 true},
        // A captive portal's sign-in page: the offline page no longer shows,
        // retries stop, but the schedule goes on where it was.
        Sequence{"SuccessElsewhereStopsWithoutAReset",
                 {{false, 10, kApp, Show(5000)},
                  {true, 0, kBlank, kNothing},
                  {true, 0, "https://portal.example/login", kStop},
                  {false, 10, kApp, Show(10000)}},
                 true},
        // about:blank is the page's own only while the page is on its way;
        // another blank page is no sign of the application and
        // leaves the retries going.
        Sequence{"AnotherBlankPageKeepsTheRetries",
                 {{false, 11, kApp, Show(5000)}, {true, 0, kBlank, kNothing}, {true, 0, kBlank, kNothing}},
                 true},
        // A connection that was stopped, with no download started: the
        // application cannot be reached.
        Sequence{"AStoppedConnectionShowsThePage", {{false, 9, kApp, Show(5000)}}, true},
        Sequence{"CertificateErrorsAreLoggedAndLeftAlone",
                 {{false, 1, kApp, kLogOnly},
                  {false, 2, kApp, kLogOnly},
                  {false, 3, kApp, kLogOnly},
                  {false, 4, kApp, kLogOnly},
                  {false, 5, kApp, kLogOnly}},
                 false},
        Sequence{"OtherFailuresAreLoggedAndLeftAlone",
                 {{false, 0, kApp, kLogOnly},
                  {false, 8, kApp, kLogOnly},
                  {false, 15, kApp, kLogOnly},
                  {false, 16, kApp, kLogOnly}},
                 false},
        Sequence{"ACertificateErrorOnARetryStopsTheRetries",
                 {{false, 13, kApp, Show(5000)}, {true, 0, kBlank, kNothing}, {false, 2, kApp, kLogAndStop}},
                 false},
        Sequence{"ACanceledNavigationIsIgnored", {{false, 14, kApp, kNothing}}, false},
        // A cancelled retry would leave the page with no retry to come.
        Sequence{"ACanceledRetryArmsTheNextOne",
                 {{false, 13, kApp, Show(5000)},
                  {true, 0, kBlank, kNothing},
                  {false, 14, kApp, OfflineStep{false, false, 10000u, false}}},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- completions paired with their starts by navigation id ----

// One event of the main view: a start (id, address) or a completion (id,
// outcome) and the step it should give.
struct ViewEvent {
    bool start;
    bool download = false;  // DownloadStarting (start and completion fields unused)
    std::uint64_t id;
    std::string uri;  // starts
    bool success = false;
    std::uint32_t status = 0;
    OfflineStep step{};
};

ViewEvent Start(std::uint64_t id, std::string uri) { return {true, false, id, std::move(uri)}; }
ViewEvent Download() { return {false, true, 0, {}}; }
ViewEvent Done(std::uint64_t id, bool success, std::uint32_t status, OfflineStep step) {
    return {false, false, id, {}, success, status, step};
}

struct IdSequence {
    const char* name;
    std::vector<ViewEvent> events;
    bool showingAfter;
};

class OfflineByIdTest : public ::testing::TestWithParam<IdSequence> {};

TEST_P(OfflineByIdTest, GivesEachStepInTurn) {
    OfflineRetries offline;
    const IdSequence& s = GetParam();
    for (std::size_t i = 0; i < s.events.size(); ++i) {
        const ViewEvent& e = s.events[i];
        if (e.download) {
            EXPECT_TRUE(offline.DownloadStarted()) << "event " << i;
        } else if (e.start) {
            offline.Started(e.id, e.uri);
        } else {
            EXPECT_EQ(offline.Completed(e.id, e.success, e.status, kApp), e.step) << "event " << i;
        }
    }
    EXPECT_EQ(offline.Showing(), s.showingAfter);
}

const std::string kData = "data:text/html;charset=utf-8,page";

INSTANTIATE_TEST_SUITE_P(
    Sequences, OfflineByIdTest,
    ::testing::Values(
        IdSequence{"ADownloadLeavesThePageAlone", {Start(1, kApp), Download(), Done(1, false, 9, kNothing)}, false},
        IdSequence{"AStoppedConnectionIsNoDownload", {Start(1, kApp), Done(1, false, 9, Show(5000))}, true},
        // A download started during a later navigation is that one's, not
        // an earlier one's that is still pending.
        IdSequence{"TheDownloadIsTheLatestNavigations",
                   {Start(1, kApp), Start(2, kAppPage), Download(), Done(1, false, 9, Show(5000)),
                    Done(2, false, 9, OfflineStep{false, false, 10000u, false})},
                   true},
        IdSequence{"ThePagesOwnLoadIsNotTheApplication",
                   {Start(1, kApp), Done(1, false, 13, Show(5000)), Start(2, kBlank), Done(2, true, 0, kNothing)},
                   true},
        // Its start may name a data: address: still the page's own.
        IdSequence{"ThePagesOwnLoadByADataAddress",
                   {Start(1, kApp), Done(1, false, 12, Show(5000)), Start(2, kData), Done(2, true, 0, kNothing)},
                   true},
        // The user presses "Try again" before the page's own load has
        // completed: the page's load is overtaken, the application's
        // success ends the retries.
        IdSequence{"ANewerNavigationIsNotThePagesLoad",
                   {Start(1, kApp), Done(1, false, 13, Show(5000)), Start(2, kBlank), Start(3, kAppPage),
                    Done(2, false, 14, kNothing), Done(3, true, 0, kStop)},
                   false},
        // Completions in another order than their starts pair by id.
        IdSequence{"CompletionsPairByIdNotByOrder",
                   {Start(1, kApp), Done(1, false, 13, Show(5000)), Start(2, kBlank), Start(3, kApp),
                    Done(3, false, 7, Show(10000)), Done(2, true, 0, kNothing)},
                   true},
        // The page itself goes to about:blank while the offline page is not
        // on its way: no sign of the application, the retries go on.
        IdSequence{"ASuccessOfAboutBlankNeverStopsTheRetries",
                   {Start(1, kApp), Done(1, false, 6, Show(5000)), Start(2, kBlank), Done(2, true, 0, kNothing),
                    Start(3, kBlank), Done(3, true, 0, kNothing)},
                   true},
        IdSequence{"TheApplicationBackStopsTheRetries",
                   {Start(1, kApp), Done(1, false, 6, Show(5000)), Start(2, kBlank), Done(2, true, 0, kNothing),
                    Start(3, kApp), Done(3, true, 0, kStop)},
                   false},
        IdSequence{"ACompletionWithoutAStartChangesNothing", {Done(7, false, 13, kNothing)}, false},
        IdSequence{"ACertificateErrorIsLoggedAndLeftAlone", {Start(1, kApp), Done(1, false, 2, kLogOnly)}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OfflineRetriesById, ACompletionCountsOnce) {
    OfflineRetries offline;
    offline.Started(1, kApp);
    EXPECT_EQ(offline.Completed(1, false, 13, kApp), Show(5000));
    EXPECT_EQ(offline.Completed(1, false, 13, kApp), kNothing) << "a second completion of one id";
    EXPECT_EQ(offline.Attempts(), 1u);
}

TEST(OfflineRetries, CountsTheRetriesSinceTheApplicationWasSeen) {
    OfflineRetries offline;
    std::uint64_t id = 0;
    const auto navigation = [&](const std::string& uri, bool success, std::uint32_t status) {
        offline.Started(++id, uri);
        return offline.Completed(id, success, status, kApp);
    };
    navigation(kApp, false, 13);
    navigation(kApp, false, 13);
    EXPECT_EQ(offline.Attempts(), 2u);
    navigation(kBlank, true, 0);
    navigation(kBlank, true, 0);
    EXPECT_EQ(offline.Attempts(), 2u) << "a blank page is no sign of the application";
    navigation(kApp, true, 0);
    EXPECT_EQ(offline.Attempts(), 0u);
}

}  // namespace
