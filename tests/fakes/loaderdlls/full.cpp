// The image that exercises everything the in-memory loader must do: it is
// relocated (the test occupies its base), imports by name and by ordinal,
// forwards an export, keeps static TLS data and a TLS callback, throws and
// catches C++ exceptions, and records its process attach.
#include <windows.h>

#include <cstdint>
#include <stdexcept>

#include "tlsprobe.h"

extern "C" int HelperNamed(int);
extern "C" int HelperOrdinal(int);

namespace {

// Lives in the TLS template: each thread sees its own copy, starting at 0x5eed.
__attribute__((section(".tls$B"))) int tlsValue = 0x5eed;

char order[8];
int orderLength = 0;
int attaches = 0;
int detaches = 0;
int tlsCallbackAttaches = 0;
int tlsValueSeenByCallback = 0;
HINSTANCE attachInstance = nullptr;

void Record(char event) {
    if (orderLength + 1 < static_cast<int>(sizeof(order))) order[orderLength++] = event;
}

void NTAPI OnTls(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ++tlsCallbackAttaches;
        tlsValueSeenByCallback = *ThisThreadsCopy(&tlsValue);
        Record('t');
    }
}

// Absolute addresses in data: these need base relocations.
const char* const names[] = {"zero", "one", "two"};

}  // namespace

extern "C" {
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK loaderdllTlsCallback = OnTls;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ++attaches;
        attachInstance = instance;
        Record('m');
    } else if (reason == DLL_PROCESS_DETACH) {
        ++detaches;
    }
    return TRUE;
}

extern "C" int AttachCount() { return attaches; }
extern "C" int DetachCount() { return detaches; }
extern "C" int TlsCallbackAttaches() { return tlsCallbackAttaches; }
extern "C" int TlsValueSeenByCallback() { return tlsValueSeenByCallback; }
extern "C" const char* AttachOrder() { return order; }
extern "C" HINSTANCE AttachInstance() { return attachInstance; }
extern "C" int ReadTlsValue() { return *ThisThreadsCopy(&tlsValue); }
extern "C" void WriteTlsValue(int v) { *ThisThreadsCopy(&tlsValue) = v; }
extern "C" const char* RelocatedName(int i) { return names[i]; }
extern "C" int UseHelpers(int x) { return HelperNamed(x) * 100 + HelperOrdinal(x); }

extern "C" std::int64_t Sum6(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, std::int64_t e,
                             std::int64_t f) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f;
}

extern "C" int ThrowAndCatch(int v) {
    try {
        if (v >= 0) throw std::runtime_error("thrown inside the image");
    } catch (const std::exception&) {
        return v + 1;
    }
    return -1;
}

// The callback's exception passes back out through this frame.
extern "C" __attribute__((noinline)) int CallThrough(int (*callback)(int), int v) {
    volatile int extra = 1;
    return callback(v) + extra;
}
