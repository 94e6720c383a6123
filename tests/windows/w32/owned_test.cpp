// The owning types give back exactly what they hold, once: the one holder
// they are made of, with a resource of the test's own; a COM reference is
// released once (never, when kept for the run), a task-memory text is freed
// once, a kernel handle and a registry key are closed. And a started child
// process leaves no handle behind in the shell.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "internal/w32/childprocess.h"
#include "internal/w32/owned.h"
#include "pkg/edge/comproc.h"

namespace {

using edge::ComProc;
using edge::NewComProc;

struct CountingVtbl {
    // The three slots keep the order of IUnknown, since COM callers find a method by its position
    // in the table.
    ComProc QueryInterface;
    ComProc AddRef;
    ComProc Release;
};

// A COM object that counts what it is told.
struct Counted {
    // This stays the first member, as COM's binary layout has an interface pointer point at the
    // vtable pointer.
    const CountingVtbl* vtbl;
    int addRefs = 0;
    int releases = 0;
};

std::uintptr_t CountAddRef(Counted* self) { return static_cast<std::uintptr_t>(++self->addRefs); }
// Only counts and destroys nothing: the object lives on the test's stack and must stay readable
// after its last release. The result is therefore the number of releases, not the references left.
std::uintptr_t CountRelease(Counted* self) { return static_cast<std::uintptr_t>(++self->releases); }
// The cast to 32 bits keeps the negative HRESULT from being sign-extended when it widens to a
// 64-bit result.
std::uintptr_t NoInterface(Counted*, const GUID*, void**) { return static_cast<std::uint32_t>(E_NOINTERFACE); }

const CountingVtbl kCountingVtbl{NewComProc(&NoInterface), NewComProc(&CountAddRef), NewComProc(&CountRelease)};

// ---- the holder itself, with a resource of the test's own ----

// Small numbers standing for a resource; -1 means none, as
// INVALID_HANDLE_VALUE does for a file. Every give-back is written down.
std::vector<int> givenBack;
// Tells Owned, as its template argument, which type it holds, which value means empty, which
// values need giving back and how that is done.
struct NumberTraits {
    using Type = int;
    static Type None() { return -1; }
    // Zero counts as a real resource here, so a holder that tested for non-zero instead of asking
    // Valid would be wrong.
    static bool Valid(Type v) { return v >= 0; }
    static void Release(Type v) { givenBack.push_back(v); }
};
using Number = w32::Owned<NumberTraits>;

struct HolderCase {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the rows report through the
    // global list.
    void (*use)();
    std::vector<int> givenBack;  // in order, once every holder has gone
};

TEST(Owned, GivesBackEachValueItHoldsOnceAndNothingItDoesNot) {
    const std::vector<HolderCase> cases = {
        {"nothing held", [] { Number n; }, {}},
        {"the value meaning none", [] { Number n(-1); }, {}},
        {"taken over at construction", [] { Number n(7); }, {7}},
        {"moved into a second owner",
         [] {
             Number a(7);
             Number b(std::move(a));
             // Reading the moved-from holder is intended: it must be back at the empty value, or 7
             // would be given back twice.
             EXPECT_EQ(a.get(), -1);
             EXPECT_FALSE(a.valid());
             EXPECT_EQ(b.get(), 7);
         },
         {7}},
        {"moved over a held value",
         [] {
             Number a(1);
             Number b(2);
             // The assignment gives back 1 and takes over 2. At the end of the scope b is empty
             // and a gives back 2, which makes {1, 2}.
             a = std::move(b);
             EXPECT_EQ(givenBack, std::vector<int>{1}) << "the overwritten value goes at once";
         },
         {1, 2}},
        {"moved onto itself",
         [] {
             Number a(3);
             Number& same = a;
             // A move assignment that gave back its old value before looking at the source would
             // lose the 3 here and leave the holder empty.
             a = std::move(same);
             EXPECT_EQ(a.get(), 3);
         },
         {3}},
        {"filled through Put twice",
         [] {
             Number n;
             *n.Put() = 4;
             *n.Put() = 5;
             EXPECT_EQ(givenBack, std::vector<int>{4}) << "Put gives back what was held";
         },
         {4, 5}},
        {"reset to another value",
         [] {
             Number n(6);
             // The 6 goes during this call and the 8 when the scope ends, hence {6, 8}.
             n.Reset(8);
             EXPECT_EQ(n.get(), 8);
         },
         {6, 8}},
        {"reset early",
         [] {
             Number n(9);
             // The holder is empty afterwards, so its destructor adds nothing and the list stays
             // {9}.
             n.Reset();
             EXPECT_FALSE(static_cast<bool>(n));
         },
         {9}},
        {"detached to the caller",
         [] {
             Number n(10);
             // Detach hands the value over without giving it back, so the expected list is empty.
             EXPECT_EQ(n.Detach(), 10);
         },
         {}},
    };
    for (const HolderCase& c : cases) {
        givenBack.clear();
        c.use();
        EXPECT_EQ(givenBack, c.givenBack) << c.name;
    }
}

using Ref = w32::ComRef<Counted>;

struct RefCase {
    const char* name;
    std::function<void(Counted&)> use;  // makes and drops ComRefs on the object
    int addRefs;
    int releases;
};

TEST(ComRef, CountsOnceForEachReferenceItHolds) {
    // The two numbers are the AddRef and Release calls expected. AddRefFrom adds a reference of
    // its own (1, 1), while Attach takes over one that is already counted and only releases it (0,
    // 1).
    const std::vector<RefCase> cases = {
        {"nothing held", [](Counted&) { Ref r; }, 0, 0},
        {"added from a borrowed pointer", [](Counted& o) { Ref r = Ref::AddRefFrom(&o); }, 1, 1},
        {"attached from an out value", [](Counted& o) { Ref r = Ref::Attach(&o); }, 0, 1},
        {"moved into a second owner",
         [](Counted& o) {
             Ref a = Ref::Attach(&o);
             Ref b(std::move(a));
             EXPECT_EQ(a.get(), nullptr);
             EXPECT_EQ(b.get(), &o);
         },
         0, 1},
        {"moved over a held reference",
         [](Counted& o) {
             Ref a = Ref::AddRefFrom(&o);
             Ref b = Ref::AddRefFrom(&o);
             // Two references were added. This assignment releases the one a held, and the end of
             // the scope releases the one that came from b, so the totals are 2 and 2.
             a = std::move(b);
             EXPECT_EQ(o.releases, 1) << "the overwritten reference goes at once";
         },
         2, 2},
        {"filled through Put twice",
         [](Counted& o) {
             Ref r;
             *r.Put() = &o;
             *r.Put() = &o;
             EXPECT_EQ(o.releases, 1) << "Put gives back what was held";
         },
         0, 2},
        {"reset early",
         [](Counted& o) {
             Ref r = Ref::Attach(&o);
             r.Reset();
             EXPECT_EQ(o.releases, 1);
         },
         0, 1},
        {"detached to the caller",
         [](Counted& o) {
             Ref r = Ref::Attach(&o);
             EXPECT_EQ(r.Detach(), &o);
         },
         0, 0},
        {"added from null", [](Counted&) { Ref r = Ref::AddRefFrom(nullptr); }, 0, 0},
    };
    for (const RefCase& c : cases) {
        // A new object for each row starts both counters at zero.
        Counted object{&kCountingVtbl};
        c.use(object);
        EXPECT_EQ(object.addRefs, c.addRefs) << c.name;
        EXPECT_EQ(object.releases, c.releases) << c.name;
    }
}

TEST(ComRef, KeptForTheRunIsNeverReleased) {
    Counted object{&kCountingVtbl};
    {
        w32::KeptForTheRun<Counted> kept;
        EXPECT_EQ(kept.get(), nullptr);
        {
            Ref owner = Ref::AddRefFrom(&object);
            // The reference passes from owner to kept, so the end of this inner scope releases
            // nothing.
            kept = std::move(owner).KeepForRun();
            EXPECT_EQ(owner.get(), nullptr) << "the owner gives the reference up";
        }
        // A copy takes no reference of its own: the count of AddRef calls is still 1 at the end.
        const w32::KeptForTheRun<Counted> copy = kept;
        EXPECT_EQ(kept.get(), &object);
        EXPECT_EQ(copy->vtbl, &kCountingVtbl);
        const Counted* plain = copy;
        EXPECT_EQ(plain, &object) << "used as the plain pointer";
    }
    // Both kept pointers have gone out of scope by now, so a release in their destructor would
    // show up here.
    EXPECT_EQ(object.addRefs, 1);
    EXPECT_EQ(object.releases, 0);
}

// Stands in for CoTaskMemFree and writes down what it was given.
std::vector<void*> freed;
// It must call the global ::CoTaskMemFree: w32::CoTaskMemFree points to this function during the
// test and would call it again without end.
void WINAPI RecordFree(void* p) {
    freed.push_back(p);
    ::CoTaskMemFree(p);
}

class CoTaskMemTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        freed.clear();
        w32::CoTaskMemFree.Set(&RecordFree);
    }
    // Puts the real function back, so that later tests don't write to this record.
    void TearDown() override { w32::CoTaskMemFree.Reset(); }

    static wchar_t* Allocated(const wchar_t* text) {
        // The terminator is counted in: "about:blank" has 11 characters, which makes 12 units or
        // 24 bytes.
        const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
        auto* p = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
        std::memcpy(p, text, bytes);
        return p;
    }
};

TEST_F(CoTaskMemTextTest, FreesWhatTheOutParameterReceivedOnce) {
    wchar_t* first = Allocated(L"https://www.tamberlyn.com/ls/");
    wchar_t* second = Allocated(L"about:blank");
    {
        w32::CoTaskMemText text;
        EXPECT_FALSE(static_cast<bool>(text));
        *text.Put() = first;
        EXPECT_STREQ(text.get(), L"https://www.tamberlyn.com/ls/");
        *text.Put() = second;
        // Only the addresses are compared; the memory behind first is already freed and must not
        // be read.
        EXPECT_EQ(freed, std::vector<void*>{first}) << "Put frees what was held";
        w32::CoTaskMemText moved(std::move(text));
        EXPECT_EQ(text.get(), nullptr);
    }
    // The extra parentheses keep the macro from taking the comma inside the braces as the end of
    // its argument.
    EXPECT_EQ(freed, (std::vector<void*>{first, second}));
}

TEST_F(CoTaskMemTextTest, EmptyFreesNothing) {
    { w32::CoTaskMemText text; }
    {
        w32::CoTaskMemText text;
        *text.Put() = nullptr;  // what a failing call may leave
    }
    EXPECT_TRUE(freed.empty());
}

// The query fails for a handle that isn't open. Windows may reuse a closed handle's value, so ask
// before another handle is created.
bool IsOpen(HANDLE h) {
    DWORD flags = 0;
    return ::GetHandleInformation(h, &flags) != FALSE;
}

TEST(OwnedHandle, ClosesItsHandleOnceAndNothingElse) {
    HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    {
        w32::OwnedHandle h(raw);
        EXPECT_TRUE(h.valid());
        w32::OwnedHandle moved(std::move(h));
        EXPECT_FALSE(h.valid());
        EXPECT_TRUE(IsOpen(raw)) << "moving closes nothing";
    }
    EXPECT_FALSE(IsOpen(raw));

    HANDLE kept = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(kept, nullptr);
    {
        w32::OwnedHandle h(kept);
        EXPECT_EQ(h.Detach(), kept);
    }
    EXPECT_TRUE(IsOpen(kept)) << "a detached handle is the caller's";
    ::CloseHandle(kept);

    // Windows functions report failure with either value: CreateEventW returns null, CreateFileW
    // returns INVALID_HANDLE_VALUE.
    for (HANDLE none : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
        const w32::OwnedHandle h(none);
        EXPECT_FALSE(h.valid());
    }
}

TEST(RegKey, ClosesTheKeyItOpened) {
    HKEY raw = nullptr;
    {
        w32::RegKey key;
        ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.Put()), ERROR_SUCCESS);
        // This plain copy outlasts the owner, so the same key can be queried after the close.
        raw = key.get();
        // Proves that the query works while the key is open, so that its failure further down can
        // be put down to the close. Only the status matters, so every output is null.
        EXPECT_EQ(::RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
    }
    EXPECT_NE(::RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              ERROR_SUCCESS)
        << "the key is closed";
}

std::wstring SystemProgram(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    // On success the length leaves out the terminator, so the string is built from exactly the
    // folder's characters.
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, n) + L"\\" + name;
}

TEST(StartDetachedProcess, StartsByFullPathAndKeepsNoHandle) {
    DWORD before = 0;
    // The count covers the whole process, so nothing else may open or close a handle between the
    // two readings.
    ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &before));
    EXPECT_TRUE(w32::StartDetachedProcess(SystemProgram(L"cmd.exe"), L"cmd /c exit 0"));
    DWORD after = 0;
    ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &after));
    // CreateProcessW hands back a process handle and a thread handle; leaving both open would make
    // the count rise by two.
    EXPECT_EQ(after, before) << "the process's and its thread's handles are closed";
}

TEST(StartDetachedProcess, ReportsAProgramThatIsNotThereWithItsCode) {
    ::SetLastError(0);
    EXPECT_FALSE(w32::StartDetachedProcess(SystemProgram(L"no-such-program.exe"), L"no-such-program"));
    // Read straight after the call, because later Windows calls may replace the thread's last
    // error. The check depends on StartDetachedProcess leaving the code of the failed start in
    // place.
    const DWORD code = ::GetLastError();
    EXPECT_TRUE(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) << code;
}

}  // namespace
