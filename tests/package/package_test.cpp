// The two Windows Installer packages (per user and per machine) as an
// administrator or a user meets them: msiexec installs, upgrades, refuses a
// downgrade and uninstalls, silently and with a verbose log, and the test
// looks at what Windows shows afterwards (files, the Start menu and desktop
// shortcuts, the installed-programs entry, the loomstead: link scheme) and
// at what must survive (the user's profile folder and saved placement).
// Each test runs for both packages; CTest runs each on its own, in a fresh
// Wine prefix.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <msi.h>
#include <msiquery.h>

#include <cstdint>
#include <string>
#include <vector>

#include "main/launchtext.h"
#include "tests/e2e/harness.h"
#include "webview/placement.h"
#include "webview/webview.h"

namespace e2e {
namespace {

const std::wstring kBuiltExe = FromBuildPath(LOOMSTEAD_PACKAGE_EXE);
const std::wstring kWorkRoot = FromBuildPath(LOOMSTEAD_PACKAGE_WORK);
const std::wstring kHelpLink = Widen(LOOMSTEAD_PACKAGE_HELP_LINK);
// The versions as Windows Installer shows them: major.minor.patch (the
// file VERSION; the newer package one patch up).
const std::wstring kVersion = Widen(LOOMSTEAD_PACKAGE_VERSION);
const std::wstring kNewerVersion = Widen(LOOMSTEAD_PACKAGE_NEWER_VERSION);
const std::wstring kProductName = Widen(shell::ProductName);

constexpr DWORD kInstallerRefused = ERROR_INSTALL_FAILURE;  // 1603: a fatal error during installation
constexpr wchar_t kDowngradeText[] =
    L"A newer version of Loomstead is already installed. Uninstall it first to install this older one.";
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring kShellKey = L"Software\\" + Widen(shell::MakerFolder) + L"\\" + kProductName;
constexpr wchar_t kSchemeKey[] = L"Software\\Classes\\loomstead";

std::wstring Environment(const wchar_t* name) {
    wchar_t buf[MAX_PATH * 2] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, buf, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(buf, n) : std::wstring();
}

std::wstring LocalAppData() { return Environment(L"LOCALAPPDATA"); }
std::wstring UserProgramsFolder() { return LocalAppData() + L"\\Programs"; }
std::wstring ProfileFolder() { return LocalAppData() + L"\\Tamberlyn\\Loomstead"; }

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) {
        result = path;
    }
    ::CoTaskMemFree(path);
    return result;
}

// One of the two packages, and where its install goes.
struct Scope {
    const char* name;
    std::wstring package;
    std::wstring newerPackage;
    std::wstring upgradeCode;
    // The registry root of the scheme and of the package's own values.
    HKEY root;
    bool perMachine;
};

const Scope kPerUser{"user",
                     FromBuildPath(LOOMSTEAD_PACKAGE_MSI),
                     FromBuildPath(LOOMSTEAD_PACKAGE_NEWER_MSI),
                     Widen(LOOMSTEAD_PACKAGE_UPGRADE_CODE),
                     HKEY_CURRENT_USER,
                     false};
const Scope kPerMachine{"machine",
                        FromBuildPath(LOOMSTEAD_MACHINE_PACKAGE_MSI),
                        FromBuildPath(LOOMSTEAD_MACHINE_PACKAGE_NEWER_MSI),
                        Widen(LOOMSTEAD_MACHINE_PACKAGE_UPGRADE_CODE),
                        HKEY_LOCAL_MACHINE,
                        true};

std::wstring InstallFolder(const Scope& scope) {
    return scope.perMachine ? KnownFolder(FOLDERID_ProgramFilesX64) + L"\\Loomstead"
                            : UserProgramsFolder() + L"\\Loomstead";
}
// The places a shortcut of the scope may be: the user's Start menu or
// desktop for a per-user install; the common ones for a per-machine install
// on Windows, which Wine's msi does not use: it resolves ProgramMenuFolder
// and DesktopFolder to the installing user's folders even with ALLUSERS=1
// (checked from the package's tables, PackageProperty below), so a
// per-machine install's shortcuts are looked for in both.
std::vector<std::wstring> ShortcutPlaces(const Scope& scope, bool desktop) {
    std::vector<std::wstring> places;
    if (scope.perMachine) {
        places.push_back(KnownFolder(desktop ? FOLDERID_PublicDesktop : FOLDERID_CommonPrograms));
    }
    places.push_back(KnownFolder(desktop ? FOLDERID_Desktop : FOLDERID_Programs));
    for (auto& place : places) {
        place += L"\\Loomstead.lnk";
    }
    return places;
}
// The shortcut file that is there, or empty.
std::wstring FoundShortcut(const Scope& scope, bool desktop) {
    for (const auto& file : ShortcutPlaces(scope, desktop)) {
        if (IsFile(file)) {
            return file;
        }
    }
    return {};
}
std::wstring ShortcutFile(const Scope& scope) { return FoundShortcut(scope, false); }
std::wstring DesktopShortcutFile(const Scope& scope) { return FoundShortcut(scope, true); }

// One msiexec run: its exit code and its verbose log, read as text.
struct MsiRun {
    DWORD code = 0;
    std::string log;
};

std::string LogText(const std::wstring& file) {
    auto bytes = ReadBytes(file);
    if (!bytes.ok()) {
        return {};
    }
    // msiexec writes its log in UTF-16 with a byte-order mark.
    const std::string& b = bytes.value;
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE) {
        std::wstring w((b.size() - 2) / 2, L'\0');
        for (std::size_t i = 0; i < w.size(); ++i) {
            w[i] = static_cast<wchar_t>(static_cast<unsigned char>(b[2 + 2 * i]) |
                                        (static_cast<unsigned char>(b[3 + 2 * i]) << 8));
        }
        return Narrow(w);
    }
    return b;
}

// Runs msiexec in a work folder of the test's own.
class PackageRuns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        auto folder = TempFolder::Create(kWorkRoot, L"package");
        ASSERT_TRUE(folder.ok()) << folder.err->Text();
        work_ = std::move(folder.value);
        ASSERT_FALSE(LocalAppData().empty());
    }
    void TearDown() override { ::CoUninitialize(); }

    // msiexec <arguments> /qn /l*v <log>, waited for.
    MsiRun Msiexec(const std::wstring& arguments) {
        const std::wstring log = *work_ / (L"msiexec-" + std::to_wstring(++runs_) + L".log");
        std::wstring line = L"msiexec " + arguments + L" /qn /l*v \"" + log + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        MsiRun run;
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            ADD_FAILURE() << "cannot start " << Narrow(line) << ": error " << ::GetLastError();
            return run;
        }
        if (::WaitForSingleObject(pi.hProcess, 180000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << Narrow(line) << " did not end";
            ::TerminateProcess(pi.hProcess, 1);
        }
        ::GetExitCodeProcess(pi.hProcess, &run.code);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        run.log = LogText(log);
        return run;
    }
    MsiRun Install(const std::wstring& package, const std::wstring& extra = L"") {
        return Msiexec(L"/i \"" + package + L"\"" + (extra.empty() ? L"" : L" " + extra));
    }

    std::unique_ptr<TempFolder> work_;
    int runs_ = 0;
};

// A test of each package.
class PackageTest : public PackageRuns, public ::testing::WithParamInterface<Scope> {};
// A test of the per-user package alone.
class PerUserPackageTest : public PackageRuns {};

// The products of the package's upgrade code that Windows Installer knows.
std::vector<std::wstring> InstalledProducts(const Scope& scope) {
    std::vector<std::wstring> codes;
    wchar_t code[39];
    for (DWORD i = 0; ::MsiEnumRelatedProductsW(scope.upgradeCode.c_str(), 0, i, code) == ERROR_SUCCESS; ++i) {
        codes.emplace_back(code);
    }
    return codes;
}

std::wstring ProductInfo(const std::wstring& product, const wchar_t* property) {
    wchar_t buf[1024];
    DWORD size = 1024;
    return ::MsiGetProductInfoW(product.c_str(), property, buf, &size) == ERROR_SUCCESS ? std::wstring(buf, size)
                                                                                          : std::wstring();
}

std::optional<std::wstring> RegistryText(HKEY root, const std::wstring& key, const wchar_t* name) {
    wchar_t buf[2048];
    DWORD bytes = sizeof buf;
    if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buf,
                       &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buf);
}

bool KeyExists(HKEY root, const std::wstring& key) {
    HKEY k = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(k);
    return true;
}

// The installed-programs entry: Wine's msi writes it under HKLM even for a
// per-user install (Windows keeps a per-user product's entry with the user).
// The root that has the key, or nullptr.
HKEY EntryRoot(const std::wstring& product) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY k = nullptr;
        if (::RegOpenKeyExW(root, (kUninstallKey + product).c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
            ::RegCloseKey(k);
            return root;
        }
    }
    return nullptr;
}

struct Shortcut {
    std::wstring target;
    std::wstring workingFolder;
    std::wstring iconFile;
    int iconIndex = -1;
};

std::optional<Shortcut> ReadShortcut(const std::wstring& file) {
    IShellLinkW* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link)))) {
        return std::nullopt;
    }
    std::optional<Shortcut> result;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
            wchar_t buf[MAX_PATH];
            Shortcut s;
            if (SUCCEEDED(link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH))) {
                s.target = buf;
            }
            if (SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH))) {
                s.workingFolder = buf;
            }
            if (SUCCEEDED(link->GetIconLocation(buf, MAX_PATH, &s.iconIndex))) {
                s.iconFile = buf;
            }
            result = s;
        }
        persist->Release();
    }
    link->Release();
    return result;
}

// A path as compared here: lower case, without a closing backslash.
std::wstring Lower(std::wstring s) {
    for (auto& c : s) {
        c = static_cast<wchar_t>(::towlower(c));
    }
    if (!s.empty() && s.back() == L'\\') {
        s.pop_back();
    }
    return s;
}

// The loomstead: link scheme, as a program opening such a link finds it:
// under HKCU\Software\Classes for the user, HKLM's for every user.
void ExpectScheme(const Scope& scope, const std::wstring& exe) {
    const std::wstring key = kSchemeKey;
    EXPECT_EQ(RegistryText(scope.root, key, nullptr), std::wstring(L"URL:Loomstead link"));
    EXPECT_EQ(RegistryText(scope.root, key, L"URL Protocol"), std::wstring()) << "no empty URL Protocol value";
    const auto icon = RegistryText(scope.root, key + L"\\DefaultIcon", nullptr);
    ASSERT_TRUE(icon.has_value()) << "no DefaultIcon";
    EXPECT_EQ(Lower(*icon), Lower(L"\"" + exe + L"\",0"));
    const auto command = RegistryText(scope.root, key + L"\\shell\\open\\command", nullptr);
    ASSERT_TRUE(command.has_value()) << "no shell\\open\\command";
    EXPECT_EQ(Lower(*command), Lower(L"\"" + exe + L"\" \"%1\""));
}

// An icon file starts with its directory: reserved 0, type 1 (icon).
bool IsIconFile(const std::wstring& file) {
    const auto bytes = ReadBytes(file);
    return bytes.ok() && bytes.value.size() > 6 && bytes.value.compare(0, 4, std::string("\0\0\1\0", 4)) == 0;
}

// What the package puts in place for the version given, as Windows shows it.
void ExpectInstalled(const Scope& scope, const std::wstring& version) {
    const std::wstring folder = InstallFolder(scope);
    std::vector<std::wstring> files{L"loomstead.exe"};
#ifdef LOOMSTEAD_PACKAGE_LICENSE
    files.insert(files.begin(), L"LICENSE.txt");
#endif
    EXPECT_EQ(FolderEntries(folder), files) << Narrow(folder);
    const auto installed = ReadBytes(JoinPath(folder, L"loomstead.exe"));
    const auto built = ReadBytes(kBuiltExe);
    ASSERT_TRUE(installed.ok() && built.ok());
    EXPECT_TRUE(installed.value == built.value) << "the installed loomstead.exe is not the built one";

    const auto shortcut = ReadShortcut(ShortcutFile(scope));
    ASSERT_TRUE(shortcut.has_value()) << "no Start menu shortcut " << Narrow(ShortcutPlaces(scope, false).back());
    EXPECT_EQ(Lower(shortcut->target), Lower(JoinPath(folder, L"loomstead.exe")));
    EXPECT_EQ(Lower(shortcut->workingFolder), Lower(folder)) << Narrow(shortcut->workingFolder);
    EXPECT_NE(shortcut->iconFile, L"") << "the shortcut has no icon";

    const auto products = InstalledProducts(scope);
    ASSERT_EQ(products.size(), 1u);
    const std::wstring entry = kUninstallKey + products[0];
    const HKEY root = EntryRoot(products[0]);
    ASSERT_NE(root, nullptr) << "no installed-programs entry " << Narrow(entry);
    EXPECT_EQ(RegistryText(root, entry, L"DisplayName"), kProductName);
    EXPECT_EQ(RegistryText(root, entry, L"Publisher"), std::wstring(L"Tamberlyn"));
    EXPECT_EQ(RegistryText(root, entry, L"DisplayVersion"), version);
    EXPECT_EQ(ProductInfo(products[0], INSTALLPROPERTY_VERSIONSTRING), version);
    EXPECT_EQ(Lower(RegistryText(root, entry, L"InstallLocation").value_or(L"")), Lower(folder));
    EXPECT_EQ(RegistryText(root, entry, L"HelpLink"), kHelpLink);
    EXPECT_EQ(RegistryText(root, entry, L"URLInfoAbout"),
              std::wstring(L"https://") + Widen(LOOMSTEAD_PACKAGE_APP_HOST) + L"/ls/");
    // The size the list shows, in KiB: what the files take, rounded up.
    std::uint64_t bytes = 0;
    for (const auto& f : files) {
        const auto content = ReadBytes(JoinPath(folder, f));
        bytes += content.ok() ? content.value.size() : 0;
    }
    EXPECT_EQ(RegistryText(root, entry, L"Size"), std::to_wstring((bytes + 1023) / 1024));
    // The entry's icon: Windows Installer keeps a copy of the package's
    // icon file for the product, which the list shows.
    const std::wstring icon = ProductInfo(products[0], INSTALLPROPERTY_PRODUCTICON);
    EXPECT_TRUE(IsIconFile(icon)) << "the product's icon is not an icon file: " << Narrow(icon);

    // Where the package records the folder.
    EXPECT_EQ(Lower(RegistryText(scope.root, kShellKey, L"InstallFolder").value_or(L"")), Lower(folder));
    ExpectScheme(scope, JoinPath(folder, L"loomstead.exe"));
}

void ExpectNothingInstalled(const Scope& scope) {
    EXPECT_FALSE(IsFolder(InstallFolder(scope))) << Narrow(InstallFolder(scope));
    EXPECT_EQ(ShortcutFile(scope), L"") << "a Start menu shortcut is left";
    EXPECT_EQ(DesktopShortcutFile(scope), L"") << "a desktop shortcut is left";
    const auto left = InstalledProducts(scope);
    EXPECT_EQ(left, std::vector<std::wstring>{});
    for (const wchar_t* value : {L"InstallFolder", L"ProgramsFolder", L"DesktopShortcut"}) {
        EXPECT_EQ(RegistryText(scope.root, kShellKey, value), std::nullopt) << Narrow(value);
    }
    EXPECT_FALSE(KeyExists(scope.root, kSchemeKey)) << "the loomstead: scheme is left";
}

// What a user's runs of the shell leave behind, planted before the package
// is installed: the profile folder with a log and a kept loader file, and
// the saved window placement.
constexpr char kPlantedLog[] = "2026/01/02 03:04:05 a line the user's support needs\n";
const std::wstring kPlantedPlacement = L"1,10,20,1200,900,0,96";

void PlantUserData() {
    ASSERT_FALSE(MakeFolders(ProfileFolder() + L"\\Loader\\1.0.992.28"));
    ASSERT_FALSE(WriteBytes(ProfileFolder() + L"\\loomstead.log", kPlantedLog));
    ASSERT_FALSE(WriteBytes(ProfileFolder() + L"\\Loader\\1.0.992.28\\WebView2Loader.dll", "kept loader"));
    HKEY k = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kShellKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                                nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(k, webview::kPlacementValue, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(kPlantedPlacement.c_str()),
                               static_cast<DWORD>((kPlantedPlacement.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ::RegCloseKey(k);
}

void ExpectUserDataKept() {
    const auto log = ReadBytes(ProfileFolder() + L"\\loomstead.log");
    ASSERT_TRUE(log.ok()) << "the profile's log is gone";
    EXPECT_EQ(log.value, kPlantedLog);
    EXPECT_TRUE(IsFile(ProfileFolder() + L"\\Loader\\1.0.992.28\\WebView2Loader.dll"));
    EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, kShellKey, webview::kPlacementValue), kPlantedPlacement);
}

// The first field of the first row a query of the package's tables gives,
// or empty.
std::wstring PackageQuery(const std::wstring& package, const std::wstring& query) {
    MSIHANDLE db = 0;
    std::wstring text;
    if (::MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &db) != ERROR_SUCCESS) {
        return text;
    }
    MSIHANDLE view = 0;
    MSIHANDLE record = 0;
    if (::MsiDatabaseOpenViewW(db, query.c_str(), &view) == ERROR_SUCCESS &&
        ::MsiViewExecute(view, 0) == ERROR_SUCCESS && ::MsiViewFetch(view, &record) == ERROR_SUCCESS) {
        wchar_t buf[512];
        DWORD size = 512;
        if (::MsiRecordGetStringW(record, 1, buf, &size) == ERROR_SUCCESS) {
            text.assign(buf, size);
        }
    }
    ::MsiCloseHandle(record);
    ::MsiCloseHandle(view);
    ::MsiCloseHandle(db);
    return text;
}

// The text the package shows when it finds a newer version installed.
std::wstring DowngradeMessage(const std::wstring& package) {
    return PackageQuery(
        package, L"SELECT `Description` FROM `LaunchCondition` WHERE `Condition` = 'NOT WIX_DOWNGRADE_DETECTED'");
}

// A value of the package's Property table, or empty.
std::wstring PackageProperty(const std::wstring& package, const std::wstring& name) {
    return PackageQuery(package, L"SELECT `Value` FROM `Property` WHERE `Property` = '" + name + L"'");
}

std::string Tail(const MsiRun& run) {
    return "\nmsiexec's log ends:\n" + run.log.substr(run.log.size() > 3000 ? run.log.size() - 3000 : 0);
}

TEST_P(PackageTest, InstallsTheProgramShortcutAndEntry) {
    const Scope& scope = GetParam();
    const MsiRun run = Install(scope.package);
    ASSERT_EQ(run.code, 0u) << Tail(run);
    ExpectInstalled(scope, kVersion);
    // The desktop shortcut is asked for, not given by default.
    EXPECT_EQ(DesktopShortcutFile(scope), L"");
    // What makes Windows install for every user, or for the user alone.
    EXPECT_EQ(PackageProperty(scope.package, L"ALLUSERS"), scope.perMachine ? L"1" : L"");
}

TEST_P(PackageTest, DesktopShortcutWhenAskedFor) {
    const Scope& scope = GetParam();
    PlantUserData();
    const MsiRun run = Install(scope.package, L"ADDLOCAL=ALL");
    ASSERT_EQ(run.code, 0u) << Tail(run);
    ExpectInstalled(scope, kVersion);
    const auto shortcut = ReadShortcut(DesktopShortcutFile(scope));
    ASSERT_TRUE(shortcut.has_value()) << "no desktop shortcut " << Narrow(ShortcutPlaces(scope, true).back());
    EXPECT_EQ(Lower(shortcut->target), Lower(JoinPath(InstallFolder(scope), L"loomstead.exe")));
    EXPECT_NE(shortcut->iconFile, L"") << "the desktop shortcut has no icon";
    // Windows Installer keeps the choice through an upgrade (the Upgrade
    // table's rows migrate feature states); Wine's msi does not, so an
    // upgrade is not tried here.
    const MsiRun removal = Msiexec(L"/x \"" + scope.package + L"\"");
    ASSERT_EQ(removal.code, 0u) << Tail(removal);
    ExpectNothingInstalled(scope);
    ExpectUserDataKept();
}

TEST_P(PackageTest, InstalledProgramStartsAndAsksForTheRuntime) {
    const Scope& scope = GetParam();
    ASSERT_EQ(Install(scope.package).code, 0u);
    LaunchSpec spec;
    spec.program = JoinPath(InstallFolder(scope), L"loomstead.exe");
    spec.inPlace = true;
    spec.environment.Set(L"LOCALAPPDATA", *work_ / L"appdata");
    auto child = Child::Launch(spec);
    ASSERT_TRUE(child.ok()) << child.err->Text();
    auto window = child.value->WaitForWindow(webview::kWindowClass, kProductName);
    ASSERT_TRUE(window.ok()) << window.err->Text() << child.value->StandardError();
    auto box = child.value->WaitForWindow(L"#32770", kProductName);
    ASSERT_TRUE(box.ok()) << box.err->Text() << child.value->StandardError();
    EXPECT_EQ(MessageBoxText(box.value), Widen(shell::MissingRuntimeMessage()));
    ASSERT_FALSE(PressButton(box.value, IDNO));
    auto code = child.value->WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text();
    EXPECT_EQ(code.value, 0u) << child.value->StandardError();
}

TEST_P(PackageTest, NewerReplacesOlderAndKeepsTheUsersData) {
    const Scope& scope = GetParam();
    PlantUserData();
    ASSERT_EQ(Install(scope.package).code, 0u);
    const auto older = InstalledProducts(scope);
    ASSERT_EQ(older.size(), 1u);
    const MsiRun run = Install(scope.newerPackage);
    ASSERT_EQ(run.code, 0u) << Tail(run);
    ExpectInstalled(scope, kNewerVersion);
    const auto newer = InstalledProducts(scope);
    ASSERT_EQ(newer.size(), 1u);
    EXPECT_NE(newer[0], older[0]) << "each version has a product code of its own";
    EXPECT_EQ(EntryRoot(older[0]), nullptr) << "the older version's entry is left";
    ExpectUserDataKept();
}

TEST_P(PackageTest, OlderIsRefused) {
    const Scope& scope = GetParam();
    ASSERT_EQ(Install(scope.newerPackage).code, 0u);
    const MsiRun run = Install(scope.package);
    EXPECT_EQ(run.code, kInstallerRefused) << Tail(run);
    // What stopped it: the package found the newer product and its launch
    // condition failed. Wine's msiexec shows the condition's text only in a
    // user interface, so the text is read from the package itself.
    const std::string found = "WIX_DOWNGRADE_DETECTED = " + Narrow(InstalledProducts(scope).at(0));
    EXPECT_NE(run.log.find(found), std::string::npos) << Tail(run);
    EXPECT_EQ(DowngradeMessage(scope.package), kDowngradeText);
    ExpectInstalled(scope, kNewerVersion);
}

TEST_P(PackageTest, SameVersionInstallsAgain) {
    const Scope& scope = GetParam();
    ASSERT_EQ(Install(scope.package).code, 0u);
    // A lost file comes back with a reinstall of the same package.
    ASSERT_TRUE(::DeleteFileW(JoinPath(InstallFolder(scope), L"loomstead.exe").c_str()));
    const MsiRun run = Install(scope.package, L"REINSTALL=ALL REINSTALLMODE=amus");
    ASSERT_EQ(run.code, 0u) << Tail(run);
    ExpectInstalled(scope, kVersion);
}

TEST_P(PackageTest, UninstallRemovesTheProgramAndKeepsTheUsersData) {
    const Scope& scope = GetParam();
    PlantUserData();
    ASSERT_EQ(Install(scope.package).code, 0u);
    const auto products = InstalledProducts(scope);
    ASSERT_EQ(products.size(), 1u);
    ASSERT_NE(EntryRoot(products[0]), nullptr);
    const MsiRun run = Msiexec(L"/x \"" + scope.package + L"\"");
    ASSERT_EQ(run.code, 0u) << Tail(run);
    ExpectNothingInstalled(scope);
    EXPECT_EQ(EntryRoot(products[0]), nullptr) << "the installed-programs entry is left";
    ExpectUserDataKept();
}

// The two packages are two products: neither replaces nor removes the other.
TEST_P(PackageTest, TheOtherScopeStaysInstalled) {
    const Scope& scope = GetParam();
    const Scope& other = scope.perMachine ? kPerUser : kPerMachine;
    ASSERT_EQ(Install(other.package).code, 0u);
    const MsiRun run = Install(scope.newerPackage);
    ASSERT_EQ(run.code, 0u) << Tail(run);
    EXPECT_EQ(InstalledProducts(other).size(), 1u)
        << "installing the " << scope.name << " package replaced the " << other.name << " one";
    ExpectInstalled(scope, kNewerVersion);
    // The other's program, its record and its link scheme. (Its Start menu
    // shortcut is not compared: under Wine both packages write the user's
    // Programs\Loomstead.lnk, see ShortcutPlaces.)
    const std::wstring exe = JoinPath(InstallFolder(other), L"loomstead.exe");
    EXPECT_TRUE(IsFile(exe)) << Narrow(exe);
    EXPECT_EQ(Lower(RegistryText(other.root, kShellKey, L"InstallFolder").value_or(L"")), Lower(InstallFolder(other)));
    ExpectScheme(other, exe);
}

// %LOCALAPPDATA%\Programs, which the per-user package makes, goes at
// uninstall when nothing else is in it, and stays when another program is.
TEST_F(PerUserPackageTest, UninstallRemovesTheProgramsFolderWhenEmpty) {
    ASSERT_FALSE(IsFolder(UserProgramsFolder())) << "a fresh prefix has " << Narrow(UserProgramsFolder());
    const std::wstring other = UserProgramsFolder() + L"\\Other";
    ASSERT_FALSE(MakeFolders(other));
    ASSERT_FALSE(WriteBytes(other + L"\\other.exe", "another program"));
    ASSERT_EQ(Install(kPerUser.package).code, 0u);
    ASSERT_EQ(Msiexec(L"/x \"" + kPerUser.package + L"\"").code, 0u);
    EXPECT_TRUE(IsFile(other + L"\\other.exe")) << "another program's file went";
    EXPECT_FALSE(IsFolder(InstallFolder(kPerUser)));

    ASSERT_TRUE(::DeleteFileW((other + L"\\other.exe").c_str()));
    ASSERT_TRUE(::RemoveDirectoryW(other.c_str()));
    ASSERT_EQ(Install(kPerUser.package).code, 0u);
    ASSERT_TRUE(IsFolder(InstallFolder(kPerUser)));
    const MsiRun run = Msiexec(L"/x \"" + kPerUser.package + L"\"");
    ASSERT_EQ(run.code, 0u) << Tail(run);
    EXPECT_FALSE(IsFolder(UserProgramsFolder())) << "the empty " << Narrow(UserProgramsFolder()) << " is left";
}

INSTANTIATE_TEST_SUITE_P(Scopes, PackageTest, ::testing::Values(kPerUser, kPerMachine),
                         [](const ::testing::TestParamInfo<Scope>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
