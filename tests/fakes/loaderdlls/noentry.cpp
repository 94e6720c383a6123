// A library named like the loader that lacks its entry.
extern "C" __declspec(dllexport) int NotTheEntry() { return 7; }
