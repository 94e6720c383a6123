// Ends the way its argument says, for the test of how scripts/wine-run.sh
// reports a program's end: "exit N" leaves with Windows exit code N (hex or
// decimal), "crash" dies of an access violation before printing anything.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0) {
        ExitProcess(static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)));
    }
    if (argc == 2 && std::strcmp(argv[1], "crash") == 0) {
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    return 2;
}
