// Each build of this file imports one thing that cannot be bound: a name the
// helper does not export, an ordinal it does not have, or a library that does
// not exist (the import libraries come from the .def files beside it).
extern "C" int Unresolvable(int);

extern "C" __declspec(dllexport) int UseUnresolvable(int x) { return Unresolvable(x); }
