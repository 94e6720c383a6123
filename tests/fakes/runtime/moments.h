// What the runtime does at the moments Windows brings: a new document's start
// (ContentLoading), a navigation that becomes a download (DownloadStarting), a
// page that asks before it is left (beforeunload), a newer runtime installed
// while the shell runs (NewBrowserVersionAvailable), and the detail of a
// process failure (ProcessFailedEventArgs2 and 3). README.md, "The moments
// Windows brings", describes each rule and the fact it models.
#pragma once

#include <cstdint>
#include <string>

#include "com_object.h"

namespace runtime_double {

struct Session;
struct WebView;
struct Action;
struct PendingNavigation;

// The later methods of the view (ICoreWebView2_2 to _4), the environment's
// version event, and the process failure's later arguments, added to the
// tables of those objects.
MethodTable& BindViewMoments(MethodTable& table);
MethodTable& BindEnvironmentMoments(MethodTable& table);
MethodTable& BindProcessFailedMoments(MethodTable& table);

// A new document commits: SourceChanged, ContentLoading (with the
// navigation's id) and HistoryChanged, in the documented order. Only
// ContentLoading is raised to handlers; the other two are notes.
void RaiseDocumentEvents(Session& s, WebView& view, std::uint64_t navigationId, bool errorPage);
// The document has been parsed: DOMContentLoaded, just before the
// navigation's completion (a note).
void NoteDomContentLoaded(Session& s, WebView& view, std::uint64_t navigationId);
// A navigation that becomes a download: DownloadStarting on the view, after
// its start and before its completion.
void RaiseDownloadStarting(Session& s, WebView& view, const std::wstring& uri);

// The page's beforeunload, asked when a navigation of its view begins. True
// when the user stays: the navigation then ends without success and commits
// nothing.
bool BeforeUnloadKeepsPage(Session& s, WebView& view, PendingNavigation& p);
// The timeline's beforeunload action: the view's current document asks.
void InstallBeforeUnload(Session& s, WebView& view, const Action& a);

// The timeline's new-browser-version action.
void RaiseNewBrowserVersion(Session& s, const Action& a);

}  // namespace runtime_double
