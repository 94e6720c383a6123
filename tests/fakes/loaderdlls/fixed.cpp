// An image without base relocations: it runs only at its preferred base.
#include <windows.h>

namespace {
const char* const words[] = {"fixed", "base"};
}

extern "C" __declspec(dllexport) const char* FixedWord(int i) { return words[i]; }
