// The exceptions GCC's C++ library throws from its own checks (a string or
// vector grown past its limit, substr or at past the end),
// replaced so that the library's copy-on-write string, which its standard
// exception classes carry and nothing else in the shell uses (about 21 KB),
// stays out of loomstead.exe (main/systemerror.cpp does the same for a lock
// that fails). Linked into the
// executable (and tests/windows/main/libraryerrors_test.cpp).
//
// What the shell does with such an exception is unchanged: every entry point
// from Windows or COM catches std::bad_alloc (E_OUTOFMEMORY) and then
// std::exception (E_FAIL, with what() in the log line). Memory and type
// failures still throw the standard types; the others throw LibraryError, a
// std::exception whose what() is the same text the library's exception gives.
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <typeinfo>

#if defined(__GLIBCXX__)

namespace {

class LibraryError final : public std::exception {
public:
    explicit LibraryError(const char* text) noexcept { Copy(text); }
    // The library's "%s", "%zu" and "%%" conversions, the only ones its
    // checks format (see its __snprintf_lite), cut at the buffer's end.
    LibraryError(const char* format, std::va_list args) noexcept {
        std::size_t n = 0;
        auto put = [&](char c) {
            if (n + 1 < sizeof text_) {
                text_[n++] = c;
            }
        };
        for (const char* p = format; *p != '\0'; ++p) {
            if (p[0] == '%' && p[1] == 's') {
                for (const char* s = va_arg(args, const char*); *s != '\0'; ++s) {
                    put(*s);
                }
                ++p;
            } else if (p[0] == '%' && p[1] == 'z' && p[2] == 'u') {
                char digits[24];
                std::size_t at = sizeof digits;
                std::size_t v = va_arg(args, std::size_t);
                do {
                    digits[--at] = static_cast<char>('0' + v % 10);
                    v /= 10;
                } while (v != 0);
                while (at < sizeof digits) {
                    put(digits[at++]);
                }
                p += 2;
            } else if (p[0] == '%' && p[1] == '%') {
                put('%');
                ++p;
            } else {
                put(*p);
            }
        }
        text_[n] = '\0';
    }
    const char* what() const noexcept override { return text_; }

private:
    void Copy(const char* text) noexcept {
        std::strncpy(text_, text != nullptr ? text : "", sizeof text_ - 1);
        text_[sizeof text_ - 1] = '\0';
    }

    char text_[256];
};

}  // namespace

// Defining every helper of the library's functexcept.o here keeps that member
// (and the exception classes it builds) out of the link; a helper left to the
// library would bring it back and the link would stop at the duplicates.
namespace std {
void __throw_bad_exception() { throw std::bad_exception(); }
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { throw std::bad_cast(); }
void __throw_bad_typeid() { throw std::bad_typeid(); }
void __throw_logic_error(const char* text) { throw LibraryError(text); }
void __throw_domain_error(const char* text) { throw LibraryError(text); }
void __throw_invalid_argument(const char* text) { throw LibraryError(text); }
void __throw_length_error(const char* text) { throw LibraryError(text); }
void __throw_out_of_range(const char* text) { throw LibraryError(text); }
void __throw_runtime_error(const char* text) { throw LibraryError(text); }
void __throw_range_error(const char* text) { throw LibraryError(text); }
void __throw_overflow_error(const char* text) { throw LibraryError(text); }
void __throw_underflow_error(const char* text) { throw LibraryError(text); }
void __throw_out_of_range_fmt(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    LibraryError error(format, args);
    va_end(args);
    throw error;
}
}  // namespace std

#endif
