#include "navigations.h"

#include <windows.h>

#include "log.h"
#include "session.h"
#include "timeline.h"

namespace runtime_double {
namespace {

constexpr std::uint32_t kOperationCanceled = 14;  // COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED

std::string since(Session& s) {
    return UnsignedDecimal(static_cast<unsigned long long>(GetTickCount64() - s.firstNavigationTick));
}

}  // namespace

void StartNavigation(Session& s, NavigationKind kind) {
    if (!s.scenario.completesNavigations) return;
    if (s.navigations.empty()) s.firstNavigationTick = GetTickCount64();
    // As the runtime does: a new navigation ends the one still under way.
    for (PendingNavigation& p : s.navigations) {
        if (!p.delivered && !p.canceled) {
            p.canceled = true;
            p.action->success = 0;
            p.action->webErrorStatus = kOperationCanceled;
        }
    }
    const bool isString = kind == NavigationKind::String;
    std::vector<NavigationResult>& results = isString ? s.scenario.stringResults : s.scenario.navigateResults;
    std::size_t& taken = isString ? s.stringResultsTaken : s.navigateResultsTaken;
    NavigationResult result;  // success when the list is used up
    if (taken < results.size()) result = results[taken++];

    auto* action = new Action();  // kept: the event arguments point at it
    action->kind = ActionKind::NavigationCompleted;
    action->line = result.line;
    action->success = result.success;
    action->webErrorStatus = result.webErrorStatus;
    action->navigationId = s.nextNavigationId++;
    const std::size_t index = s.navigations.size();
    s.navigations.push_back(PendingNavigation{action, false, false});
    Note("navigation", "id=" + UnsignedDecimal(action->navigationId) + " kind=" + (isString ? "string" : "navigate") +
                           " line=" + Decimal(result.line) + " at=" + since(s));
    PostMessageW(s.window, kDeliverNavigationMessage, index, 0);
}

void DeliverNavigation(Session& s, std::size_t index) {
    if (index >= s.navigations.size() || s.navigations[index].delivered) return;
    s.navigations[index].delivered = true;
    const Action& a = *s.navigations[index].action;
    Note("navigation-completed", "id=" + UnsignedDecimal(a.navigationId) + " success=" + Decimal(a.success) +
                                     " status=" + UnsignedDecimal(a.webErrorStatus) + " at=" + since(s));
    RaiseNavigationCompleted(s, a);
}

}  // namespace runtime_double
