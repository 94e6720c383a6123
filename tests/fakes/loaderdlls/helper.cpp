// A library the other test images import from, by name and by ordinal.
#include <windows.h>

extern "C" int HelperNamed(int x) { return x + 1; }
extern "C" int HelperOrdinal(int x) { return x * 3; }
