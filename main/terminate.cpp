// What the process says when it ends through std::terminate: the default
// handler of GCC's C++ library, replaced so that its symbol demangler (about
// 45 KB, used by nothing else) stays out of loomstead.exe. Linked into the
// executable only; every other library keeps the standard behaviour.
//
// The library's default handler names the exception's type, demangled, then
// its what() text, and aborts. This one says the same without the type name:
// every entry point from Windows or COM already catches and logs, so reaching
// here means an exception escaped a place nobody expected, and what() is the
// part a report needs. It writes straight to standard error rather than
// through the logger, whose lock the failing code may be holding.
#include <cstdio>
#include <cstdlib>
#include <exception>

#if defined(__GLIBCXX__)

namespace {

[[noreturn]] void SayWhyAndAbort() noexcept {
    if (std::exception_ptr current = std::current_exception()) {
        std::fputs("terminate called after throwing an exception\n", stderr);
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            std::fputs("  what():  ", stderr);
            std::fputs(e.what(), stderr);
            std::fputs("\n", stderr);
        } catch (...) {
            // Not a standard exception: there is no text to add.
        }
    } else {
        std::fputs("terminate called without an active exception\n", stderr);
    }
    std::abort();
}

}  // namespace

// The library points its terminate handler at this name; defining it here
// means the library's own definition, and the demangler it calls, are never
// taken from the archive.
namespace __gnu_cxx {
void __verbose_terminate_handler() { SayWhyAndAbort(); }
}  // namespace __gnu_cxx

#endif
