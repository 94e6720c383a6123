#include "main/launch.h"

#include <vector>

#include "internal/log/log.h"
#include "internal/log/logfile.h"
#include "internal/product/product.h"
#include "internal/scope/scopeexit.h"
#include "internal/w32/openurl.h"
#include "internal/w32/wide.h"
#include "main/commandline.h"
#include "main/instance.h"
#include "main/launchtext.h"
#include "features/processfailure.h"
#include "webview/webview.h"

namespace shell {

namespace {

std::string EnvironmentVariable(std::string_view name) {
    const std::wstring wname = w32::WideArg(name, "environment variable name").value_or(std::wstring());
    const DWORD needed = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (needed == 0) {
        return {};
    }
    std::vector<wchar_t> buf(needed);
    const DWORD got = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), needed);
    if (got == 0 || got >= needed) {
        return {};
    }
    return w32::Utf16PtrToString(buf.data());
}

}  // namespace

void MakeDirectories(const std::string& path) {
    const auto wide = w32::WideArg(path, "folder to make");
    if (!wide || wide->empty()) {
        return;
    }
    const std::wstring& p = *wide;
    // Create each ancestor in turn; existing ones just fail with
    // ERROR_ALREADY_EXISTS, which is what the caller wants anyway.
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (p[i] == L'\\' && p[i - 1] != L'\\' && p[i - 1] != L':') {
            ::CreateDirectoryW(p.substr(0, i).c_str(), nullptr);
        }
    }
    ::CreateDirectoryW(p.c_str(), nullptr);
}

int AskYesNo(std::string_view caption, std::string_view text) {
    const auto wcaption = w32::WideArg(caption, "box caption");
    const auto wtext = w32::WideArg(text, "box text");
    return w32::MessageBoxW(nullptr, wtext ? wtext->c_str() : nullptr, wcaption ? wcaption->c_str() : nullptr,
                            MB_YESNO | MB_ICONWARNING);
}

void OpenURL(const std::string& address) { w32::OpenURL(address); }

int Launch() {
    const std::string profile = ProfileFolder(EnvironmentVariable(ProfileBaseVariable));
    MakeDirectories(profile);
    logger::AttachLogFile(profile);
    // A link opened anywhere on the system starts the shell with it.
    const std::optional<StartingLink> link = StartLink();
    if (!AcquireInstanceLock()) {
        // The running instance's window is in front instead, and goes to the link.
        if (link) {
            HandLinkOver(link->link);
        }
        return 0;
    }
    // A restart after the browser process died starts a new instance, which
    // must find the lock free.
    edge::AddBeforeRestart(ReleaseInstanceLock);

    webview::ViewOptions options;
    options.ParentWindow = nullptr;
    options.Debug = false;
    options.DataPath = profile;
    options.Autofocus = true;
    options.Frame.Title = std::string(ProductName);
    options.Frame.Width = kWindowWidth;
    options.Frame.Height = kWindowHeight;
    options.Frame.Icon = kIconGroup;
    options.Frame.Centered = true;
    options.PermissionOrigin = ProductAddress();

    const webview::Opened opened = webview::NewWithOptions(options);
    if (webview::WebView* w = opened.view) {
        const scope::ScopeExit destroyOnExit([w] { w->Destroy(); });
        if (link) {
            logger::Printf(webview::kOpeningLinkFormat, logger::PageText(link->address).c_str());
        }
        w->Navigate(link ? link->address : ProductAddress());
        // Once the first page is on its way (the navigation waits for the
        // bridge): the window grows by its frame, so that the control has the
        // whole size, and only the instance that runs asks Windows to bring
        // it back after an update.
        w->AfterFirstNavigation([w] {
            w->SetSize(kWindowWidth, kWindowHeight, webview::HintNone);
            RegisterForUpdateRestart();
        });
        return w->Run();
    }
    if (opened.ended) {
        return *opened.ended;  // the window closed, or a start failure was told, while the control started
    }

    // The prompt may still be up when an update restarts the system.
    RegisterForUpdateRestart();
    const int answer = AskYesNo(ProductName, MissingRuntimeMessage());
    // No: the application (the linked page) in the default browser instead.
    OpenURL(answer == IDYES ? DownloadAddress() : (link ? link->address : ProductAddress()));
    return 0;
}

}  // namespace shell
